/* Domains, areas and administrators, and the domain list.

   AreaInfo and AdminInfo are plain fixed records, shared with C callers. DomainInfo holds
   the runtime's strings and travels in the runtime's vector, so it and the domain-list
   exports are C++ only: the caller and the library must be built against the same runtime.

   COM on the calling thread (zplat/com.h): QN_ZAVE_AddAreaInfo, QN_ZAVE_AddAdminInfo,
   QN_ZAVE_DeleAdminInfo, QN_ZAVE_PropAdminInfo, QN_ZAVE_AddDomain, QN_ZAVE_ModifyDomain and
   QN_ZAVE_DeleteDomain read their reply as XML and need it; QN_ZAVE_QueryDomainList sets it up
   itself; the others do not need it. Each export's comment ends with its limits and its need
   of COM, in the terms of zave/common.h. */
#ifndef ZAVE_DOMAINS_H
#define ZAVE_DOMAINS_H

#include <stddef.h>

#include "zave/common.h"

#ifdef __cplusplus
#include <string>
#include <vector>
#endif

/* One domain or one area. Every text is NUL-terminated inside its field. */
typedef struct AreaInfo {
    int32_t Reserved;       /* neither read nor written by the library */
    char DomainName[32];
    char DomainID[32];      /* the domain itself, or the domain of an area */
    char UpDomainID[32];    /* the parent domain */
    char DomainIP[16];
    char CSGIP[32];
    char description[128];
    char AreaName[32];
    char AreaID[32];        /* written by QN_ZAVE_AddAreaInfo from the reply */
    char UpareaID[32];      /* the parent area */
} AreaInfo;

/* One administrator. */
typedef struct AdminInfo {
    char User[32];
    char Password[32];
    char DomainID[64];
    char AreaID[64];
    int32_t Level;
} AdminInfo;

#ifdef __cplusplus
/* One domain of the domain list; texts in the ANSI code page. */
struct DomainInfo {
    std::string DomainID;
    std::string DomainName;
    std::string DomainIP;
    std::string BasePort;
    std::string User;
    std::string Password;
    std::string DomainType;
    int32_t IsSaveRunState = 0;
    int32_t Inter = 0;
};

static_assert(sizeof(AreaInfo) == 372, "AreaInfo layout");
static_assert(offsetof(AreaInfo, DomainName) == 4 && offsetof(AreaInfo, DomainID) == 36 &&
                  offsetof(AreaInfo, UpDomainID) == 68 && offsetof(AreaInfo, DomainIP) == 100 &&
                  offsetof(AreaInfo, CSGIP) == 116 && offsetof(AreaInfo, description) == 148 &&
                  offsetof(AreaInfo, AreaName) == 276 && offsetof(AreaInfo, AreaID) == 308 &&
                  offsetof(AreaInfo, UpareaID) == 340,
              "AreaInfo field offsets");
static_assert(sizeof(AdminInfo) == 196, "AdminInfo layout");
static_assert(offsetof(AdminInfo, Password) == 32 && offsetof(AdminInfo, DomainID) == 64 &&
                  offsetof(AdminInfo, AreaID) == 128 && offsetof(AdminInfo, Level) == 192,
              "AdminInfo field offsets");
#endif

/* Adds a domain (flag non-zero) or an area (flag 0). After the code "0" the AreaID of the
   reply, when not empty, is copied into info->AreaID (cut to the field). 1 on "0", 3 on "3",
   else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_AddAreaInfo(ZaveHandle handle, int32_t flag, AreaInfo* info);

/* Deletes a domain (flag non-zero) or an area by id; the reply body goes to `out` (room for
   the whole reply, at most 1,024 bytes). 1 when a whole reply came, else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_DeleAreaInfo(ZaveHandle handle, int32_t flag, const char* id, const char* user, char* out);

/* Modifies a domain (flag non-zero) or an area; the reply body goes to `out` (room for the
   whole reply, at most 1,024 bytes). 1 when a whole reply came, else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_PropAreaInfo(ZaveHandle handle, int32_t flag, const AreaInfo* info, char* out);

/* Queries a domain (areaId null, empty or "NULL") or an area; the reply body goes to `out`
   (room for the whole reply, at most 819,200 bytes). The last two arguments are ignored. 1
   when a whole reply came, else 0.
   Limits: reply 819,200 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerAreaInfo(ZaveHandle handle, int32_t sign, const char* domainId, const char* areaId,
                                      char* out, int32_t unused1, int32_t unused2);

/* Does nothing but the drain; returns 1.
   Limits: nothing is sent. COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerNextAreaInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                          int32_t unused4);

/* Adds an administrator: 1 on "0", 3 on "3", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_AddAdminInfo(ZaveHandle handle, const AdminInfo* info);

/* Deletes an administrator, by domain when areaId is null or "NULL", else by area. A null or
   "NULL" user, or domainId and areaId both null, gives 0 with nothing sent. 1 on "0", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_DeleAdminInfo(ZaveHandle handle, const char* user, const char* loginUser,
                                       const char* domainId, const char* areaId);

/* Modifies an administrator: 1 on "0", 3 on "3", else 0.
   Limits: reply 10,214 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_PropAdminInfo(ZaveHandle handle, const AdminInfo* info);

/* Queries administrators by domain (areaId null, empty or "NULL") or by area; the reply body
   goes to `out` (room for the whole reply, at most 409,600 bytes). A null or "NULL" user gives
   0 with nothing sent. 1 when a whole reply came, else 0.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerAdminInfo(ZaveHandle handle, const char* domainId, const char* areaId, const char* user,
                                       char* out);

/* Does nothing but the drain; returns 1.
   Limits: nothing is sent. COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerNextAdminInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                           int32_t unused4);

#ifdef __cplusplus
/* Empties *list, then reads the server's domain list into it. 1 on success (also for a list
   reply without any child), else 0; a record that fails to read adds nothing, and those read
   before it stay.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: sets it up. */
ZAVE_API int32_t QN_ZAVE_QueryDomainList(ZaveHandle handle, std::vector<DomainInfo>* list);

/* Adds a domain: 1 on "0", 3 on "3", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_AddDomain(ZaveHandle handle, const DomainInfo* info);

/* Modifies a domain: 1 on "0", 3 on "3", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_ModifyDomain(ZaveHandle handle, const DomainInfo* info);

/* Deletes a domain: 1 on "0", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_DeleteDomain(ZaveHandle handle, const char* domainId);

/* A list of domains for the caller's own use; empty at load, never touched by the library. */
ZAVE_API std::vector<DomainInfo> g_listDomain;
#endif

#endif
