/* Common definitions of the ZaveClient interface: the export macro, the session handle and
   the failure codes of the operations that report 0 for success. */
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
