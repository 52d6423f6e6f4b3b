/* MSUs (storage servers) and MDUs (distribution servers) of a domain, and the routes of both.

   MsuInfo and MduInfo are plain fixed records, shared with C callers: NUL-terminated narrow
   text in the ANSI code page and signed 32-bit integers, with nothing between the fields.
   Texts read from a record stop at the field's width; texts written into one are cut to 31
   characters and NUL-terminated.

   COM on the calling thread (zplat/com.h): QN_ZAVE_DeleMsuInfo, QN_ZAVE_PropMsuInfo,
   QN_ZAVE_DeleMduInfo, QN_ZAVE_PropMduInfo, QN_ZAVE_AddRouteInfo, QN_ZAVE_PropRouteInfo and
   QN_ZAVE_DeleRouteInfo read their reply as XML and need it; QN_ZAVE_QuerMsuInfo and
   QN_ZAVE_QuerMduInfo set it up themselves; the others do not need it. Each export's comment
   ends with its limits and its need of COM, in the terms of zave/common.h. */
#ifndef ZAVE_SERVERS_H
#define ZAVE_SERVERS_H

#include <stddef.h>

#include "zave/common.h"

/* One MSU. */
typedef struct MsuInfo {
    char Name[32];
    char MSUID[32];
    char DomainID[32];
    int32_t BasePort;
    int32_t HeartFreq;
    int32_t MSULimit;
    int32_t VodLimit;
    int32_t IsSaveRunState;
    int32_t Inter;
} MsuInfo;

/* One MDU. */
typedef struct MduInfo {
    char Name[32];
    char MDUID[32];
    char DomainID[32];
    int32_t BasePort;
    int32_t HeartFreq;
    int32_t ClientNum;
    int32_t CameraNum;
    int32_t IsSaveRunState;
    int32_t Inter;
} MduInfo;

/* The most records a list operation writes into the caller's array: an array of this many
   records always has room. A reply that lists more servers fails the operation with nothing
   written. */
#define ZAVE_SERVER_LIST_MAX 1024

/* Which kind of media server a route belongs to. */
typedef int32_t RouteKind;
#define ZAVE_ROUTE_MDU 1
#define ZAVE_ROUTE_MSU 2

#ifdef __cplusplus
static_assert(sizeof(MsuInfo) == 120, "MsuInfo layout");
static_assert(offsetof(MsuInfo, MSUID) == 32 && offsetof(MsuInfo, DomainID) == 64 &&
                  offsetof(MsuInfo, BasePort) == 96 && offsetof(MsuInfo, HeartFreq) == 100 &&
                  offsetof(MsuInfo, MSULimit) == 104 && offsetof(MsuInfo, VodLimit) == 108 &&
                  offsetof(MsuInfo, IsSaveRunState) == 112 && offsetof(MsuInfo, Inter) == 116,
              "MsuInfo field offsets");
static_assert(sizeof(MduInfo) == 120, "MduInfo layout");
static_assert(offsetof(MduInfo, MDUID) == 32 && offsetof(MduInfo, DomainID) == 64 &&
                  offsetof(MduInfo, BasePort) == 96 && offsetof(MduInfo, HeartFreq) == 100 &&
                  offsetof(MduInfo, ClientNum) == 104 && offsetof(MduInfo, CameraNum) == 108 &&
                  offsetof(MduInfo, IsSaveRunState) == 112 && offsetof(MduInfo, Inter) == 116,
              "MduInfo field offsets");
#else
_Static_assert(sizeof(MsuInfo) == 120, "MsuInfo layout");
_Static_assert(sizeof(MduInfo) == 120, "MduInfo layout");
#endif

/* ---- MSUs ------------------------------------------------------------------------------ */

/* Adds an MSU (POST "AddMSU"). 1 once a whole reply came, whatever it says; else 0. A null
   record gives 0 with nothing sent.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_AddMsuInfo(ZaveHandle handle, const MsuInfo* info);

/* Deletes an MSU by its ID, "NULL" sent as it is. 1 on "0", else 0. A null ID gives 0 with
   nothing sent.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_DeleMsuInfo(ZaveHandle handle, const char* msuId);

/* Modifies an MSU. 1 on "0", 3 on "3"; on "8" the text of the reply's first Num element is
   stored as a number through `num` and the result is 8 (0, with `num` untouched, when there is
   no Num element); else 0. `num` is written in that case only. A null record or num gives 0
   with nothing sent.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_PropMsuInfo(ZaveHandle handle, const MsuInfo* info, int32_t* num);

/* Lists the MSUs of a domain into `out` (consecutive records, at most ZAVE_SERVER_LIST_MAX)
   and stores the number of records filled through `count`. A domain ID that is null, empty or
   "NULL", or a null out or count, gives 0 with nothing sent. Initialises COM on the calling
   thread after the reply came. 1 on success, also for a response without children (count then
   untouched); else 0, with the records already filled left in `out` and `count` holding the
   value last stored. An MSU element that lacks a field's child takes the text that an earlier
   MSU element of the same reply gave it. The two 32-bit arguments are ignored.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: sets it up. */
ZAVE_API int32_t QN_ZAVE_QuerMsuInfo(ZaveHandle handle, const char* domainId, int32_t unused1, MsuInfo* out,
                                     int32_t unused2, int32_t* count);

/* Does nothing but the drain; returns 1.
   Limits: nothing is sent. COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerNextMsuInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                         int32_t unused4);

/* ---- MDUs ------------------------------------------------------------------------------ */

/* Adds an MDU (POST "AddMDU"). 1 once a whole reply came, whatever it says; else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_AddMduInfo(ZaveHandle handle, const MduInfo* info);

/* Deletes an MDU by its ID; the ID "NULL" goes out as an empty value. 1 on "0", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_DeleMduInfo(ZaveHandle handle, const char* mduId);

/* Modifies an MDU. 1 on "0", 3 on "3"; on "7" the reply's first Num element is stored through
   `num` and the result is 7; else 0. Otherwise as QN_ZAVE_PropMsuInfo.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_PropMduInfo(ZaveHandle handle, const MduInfo* info, int32_t* num);

/* Lists the MDUs of a domain, as QN_ZAVE_QuerMsuInfo. The first six children of an MDU element
   give MDUID, BasePort, Name, (unused), DomainID and HeartFreq by position; an MDU element with
   fewer than six children fails the operation.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: sets it up. */
ZAVE_API int32_t QN_ZAVE_QuerMduInfo(ZaveHandle handle, const char* domainId, int32_t unused1, MduInfo* out,
                                     int32_t unused2, int32_t* count);

/* Does nothing but the drain; returns 1.
   Limits: nothing is sent. COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerNextMduInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                         int32_t unused4);

/* ---- Routes ---------------------------------------------------------------------------- */

/* Adds the route of an MDU (kind 1) or MSU (kind 2): its ID, its own address and the CMU
   address. A null or empty text, or any other kind, gives 0 with nothing sent. 1 on "0", 3 on
   "3", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_AddRouteInfo(ZaveHandle handle, RouteKind kind, const char* id, const char* ip,
                                      const char* cmuIp);

/* Modifies a route, as QN_ZAVE_AddRouteInfo.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_PropRouteInfo(ZaveHandle handle, RouteKind kind, const char* id, const char* ip,
                                       const char* cmuIp);

/* Deletes a route; the same guards. 1 on "0", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_DeleRouteInfo(ZaveHandle handle, RouteKind kind, const char* id, const char* ip,
                                       const char* cmuIp);

/* Queries the route of a server; the reply body goes into `out`, NUL-terminated and followed by
   zero bytes, as many bytes in all as the whole reply (at most 12,288: `out` must have room for
   that many). A null or empty ID, a null out or any other kind gives 0 with nothing sent. 1
   when a whole reply came, whatever it says; else 0 with `out` untouched.
   Limits: reply 12,288 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerRouteInfo(ZaveHandle handle, RouteKind kind, const char* id, char* out);

#endif
