/* Door alarm relations: the upload, query and delete of the alarm relations of doors.

   The library reads none of the relation documents: the XML that goes up is the caller's,
   and the query's reply goes back to the caller unread. The delete alone looks at the
   server's result code. Plain C interface.

   Reply buffers (`out`): they carry no size. A call that succeeds writes the reply body
   there, NUL-terminated and followed by zero bytes, as many bytes in all as the whole reply
   as received (header and body), so the caller gives room for up to 409,600 bytes. A reply
   larger than 409,600 bytes is read to its end and dropped, and the call fails; on any
   failure the buffer is left as it was. A null reply buffer is the failure result, with
   nothing sent.

   Door IDs go out as given, without escaping ("&", "=", blanks and "NULL" included). A null
   door ID, one that would put CR or LF into the request line, and a parameter text of more
   than 511 bytes are the failure result, with nothing sent. The upload message (header and
   XML) must stay below 409,600 bytes, else nothing is sent and the result is 0.

   COM on the calling thread (zplat/com.h): QN_ZAVE_DeleteAlarmDoorRelation reads its reply as
   XML and needs it; the others do not need it. Each export's comment ends with its limits and
   its need of COM, in the terms of zave/common.h. */
#ifndef ZAVE_DOOR_ALARMS_H
#define ZAVE_DOOR_ALARMS_H

#include "zave/common.h"

/* Uploads the caller's door alarm-relation document: response form "AddDoorAlarmRelation",
   sequence number 20010; the reply goes to `out`. 1 when a whole reply came, whatever it
   says; ErrServerCode for a null xml (nothing sent); 0 for any other failure (a null `out`
   or handle included).
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_AddDoorAlarmRelation(ZaveHandle handle, const char* xml, char* out);

/* "QueryDoorAlarmRelation" (sequence number 20009) with DoorID=...; the reply goes to
   `out`. 0 when a whole reply came, whatever it says; ErrServerCode for every failure (a
   null handle included). The second argument is ignored.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QueryDoorAlarmRelation(ZaveHandle handle, const char* doorId, int32_t unused, char* out);

/* "DeleteAlarmDoorRelation" (sequence number 20008) with DoorID=.... 0 when the server's
   code is "0"; ErrServerCode for any other code, for a request that could not go out or was
   not sent whole, for no reply and for a null handle; ErrXmlCreate when the reply document
   cannot be created (COM not initialised on the thread); ErrXmlLoad for a reply that is not
   XML; ErrException for a reply without a result code. The second argument is ignored.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_DeleteAlarmDoorRelation(ZaveHandle handle, const char* doorId, int32_t unused);

#endif
