/* Information items and extra information of PUs and GUs, and recording plans.

   The information-item exports pass the runtime's strings and vectors, so they and
   ExtraInfoItem are C++ only: the caller and the library must be built against the same
   runtime and share one heap. They report 0 for success and an OperationError for failure,
   and take the kind last: 0 for PUs, 1 for GUs; any other kind is ErrBadSelector with nothing
   sent and the caller's vector untouched. A null handle, a null string, vector or ID, or a
   text that does not fit the parameter text is ErrException with nothing sent.

   Limits: the parameter text holds at most 127 characters, so an item name may take at most
   118 characters and an ID at most 122. The request and the whole reply (header and body)
   must each fit 4,096 bytes for QN_ZAVE_QueryInfoItemList and QN_ZAVE_QueryExtraInfo, and
   512 bytes for QN_ZAVE_AddInfoItem, QN_ZAVE_DelInfoItem and QN_ZAVE_AddExtraInfo (its
   request and the reply to it); a larger reply is read to its end, dropped, and gives
   ErrNoReply.
   The answer of QN_ZAVE_AddExtraInfo (header and document) must fit 819,200 bytes; a larger
   one is not sent and gives ErrException.

   The recording-plan exports are plain C and report 1 for success and 0 for failure. The
   library does not look into the plans: the caller's XML goes out as given, and the replies
   come back unread. A reply buffer receives the reply body, NUL-terminated and followed by
   zero bytes, as many bytes in all as the whole reply as received, so it needs room for the
   largest reply: 1,024 bytes for QN_ZAVE_DeleRecordPlan, 409,600 bytes for
   QN_ZAVE_AddRecordPlan and QN_ZAVE_QuerRecordPlan. A null text or reply buffer is 0 with
   nothing sent.

   COM on the calling thread (zplat/com.h): QN_ZAVE_AddInfoItem, QN_ZAVE_DelInfoItem,
   QN_ZAVE_AddExtraInfo and QN_ZAVE_QueryExtraInfo read their reply as XML (and
   QN_ZAVE_AddExtraInfo builds its answer) and need it; QN_ZAVE_QueryInfoItemList sets it up
   itself; the others do not need it. Each export's comment ends with its limits and its need
   of COM, in the terms of zave/common.h. */
#ifndef ZAVE_INFOITEMS_H
#define ZAVE_INFOITEMS_H

#include "zave/common.h"

#ifdef __cplusplus
#include <string>
#include <vector>

/* One entry of a PU's or GU's extra information; texts in the ANSI code page. */
struct ExtraInfoItem {
    std::string InfoItem; /* the name of the information item */
    std::string InfoText; /* its text */
};

/* Reads the information items of the kind ("QueryPUInfoItemList" / "QueryGUInfoItemList").
   Initialises COM on the calling thread itself and goes on when that fails. The reply's code
   is read as a decimal number: anything that reads as 0 (also "", "OK") is success, any other
   number ErrXmlLoad, as is a reply without a "response" element. With no "Item" element the
   vector stays exactly as it was; otherwise it becomes the InfoItem texts of the Item
   elements, in document order (a missing attribute gives an empty text). On a failure the
   vector is left as it was. A thread initialised for the multithreaded apartment serves too:
   the set-up that fails there is passed over.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: sets it up (any apartment). */
ZAVE_API int32_t QN_ZAVE_QueryInfoItemList(ZaveHandle handle, std::vector<std::string>* items, int32_t kind);

/* Adds an information item: 0 on "0", ErrServerCode3 on "3", else ErrServerCode.
   Limits: reply 512 bytes; send 10 s, reply 10 s per wait and 5 s per header line. COM: needed. */
ZAVE_API int32_t QN_ZAVE_AddInfoItem(ZaveHandle handle, const std::string* item, int32_t kind);

/* Deletes an information item: 0 on "0", else ErrServerCode. An item name holding CR or LF
   is ErrException with nothing sent.
   Limits: reply 512 bytes; send 10 s, reply 10 s per wait and 5 s per header line. COM: needed. */
ZAVE_API int32_t QN_ZAVE_DelInfoItem(ZaveHandle handle, const std::string* item, int32_t kind);

/* Stores the extra information of the PU or GU `id`: the request, and on its code "0" one
   message from the server awaited (up to 10 seconds) and discarded, then the entries sent in
   an answer document ("AddPUExtraInfoDetail" / "AddGUExtraInfoDetail"), whether or not that
   message came. No reply to the answer is read. Any code but "0" is ErrServerCode, with
   nothing awaited or answered. 0 when the answer went out whole.
   Limits: reply 512 bytes; send 10 s, reply 10 s per wait and 5 s per header line, the server's
   message 10 s per wait and 5 s per header line, the answer's send 10 s. COM: needed. */
ZAVE_API int32_t QN_ZAVE_AddExtraInfo(ZaveHandle handle, const char* id, const std::vector<ExtraInfoItem>* info,
                                      int32_t kind);

/* Reads the extra information of the PU or GU `id`. Any code but "0" is ErrServerCode. With
   no "Info" element the vector stays exactly as it was; otherwise it becomes the entries of
   the Info elements, in document order (a missing attribute gives an empty text). On a
   failure the vector is left as it was.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_QueryExtraInfo(ZaveHandle handle, const char* id, std::vector<ExtraInfoItem>* info,
                                        int32_t kind);
#endif

/* Uploads a recording plan ("AddMsuStoreParm") and copies the reply to `reply`. 1 when a
   whole reply came, whatever it reports; 0 when the message (header and XML) would not fit
   409,600 bytes, was not sent whole, or no whole reply came.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_AddRecordPlan(ZaveHandle handle, const char* xml, char* reply);

/* Sends the GU list of a recording plan ("AddRecPlanGuidList") without reading any reply:
   1 when every byte went out. The second argument is ignored.
   Limits: no reply is read; send 10 s. COM: not needed. */
ZAVE_API int32_t QN_ZAVE_AddRecPlanGuidList(ZaveHandle handle, const char* xml, int32_t unused);

/* Deletes the recording plan of a GU and copies the reply to `reply` (at most 1,024 bytes).
   1 when a whole reply came, else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_DeleRecordPlan(ZaveHandle handle, const char* guid, char* reply);

/* Does nothing but the drain; returns 1.
   Limits: nothing is sent. COM: not needed. */
ZAVE_API int32_t QN_ZAVE_PropRecordPlan(ZaveHandle handle, int32_t unused1, int32_t unused2);

/* Queries a recording plan and copies the reply to `reply` (at most 409,600 bytes). The last
   two arguments are ignored. 1 when a whole reply came, else 0.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerRecordPlan(ZaveHandle handle, const char* guid, const char* domainId, const char* msuId,
                                        char* reply, int32_t unused1, int32_t unused2);

/* Does nothing but the drain; returns 1.
   Limits: nothing is sent. COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerNextRecordPlan(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                            int32_t unused4);

#endif
