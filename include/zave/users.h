/* Clients, users and their rights, and the TV-information exports that do nothing.

   The records are plain fixed records shared with C callers; the library only reads them.
   Every text is NUL-terminated inside its field; a field filled to its full width without a
   NUL is read up to its width and no further.

   The exports that hand the reply body to `out` copy it NUL-terminated and followed by zero
   bytes, as many bytes in all as the whole reply as received (header and body): `out` must
   have room for the largest reply of that export, which is the size of the buffer given with
   each export below. A reply that does not fit that buffer is read to its end and dropped,
   and the export fails with `out` untouched. A request whose parameter text or message does
   not fit its buffer, a null text or record the export needs, and a GET value holding CR or
   LF are refused: nothing is sent and the result is 0 (null for QN_ZAVE_AddGuidToIni).

   COM on the calling thread (zplat/com.h): QN_ZAVE_AddUserInfo, QN_ZAVE_DeleUserInfo and
   QN_ZAVE_PropUserInfo read their reply as XML and need it; the others do not need it. Each
   export's comment ends with its limits and its need of COM, in the terms of zave/common.h. */
#ifndef ZAVE_USERS_H
#define ZAVE_USERS_H

#include <stddef.h>

#include "zave/common.h"

/* One client: a person placed in a domain and an area. */
typedef struct ClientInfo {
    char ClientID[32];
    char DomainID[64];
    char AreaID[96];
    char Certificate[32];
    char Birth[32];
    int32_t Male;
    int32_t Merry;
    char Education[32];
    char School[32];
    char workDepartment[64]; /* read up to its 64 bytes: at most 63 characters and a NUL */
} ClientInfo;

/* One user account; it belongs to the client ClientID. */
typedef struct UserInfo {
    char User[32];
    char Password[32]; /* sent to the server, never written to the debug trace */
    char ClientID[32];
    int32_t Active;
    char ActiveTime[32];
    int32_t ActiveTerm;
    int32_t LoginMode;
    int32_t Num;
    int32_t Reserve1;
} UserInfo;

/* One right of a user on a GU (camera channel). */
typedef struct UserGuidRight {
    char User[32];
    char GUID[32];
    char DomainID[320];
    int32_t UserRight;
    int32_t Reserve1;
} UserGuidRight;

/* One right of a user on a defence, TV wall, tour or group; which ID counts is chosen by the
   right selector of the export. */
typedef struct UserSecuInfo {
    char User[128];
    char DefenseID[64];
    char TVID[64];
    char Reserved[32]; /* not read by the library */
    char GroupID[32];
    char TourID[32];
} UserSecuInfo;

#ifdef __cplusplus
static_assert(sizeof(ClientInfo) == 392, "ClientInfo layout");
static_assert(offsetof(ClientInfo, DomainID) == 32 && offsetof(ClientInfo, AreaID) == 96 &&
                  offsetof(ClientInfo, Certificate) == 192 && offsetof(ClientInfo, Birth) == 224 &&
                  offsetof(ClientInfo, Male) == 256 && offsetof(ClientInfo, Merry) == 260 &&
                  offsetof(ClientInfo, Education) == 264 && offsetof(ClientInfo, School) == 296 &&
                  offsetof(ClientInfo, workDepartment) == 328,
              "ClientInfo field offsets");
static_assert(sizeof(UserInfo) == 148, "UserInfo layout");
static_assert(offsetof(UserInfo, Password) == 32 && offsetof(UserInfo, ClientID) == 64 &&
                  offsetof(UserInfo, Active) == 96 && offsetof(UserInfo, ActiveTime) == 100 &&
                  offsetof(UserInfo, ActiveTerm) == 132 && offsetof(UserInfo, LoginMode) == 136 &&
                  offsetof(UserInfo, Num) == 140 && offsetof(UserInfo, Reserve1) == 144,
              "UserInfo field offsets");
static_assert(sizeof(UserGuidRight) == 392, "UserGuidRight layout");
static_assert(offsetof(UserGuidRight, GUID) == 32 && offsetof(UserGuidRight, DomainID) == 64 &&
                  offsetof(UserGuidRight, UserRight) == 384 && offsetof(UserGuidRight, Reserve1) == 388,
              "UserGuidRight field offsets");
static_assert(sizeof(UserSecuInfo) == 352, "UserSecuInfo layout");
static_assert(offsetof(UserSecuInfo, DefenseID) == 128 && offsetof(UserSecuInfo, TVID) == 192 &&
                  offsetof(UserSecuInfo, Reserved) == 256 && offsetof(UserSecuInfo, GroupID) == 288 &&
                  offsetof(UserSecuInfo, TourID) == 320,
              "UserSecuInfo field offsets");
#endif

/* ---- Clients ------------------------------------------------------------------------ */

/* Adds a client (POST "AddClient"); the reply body goes to `out` (at most 4,096 bytes).
   1 when a whole reply came, whatever the server's verdict, else 0.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_AddClientInfo(ZaveHandle handle, const ClientInfo* info, char* out);

/* Deletes a client (GET "DeleteClient"); the reply body goes to `out` (at most 1,024 bytes).
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_DeleClientInfo(ZaveHandle handle, const char* clientId, char* out);

/* Modifies a client (POST "EditClient"); the reply body goes to `out` (at most 4,096 bytes).
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_PropClientInfo(ZaveHandle handle, const ClientInfo* info, char* out);

/* Queries the clients of an area, or of the domain domainId when areaId is null, empty or
   "NULL" (GET "QueryClient"); the reply body goes to `out` (at most 409,600 bytes). The last
   two arguments are ignored.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerClientInfo(ZaveHandle handle, const char* domainId, const char* areaId, char* out,
                                        int32_t unused1, int32_t unused2);

/* Does nothing but the drain; returns 1.
   Limits: nothing is sent. COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerNextClientInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                            int32_t unused4, int32_t unused5);

/* ---- Users -------------------------------------------------------------------------- */

/* Adds a user (POST "AddUser"): 1 on the server's code "0", 3 on "3", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_AddUserInfo(ZaveHandle handle, const UserInfo* info);

/* Deletes a user (GET "DeleteUser"): 1 on "0", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_DeleUserInfo(ZaveHandle handle, const char* user);

/* Modifies a user (POST "EditUser"): 1 on "0", 3 on "3", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_PropUserInfo(ZaveHandle handle, const UserInfo* info);

/* Queries the users of a client (GET "QueryUser"); the reply body goes to `out` (at most
   409,600 bytes). The last two arguments are ignored.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerUserInfo(ZaveHandle handle, const char* clientId, char* out, int32_t unused1,
                                      int32_t unused2);

/* Does nothing but the drain; returns 1.
   Limits: nothing is sent. COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerNextUserInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3);

/* ---- TV information ------------------------------------------------------------------ */

/* These do nothing but the drain and return 1.
   Limits: nothing is sent. COM: not needed. */
ZAVE_API int32_t QN_ZAVE_AddTvInfo(ZaveHandle handle, int32_t unused1, int32_t unused2);
ZAVE_API int32_t QN_ZAVE_DeleTvInfo(ZaveHandle handle, int32_t unused1, int32_t unused2);
ZAVE_API int32_t QN_ZAVE_PropTvInfo(ZaveHandle handle, int32_t unused1, int32_t unused2);
ZAVE_API int32_t QN_ZAVE_QuerTvInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                    int32_t unused4);
ZAVE_API int32_t QN_ZAVE_QuerNextTvInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                        int32_t unused4);

/* ---- User rights -------------------------------------------------------------------- */

/* The right selector of QN_ZAVE_AddSecuInfosToIni, QN_ZAVE_AddSecuInfosToSmu and
   QN_ZAVE_QuerUserSecuInfos: 0 a defence (DefenseID), 1 a TV wall (TVID), 2 a tour (TourID),
   any other value a group (GroupID). */

/* The right-text builders send nothing: they write a head into, or append one entry to, a
   text in the caller's buffer, so that a caller can build a right text entry by entry and
   pass it to a sender. One head or entry is at most 511 characters.

   The size of the caller's buffer is not passed, so each builder keeps its text within a
   fixed capacity (the terminating NUL included), which the caller's buffer must have:
   ZAVE_GUID_TEXT_CAPACITY for the GU texts of QN_ZAVE_AddUserSecurity and
   QN_ZAVE_PropUserSecurity, ZAVE_SECU_TEXT_CAPACITY for the texts of
   QN_ZAVE_AddSecuInfosToSmu. Each is the request buffer of those senders less 128 bytes kept
   for the message's header, so every text a builder makes can be sent. An entry that would
   take the text beyond the capacity, or a text that holds no NUL within the capacity, is
   refused with the text unchanged; the builders never write or read beyond the capacity. A
   caller whose buffer is smaller must stop appending before its own buffer is full. */
#define ZAVE_GUID_TEXT_CAPACITY 409472
#define ZAVE_SECU_TEXT_CAPACITY 8064

/* append 0: the text becomes the head "bFirst=<withFirst>&User=<User>" (firstValue unused).
   append non-zero: the GU entry
     "bFirst=<firstValue>&User=..&GUID=..&DomainID=..&UserRight=..&Reserve1=..&" (withFirst
     non-zero) or "User=..&GUID=..&DomainID=..&UserRight=..&Reserve1=..&" (withFirst 0)
   is appended. Returns `text`, or null with the text unchanged when `text` or `right` is
   null, the right's User is empty, an entry's GUID is empty, or the entry does not fit.
   Limits: nothing is sent. COM: not needed. */
ZAVE_API char* QN_ZAVE_AddGuidToIni(ZaveHandle handle, char* text, const UserGuidRight* right, int32_t append,
                                    int32_t withFirst, int32_t firstValue);

/* As QN_ZAVE_AddGuidToIni, for a defence, TV-wall, tour or group right chosen by the
   selector: the entry is "[bFirst=<firstValue>&]User=..&<key>=..&" with the key DefenseID,
   TVID, TourID or GroupID. Returns 1, or 0 with the text unchanged where the GU builder
   gives null (an entry whose selected ID is empty included).
   Limits: nothing is sent. COM: not needed. */
ZAVE_API int32_t QN_ZAVE_AddSecuInfosToIni(ZaveHandle handle, int32_t selector, char* text,
                                           const UserSecuInfo* info, int32_t append, int32_t withFirst,
                                           int32_t firstValue);

/* Sends a GU-right text unchanged as the body of POST "AddUserSecurity" (a null text sends
   no body). The request is at most 409,600 bytes; the reply body goes to `out` (at most
   4,096 bytes). 1 when a whole reply came, whatever the server's verdict, else 0.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_AddUserSecurity(ZaveHandle handle, const char* text, char* out);

/* Sends a defence, TV-wall, tour or group right text as the body of POST "AddUserDefense",
   "AddUsertvWall", "AddUsertvTour" or "AddUsertvGroup" by the selector (a null text sends no
   body). The request is at most 8,192 bytes; the reply body goes to `out` (at most 1,024
   bytes).
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_AddSecuInfosToSmu(ZaveHandle handle, int32_t selector, const char* text, char* out);

/* As QN_ZAVE_AddUserSecurity with POST "EditUserSecurity"; after the send it writes the note
   "PropUserSecurity Send is<bytes sent>" to the debug trace, whatever the send's outcome.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_PropUserSecurity(ZaveHandle handle, const char* text, char* out);

/* Deletes one GU right (GET "DeleteUserSecurity"); a null or empty user or guid gives 0 with
   nothing sent. The reply body goes to `out` (at most 4,096 bytes).
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_DeleUserSecurity(ZaveHandle handle, const char* user, const char* guid, char* out);

/* Queries a user's GU rights in an area (GET "QueryUserSecurityInfo"); any null text gives 0
   with nothing sent, an empty areaId goes out as "NULL". The reply body goes to `out` (at
   most 409,600 bytes).
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerUserSecurityOneArea(ZaveHandle handle, const char* user, const char* areaId,
                                                 const char* domainId, char* out);

/* Queries a user's defence, TV-wall, tour or group rights (GET "QueryUserDefense",
   "QueryUsertvWall", "QueryUsertvTour" or "QueryUsertvGroup" by the selector); a null or
   empty user, or a null areaId or domainId, gives 0 with nothing sent; an empty areaId goes
   out as "NULL". The reply body goes to `out` (at most 409,600 bytes).
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerUserSecuInfos(ZaveHandle handle, int32_t selector, const char* user,
                                           const char* areaId, const char* domainId, char* out);

#endif
