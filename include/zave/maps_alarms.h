/* Defence maps with their GU icons and action links, the maps, the alarm relations of GUs,
   the NVS alarm cases, sub-defence icons, event codes and event filters.

   The library keeps no record of any of these and reads none of their documents: the XML
   that goes up is the caller's, and the replies go back to the caller unread (the NVS
   alarm-case delete alone looks at the server's result code). Plain C interface.

   Reply buffers (`reply`, `out`): they carry no size. A call that succeeds writes the reply
   body there, NUL-terminated and followed by zero bytes, as many bytes in all as the whole
   reply as received (header and body); the caller gives room for the largest reply the
   call can take, which each declaration states. A reply larger than that is read to its end
   and dropped, and the call fails; on any failure the buffer is left as it was. A null
   reply buffer is the failure result, with nothing sent.

   Texts go out as given, without escaping ("&", "=" and blanks included). A text that would
   put CR or LF into a request line, a parameter text or message beyond its buffer, and a
   null text the call needs are the failure result, with nothing sent. Texts that a call
   tests for emptiness count as empty when null.

   COM on the calling thread (zplat/com.h): QN_ZAVE_DeleteNVSAlarmCaseInfo reads its reply as
   XML and needs it; the others do not need it. Each export's comment ends with its limits and
   its need of COM, in the terms of zave/common.h. */
#ifndef ZAVE_MAPS_ALARMS_H
#define ZAVE_MAPS_ALARMS_H

#include "zave/common.h"

/* ---- Defence maps, GU icons, action links and maps ----------------------------------
   Every result is 1 for success and 0 for failure. The requests and queries succeed
   whenever a whole reply came, whatever the server says in it. Parameter texts may take
   511 bytes (RequstDefe 1,023); the request of PropDefeGuid, request line, Seq header and
   empty line, 4,095. */

/* "DeleteDefenseInfo" with DefenseID=...; a null defenseId sends the request without
   parameters. Reply up to 1,024 bytes.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_DeleDefeInfo(ZaveHandle handle, const char* defenseId, char* reply);

/* "QueryDefenseInfoReq" by AreaID=..., or by DomainID=... when areaId is empty or "NULL".
   domainId and areaId both empty: 0, nothing sent. The last two arguments are ignored.
   Reply up to 409,600 bytes.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerAreaDefeInfos(ZaveHandle handle, const char* domainId, const char* areaId, char* reply,
                                           int32_t unused1, int32_t unused2);

/* "QueryOneDefense" with DefenseID=...; an empty defenseId: 0, nothing sent. The last two
   arguments are ignored. Reply up to 409,600 bytes.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerOneDefeInfo(ZaveHandle handle, const char* defenseId, char* reply, int32_t unused1,
                                         int32_t unused2);

/* "DeleteGUIconInfo" with DefenseID, GUID and DomainID; an empty defenseId or guid: 0,
   nothing sent. Reply up to 4,096 bytes.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_DeleDefeGuid(ZaveHandle handle, const char* defenseId, const char* guid,
                                      const char* domainId, char* reply);

/* "SetGUPos" (sequence number 20002) with DefenseID, GUID, DomainID, xPos and yPos in
   decimal; an empty defenseId or guid: 0, nothing sent. Reply up to 4,096 bytes.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_PropDefeGuid(ZaveHandle handle, const char* defenseId, const char* guid,
                                      const char* domainId, int32_t x, int32_t y, char* reply);

/* "QueryDefenseInfo" with DefenseID=...; an empty defenseId: 0, nothing sent. The last two
   arguments are ignored. Reply up to 819,200 bytes.
   Limits: reply 819,200 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerDefeGuid(ZaveHandle handle, const char* defenseId, char* reply, int32_t unused1,
                                      int32_t unused2);

/* Announces a defence. Mode 0: "AddDefenseInfoReq" with Defense, DomainID and AreaID when
   defenseNew is empty, else "ModifyDefenseInfoReq" with DefenseNew as well; any other mode:
   "AddDefenseInfoReq" without parameters. An empty domainId or areaId: 0, nothing sent.
   Reply up to 4,096 bytes.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_RequstDefe(ZaveHandle handle, int32_t mode, const char* defense, const char* domainId,
                                    const char* areaId, const char* defenseNew, char* reply);

/* "ModifyGUIconInfo" when type is 1, else "AddGUIconInfo", with DefenseID, GUID and
   DomainID; an empty defenseId or guid: 0, nothing sent. Reply up to 4,096 bytes.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_RequDefeGuid(ZaveHandle handle, int32_t type, const char* defenseId, const char* guid,
                                      const char* domainId, char* reply);

/* "SaveActionLinkCfg" with DefenseID, GUID and DomainID; an empty defenseId or guid: 0,
   nothing sent. The first argument is ignored. Reply up to 4,096 bytes.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_RequLnk(ZaveHandle handle, int32_t unused, const char* defenseId, const char* guid,
                                 const char* domainId, char* reply);

/* "QueryActionLinkCfg" with DefenseID, GUID and DomainID; an empty defenseId or guid: 0,
   nothing sent. The last two arguments are ignored. Reply up to 409,600 bytes.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerLnkInfo(ZaveHandle handle, const char* defenseId, const char* guid,
                                     const char* domainId, char* reply, int32_t unused1, int32_t unused2);

/* "QueryAllMaps" with the fixed parameters MAPID=mapid. Reply up to 409,600 bytes.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerAllMaps(ZaveHandle handle, char* reply);

/* The answers: the caller's XML as the body of a response-form message (sequence number
   20002) under the command "GetDefenseInfo", "SetDefenseInfo", "RequestAddGUIconInfo" and
   "RequestActionLinkCfg"; no reply is read (what the server answers is discarded by the
   next call). 1 when every byte went out; 0 for a null xml or a message of 409,600 bytes or
   more (nothing sent). The second argument is ignored.
   Limits: no reply is read; send 10 s. COM: not needed. */
ZAVE_API int32_t QN_ZAVE_AddDefeInfo(ZaveHandle handle, const char* xml, int32_t unused);
ZAVE_API int32_t QN_ZAVE_PropOneDefeInfo(ZaveHandle handle, const char* xml, int32_t unused);
ZAVE_API int32_t QN_ZAVE_AddDefeGuid(ZaveHandle handle, const char* xml, int32_t unused);
ZAVE_API int32_t QN_ZAVE_AddLnkInfo(ZaveHandle handle, const char* xml, int32_t unused);

/* ---- Alarm relations and NVS alarm cases -------------------------------------------
   Parameter texts may take 511 bytes; the upload messages (header and XML) must stay below
   409,600 bytes; every reply may take 409,600 bytes. */

/* Uploads the caller's alarm-relation document: response form "AddAlarmRelation",
   sequence number 20002; the reply goes to `out`. 1 when a whole reply came, else 0 (a
   null xml included, nothing sent).
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_AddLnkAllInfo(ZaveHandle handle, const char* xml, char* out);

/* "QueryAlarmRelation" with GUID and DomainID; the reply goes to `out`. 1 or 0. The second
   argument and the last two are ignored.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerLnkAllInfo(ZaveHandle handle, const char* guid, int32_t unused, const char* domainId,
                                        char* out, int32_t unused1, int32_t unused2);

/* Uploads the caller's NVS alarm-case document: response form "AddNVSAlarmCaseInfo",
   sequence number 20010; the reply goes to `out`. 1 when a whole reply came, 0 for any
   other failure, ErrServerCode for a null xml (nothing sent).
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_AddNVSAlarmCaseInfo(ZaveHandle handle, const char* xml, char* out);

/* "QueryNVSAlarmCaseInfo" (sequence number 20009) with ServerID and DomainID; the reply
   goes to `out`. 0 when a whole reply came, whatever it says; ErrServerCode for every
   failure (a null handle included).
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QueryNVSAlarmCaseInfo(ZaveHandle handle, const char* serverId, const char* domainId,
                                               char* out);

/* "DeleteNVSAlarmCaseInfo" (sequence number 20008) with ServerID and DomainID. 0 when the
   server's code is "0"; ErrServerCode for any other code, for a request that could not go
   out or was not sent whole, for no reply and for a null handle; ErrXmlCreate when the
   reply document cannot be created (COM not initialised on the thread); ErrXmlLoad for a
   reply that is not XML; ErrException for a reply without a result code.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_DeleteNVSAlarmCaseInfo(ZaveHandle handle, const char* serverId, const char* domainId);

/* ---- Sub-defence icons, event codes and event filters ------------------------------
   1 when a whole reply came, whatever it says, else 0. Parameter texts may take 511 bytes;
   the event requests go out in a 256-byte message (request line, Seq header and empty
   line, 255 bytes at most). */

/* "QuerySubDefenseInfo" with DefenseID=...; an empty defenseId: 0, nothing sent. The last
   two arguments are ignored. Reply up to 819,200 bytes.
   Limits: reply 819,200 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerySubDefeIcon(ZaveHandle handle, const char* defenseId, char* out, int32_t unused1,
                                          int32_t unused2);

/* "QueryEventCodeDef" with EventCode=.... Reply up to 819,200 bytes.
   Limits: reply 819,200 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QueryEventCodeDef(ZaveHandle handle, const char* eventCode, char* out);

/* "AddEventFilter" with EventCode and EventGUID. Reply up to 4,094 bytes.
   Limits: reply 4,094 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_AddEventFilter(ZaveHandle handle, const char* eventCode, const char* eventGuid, char* out);

/* "DeleteEventFilter" with EventCode and EventGUID. Reply up to 4,094 bytes.
   Limits: reply 4,094 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_DeleteEventFilter(ZaveHandle handle, const char* eventCode, const char* eventGuid,
                                           char* out);

/* "QueryEventFilter" with EventGUID=.... Reply up to 819,200 bytes.
   Limits: reply 819,200 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QueryEventFilter(ZaveHandle handle, const char* eventGuid, char* out);

#endif
