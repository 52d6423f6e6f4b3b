/* Common definitions of the ZaveClient interface: the export macro, the session handle, the
   failure codes of the operations that report 0 for success, and what every export shares.

   The drain. Every export but QN_ZAVE_Login first reads and drops the whole messages already
   waiting on the session's connection (a late reply, a message of the server's own), without
   waiting for one to come: it ends as soon as nothing is waiting. A message that has only
   partly arrived is read to its end under the waits of a reply; once 10 s have passed, the
   drain takes no further message.

   Each export's comment ends with a line "Limits: ... COM: ..." in the terms below.

   Limits: "reply N bytes" is the room of the export's reply. A whole reply (its header and
   its Content-Length of body) of more than N bytes is read to its end, dropped, and fails
   the export as no reply would (ErrNoReply for most exports that report OperationError
   values), whatever the server said in it; the session stays in step. An export that hands the reply body to the
   caller writes as many bytes into the caller's buffer as the whole reply (the body,
   NUL-terminated and followed by zero bytes), so that buffer needs N bytes. Apart from that,
   a header of more than 64 KiB or a Content-Length above 64 MiB fails a read at once.
   "no reply is read": the export sends and returns; the next export's drain takes whatever
   the server answers. "nothing is sent": the export does nothing but the drain.

   Waits. No export has a time-out of its own; these bound it:
   - connect 3 s: the login's connection must be made within 3 s;
   - send 10 s: a message that has not gone out whole 10 s after its send began fails the
     export (a server that stops reading cannot hold the caller longer);
   - reply 10 s per wait and 5 s per header line: each wait for incoming bytes of the reply
     lasts up to 10 s, so a server that stays silent fails the export after 10 s, and a body
     is read by its Content-Length, each piece within 10 s of the last; a header line is given
     up, failing the export, at the first byte other than its LF that comes more than 5 whole
     seconds after the line began (the clock counts whole seconds: after 5 to 6 s). The first
     line begins with the read, right after the request went out, so a reply that begins more
     than 5 whole seconds after the request fails the export.
   - the server's message 10 s per wait and 5 s per header line: in an exchange, one message
     that the server sends of its own, of any size, is awaited under the same waits (without
     a drain) and dropped; "the answer's send 10 s" is the send of the library's answer to it.
   A failure after the request went out, a time-out included, may come after the server has
   carried the request out: it does not say that the server refused it.

   COM on the calling thread (zplat_CoInitialize / zplat_CoInitializeEx or zplat::CoInitialize
   / zplat::CoInitializeEx, zplat/com.h):
   - "COM: needed": the export reads its reply as an XML document, or builds one, which takes
     COM initialised on the calling thread (either apartment). Without it the export fails,
     and where it reads a reply it fails only once the request went out and the reply came:
     the server has carried the request out by then.
   - "COM: sets it up": the export initialises COM on the calling thread itself, for the
     single-threaded apartment, once its reply came, and leaves it initialised. On a thread
     initialised for the multithreaded apartment that fails, and so does the export.
   - "COM: sets it up (any apartment)": the same, but on a thread of the multithreaded
     apartment the export goes on with that apartment.
   - "COM: not needed": the export reads no XML and builds none.
   Each family header names its exports of each kind. */
#ifndef ZAVE_COMMON_H
#define ZAVE_COMMON_H

#include <stdint.h>

#ifdef __cplusplus
#define ZAVE_EXTERN_C extern "C"
#else
#define ZAVE_EXTERN_C
#endif

#if defined(ZAVE_BUILDING_LIBRARY)
#define ZAVE_API ZAVE_EXTERN_C __attribute__((visibility("default")))
#else
#define ZAVE_API ZAVE_EXTERN_C
#endif

/* The session handle returned by QN_ZAVE_Login and passed to every other export. */
typedef void* ZaveHandle;

/* Failure results of the operations that report 0 for success (the information items, the
   door operations, the NVS alarm cases and the door alarm relations). They are int32_t values,
   of the type that those exports return, with the bit patterns 0x80000001 to 0x8000000A: a
   result compares with them, and they serve as case labels, in C and C++ without casts. */
enum OperationError
#ifdef __cplusplus
    : int32_t
#endif
{
    ErrBadSelector = INT32_MIN + 0x1,    /* 0x80000001: a selector argument is out of range; nothing sent */
    ErrSendIncomplete = INT32_MIN + 0x2, /* 0x80000002: the request was not sent whole */
    ErrNoReply = INT32_MIN + 0x3,        /* 0x80000003: no whole reply came, or it did not fit its room */
    ErrXmlCreate = INT32_MIN + 0x4,      /* 0x80000004: the reply document could not be created (no COM) */
    ErrXmlLoad = INT32_MIN + 0x5,        /* 0x80000005: the reply did not load as XML */
    ErrException = INT32_MIN + 0x6,      /* 0x80000006: an error was caught while the reply was read */
    ErrServerCode = INT32_MIN + 0x7,     /* 0x80000007: the server's code is not "0" */
    ErrServerCode3 = INT32_MIN + 0x8,    /* 0x80000008: the server's code is "3" */
    ErrServerCode33 = INT32_MIN + 0x9,   /* 0x80000009: the server's code is "33" */
    ErrServerCode333 = INT32_MIN + 0xA   /* 0x8000000A: the server's code is "333" */
};

#ifdef __cplusplus
static_assert(sizeof(OperationError) == 4 && static_cast<uint32_t>(ErrBadSelector) == 0x80000001u &&
                  static_cast<uint32_t>(ErrServerCode333) == 0x8000000Au,
              "OperationError keeps its bit patterns");
#else
_Static_assert(sizeof(enum OperationError) == 4 && (uint32_t)ErrBadSelector == 0x80000001u &&
                   (uint32_t)ErrServerCode333 == 0x8000000Au,
               "OperationError keeps its bit patterns");
#endif

#endif
