/* Door access control: adding, modifying and deleting one door record, and the batch uploads
   of a user's door rights and of a door's camera relations. The records are those of
   zave/door.h (C++ only, one runtime shared with the library).

   Every operation reports 0 for success, else an OperationError value.

   COM on the calling thread (zplat/com.h): every operation here reads its reply as XML and
   needs it: QN_ZAVE_AMDDoorSysInfo, QN_ZAVE_AMDDoorAreaInfo, QN_ZAVE_AMDDoorServerInfo,
   QN_ZAVE_AMDDoorInfo, QN_ZAVE_AMDCardPerson, QN_ZAVE_AMDCardInfo, QN_ZAVE_AddDoorUserSecurity
   and QN_ZAVE_AddDoorRelation need it. Each export's comment ends with its limits and its need
   of COM, in the terms of zave/common.h. */
#ifndef ZAVE_DOOR_CHANGES_H
#define ZAVE_DOOR_CHANGES_H

#include "zave/common.h"
#include "zave/door.h"

#ifdef __cplusplus

#include <list>

/* Add, modify and delete. `selector` is 0 add, 1 modify, 2 delete; any other value is
   ErrBadSelector with nothing sent and the record untouched. One GET (sequence number 20001)
   goes out; the reply's result code is compared as exact text ("00" and " 0" are no success).
   A successful add writes the ID that the server assigned (the attribute of that name on the
   first element of that name in the reply) into the record's ID field: DoorSysID,
   DoorAreaID, DoorServerID, DoorID or NameID; a card keeps the ID its caller chose. Nothing
   else of the record and nothing of the door tree is changed.

   Results: ErrSendIncomplete, ErrNoReply (no whole reply, or one of more than 4,096 bytes,
   header and body, which is read to its end and dropped), ErrXmlCreate (also when COM is not
   initialised on the calling thread: no door operation initialises it), ErrXmlLoad,
   ErrException (no "result" element or "code" attribute, or no ID element or attribute in
   the reply to a successful add, which leaves the ID field as it was), and for a code other
   than "0" ErrServerCode or the code's own result named at each operation.

   Nothing is sent, and the result is ErrException, for a null handle or record, a record
   without the DoorSys back-pointer that its operation reads (an add of a door area or a door,
   an add or modify of a door server), a parameter text that would not fit its buffer (with
   its NUL: 1,024 bytes; 2,048 for a door; 4,096 for a door server), a request of more than
   4,095 bytes, or a value holding CR or LF. Values go out as given, without escaping. */

/* "AddDoorSysInfo" DoorSysPUID, DoorSysName, SysMode, HeartFreq; "ModifyDoorSysInfo"
   DoorSysID and the same; "DeleteDoorSysInfo" DoorSysID. Add and modify: "33" gives
   ErrServerCode33, "333" ErrServerCode333.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_AMDDoorSysInfo(ZaveHandle handle, DoorSysInfo* info, int32_t selector);

/* "AddDoorAreaInfo" the DoorSysID of DoorSys, the DoorAreaID of UpDoorArea (left out for a
   top-level area, UpDoorArea null), DoorAreaName; "ModifyDoorAreaInfo" DoorAreaID,
   DoorAreaName; "DeleteDoorAreaInfo" DoorAreaID. Add and modify: "33" gives ErrServerCode33.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_AMDDoorAreaInfo(ZaveHandle handle, DoorAreaInfo* info, int32_t selector);

/* "AddDoorServerInfo" the DoorSysID of DoorSys and the server's fields; "ModifyDoorServerInfo"
   DoorServerID and the same; "DeleteDoorServerInfo" DoorServerID. Add and modify: "33" gives
   ErrServerCode33.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_AMDDoorServerInfo(ZaveHandle handle, DoorServerInfo* info, int32_t selector);

/* "AddDoorInfo" the DoorSysID of DoorSys, the DoorAreaID of DoorArea (left out for a door
   directly under the system, DoorArea null), DoorName, DoorServerID, DoorIndex; "ModifyDoorInfo"
   DoorID, DoorName, DoorServerID, DoorIndex; "DeleteDoorInfo" DoorID. Add and modify: "33"
   gives ErrServerCode33.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_AMDDoorInfo(ZaveHandle handle, DoorInfo* info, int32_t selector);

/* "AddDoorCardUserInfo" CardName, PhotoID; "ModifyDoorRecord" NameID, CardName, PhotoID;
   "DeleteDoorCardUserInfo" NameID. Every code but "0" is ErrServerCode.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_AMDCardPerson(ZaveHandle handle, CardPerson* info, int32_t selector);

/* "AddDoorCardInfo" and "ModifyDoorCardInfo" CardID, NameID; "DeleteDoorCardInfo" CardID. Add:
   "3" gives ErrServerCode3.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_AMDCardInfo(ZaveHandle handle, CardInfo* info, int32_t selector);

/* Batch uploads. The list goes up in POST requests (sequence number 20001) of at most 90
   entries each, in list order: the first carries bFirst=1, every later one bFirst=0. An
   empty list goes up as one request with bFirst=1 and no entry.

   Results: for an empty list, the result of its one request: 0, ErrSendIncomplete,
   ErrNoReply (also for a reply of more than 61,440 bytes, which is read to its end and
   dropped), ErrXmlCreate, ErrXmlLoad, ErrException or ErrServerCode (a code other than "0").
   For one or more entries every failure of any request is ErrServerCode: the requests before
   it have reached the server, the ones after it are not sent.

   Limits: one entry text ("&User=...&DoorID=...&DoorRight=..." or "&DoorID=...&GUID=...")
   takes at most 1,023 characters, and every request (header and body) at most 61,439 bytes.
   All requests are put together before the first goes out: when any of them would break a
   limit, or the handle, the user, the door or the list is null, nothing is sent and the
   result is ErrServerCode. Values go out as given, without escaping. */

/* Uploads the door rights of `user` ("AddDoorUserSecurity"): each entry sends the user, its
   DoorID and its DoorRight (its DoorName is not sent). Nothing is written back.
   Limits: reply 61,440 bytes per request; per request send 10 s, reply 10 s per wait and 5 s per
   header line. COM: needed. */
ZAVE_API int32_t QN_ZAVE_AddDoorUserSecurity(ZaveHandle handle, const char* user, std::list<DoorRightItem>* rights);

/* Uploads the camera relations of `door` ("AddDoorRelation"): each entry sends the door's
   DoorID and its GUID. After a successful upload (an empty one too) the door's Relations hold
   copies of the uploaded entries in their order, GUID and GUName: existing entries are
   overwritten in order, surplus ones destroyed, missing ones appended (the door's own
   Relations given as the list stay as they are). After a failure Relations are unchanged.
   Limits: reply 61,440 bytes per request; per request send 10 s, reply 10 s per wait and 5 s per
   header line. COM: needed. */
ZAVE_API int32_t QN_ZAVE_AddDoorRelation(ZaveHandle handle, DoorInfo* door, std::list<DoorRelationItem>* relations);

#endif /* __cplusplus */

#endif
