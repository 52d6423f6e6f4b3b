/* Front-end devices (PUs) and their camera channels (GUs).

   PuidInfo and GuidInfo are plain fixed records, shared with C callers. Every text is
   NUL-terminated inside its field (narrow text in the ANSI code page); integers are signed
   32-bit. The library never reads a caller's field past its width, and a text that the lists
   copy from a reply is cut to the field's width, NUL included.

   Texts that go out are sent as they are, without escaping: "&", "=" and blanks in a value
   add separators of their own; a GET value with CR or LF is refused. A null handle, record,
   text that goes out, array, count or output buffer gives the failure result (0, or -1 for
   QN_ZAVE_ModifyPUArea) with nothing sent; a null areaId of the lists counts as empty, and
   `num` of the GU add and edit may be null.
   Every request carries the sequence number 20001.

   COM on the calling thread (zplat/com.h): QN_ZAVE_ModifyPUArea, QN_ZAVE_AddGuidInfo,
   QN_ZAVE_DeleGuidInfo and QN_ZAVE_PropGuidInfo read their reply as XML and need it;
   QN_ZAVE_QuerPuidInfo and QN_ZAVE_QuerGuidInfo set it up themselves; the others do not need
   it. Each export's comment ends with its limits and its need of COM, in the terms of
   zave/common.h. */
#ifndef ZAVE_DEVICES_H
#define ZAVE_DEVICES_H

#include <stddef.h>

#include "zave/common.h"
#include "zave/domains.h"

/* The most records that QN_ZAVE_QuerPuidInfo and QN_ZAVE_QuerGuidInfo ever write into the
   caller's array. A PU record takes at least 164 bytes of the 819,200-byte PU reply, a GU
   record at least 95 bytes of the 409,600-byte GU reply, so no reply that fits its buffer can
   list more records than these; a reply whose list holds more entries fails the query
   without touching the array or the count. An array of this many records always suffices;
   a smaller one must have room for every record that the server may answer with. */
#define ZAVE_PU_LIST_MAX 5000
#define ZAVE_GU_LIST_MAX 4400

/* One PU. The list query fills every field but Reserved1, DeviceTypeNum and Position (zero
   there) and writes "NULL" into Reserved2. */
typedef struct PuidInfo {
    char PUName[32];
    char PUID[64];
    int32_t Active;
    char Reserved1[32];    /* neither read nor sent; zero in the records that the list fills */
    char DomainID[64];
    char AreaID[32];       /* the add leaves it out when empty or "NULL"; the list reads "0" for those */
    char Reserved2[32];    /* neither read nor sent; "NULL" in the records that the list fills */
    char MduID[96];        /* the add leaves it out when empty or "NULL"; the list reads attribute MDUID */
    int32_t HeartFreq;
    int32_t DeviceTypeNum; /* the device type that the edit sends */
    char Description[1024];/* the add leaves it out when empty or "NULL" */
    int32_t IsStart;
    int32_t Mode;
    char TelpNum[12];
    char NoteContent[256];
    int32_t IsSaveGpsLog;
    int32_t GPSInter;
    char Position[512];    /* sent by the add; empty in the records that the list fills */
    char DeviceType[32];   /* the device type that the add sends and the list reads */
    char MulticastIP[32];
} PuidInfo;

/* One GU, the camera channel of a PU. */
typedef struct GuidInfo {
    char GUName[32];
    char GUID[32];
    int32_t GUType;
    char PUID[32];
    char DomainID[32];
    char WndModeID[32];
    char Description[1024];
    char AlarmText[512];
    char MSUID0[64];
    char MSUID1[64];
    char MSUID2[64];
    char Reserve2[32];
} GuidInfo;

#ifdef __cplusplus
static_assert(sizeof(PuidInfo) == 2248, "PuidInfo layout");
static_assert(offsetof(PuidInfo, PUID) == 32 && offsetof(PuidInfo, Active) == 96 &&
                  offsetof(PuidInfo, Reserved1) == 100 && offsetof(PuidInfo, DomainID) == 132 &&
                  offsetof(PuidInfo, AreaID) == 196 && offsetof(PuidInfo, Reserved2) == 228 &&
                  offsetof(PuidInfo, MduID) == 260 && offsetof(PuidInfo, HeartFreq) == 356 &&
                  offsetof(PuidInfo, DeviceTypeNum) == 360 && offsetof(PuidInfo, Description) == 364 &&
                  offsetof(PuidInfo, IsStart) == 1388 && offsetof(PuidInfo, Mode) == 1392 &&
                  offsetof(PuidInfo, TelpNum) == 1396 && offsetof(PuidInfo, NoteContent) == 1408 &&
                  offsetof(PuidInfo, IsSaveGpsLog) == 1664 && offsetof(PuidInfo, GPSInter) == 1668 &&
                  offsetof(PuidInfo, Position) == 1672 && offsetof(PuidInfo, DeviceType) == 2184 &&
                  offsetof(PuidInfo, MulticastIP) == 2216,
              "PuidInfo field offsets");
static_assert(sizeof(GuidInfo) == 1924, "GuidInfo layout");
static_assert(offsetof(GuidInfo, GUID) == 32 && offsetof(GuidInfo, GUType) == 64 && offsetof(GuidInfo, PUID) == 68 &&
                  offsetof(GuidInfo, DomainID) == 100 && offsetof(GuidInfo, WndModeID) == 132 &&
                  offsetof(GuidInfo, Description) == 164 && offsetof(GuidInfo, AlarmText) == 1188 &&
                  offsetof(GuidInfo, MSUID0) == 1700 && offsetof(GuidInfo, MSUID1) == 1764 &&
                  offsetof(GuidInfo, MSUID2) == 1828 && offsetof(GuidInfo, Reserve2) == 1892,
              "GuidInfo field offsets");
#else
_Static_assert(sizeof(PuidInfo) == 2248, "PuidInfo layout");
_Static_assert(sizeof(GuidInfo) == 1924, "GuidInfo layout");
#endif

/* ---- PUs ---------------------------------------------------------------------------- */

/* Adds a PU ("AddPU", POST). AreaID, MduID and Description are left out, key and all, when
   empty or "NULL". The reply body goes to `out`, NUL-terminated and followed by zero bytes,
   as many bytes in all as the whole reply (at most 4,096). 1 when a whole reply came, else 0;
   the server's verdict is in the body.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_AddPuidInfo(ZaveHandle handle, const PuidInfo* info, char* out);

/* Deletes a PU ("DeletePU", GET); the reply body goes to `out` (at most 1,024 bytes). The
   parameter text may take at most 511 bytes. 1 when a whole reply came, else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_DelePuidInfo(ZaveHandle handle, const char* puid, const char* domainId, char* out);

/* Changes a PU ("EditPU", POST): AreaID, MduID and Description are always sent, and the
   device type as the number DeviceTypeNum. The reply body goes to `out` (at most 4,096
   bytes). 1 when a whole reply came, else 0.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_PropPuidInfo(ZaveHandle handle, const PuidInfo* info, char* out);

/* Lists the PUs of an area, or of the domain when areaId is null, empty or "NULL"
   ("QueryPU", GET, with "&sign=1" for a non-zero sign, else "&sign=0"). Initialises COM on
   the calling thread. The records go to list[0], list[1], ... (at most ZAVE_PU_LIST_MAX) and
   their number to *count; returns 1, else 0 with *count not written. A record that fails to
   read (a missing required attribute) ends the query with 0; the records before it stay in
   the array. The reply must fit 819,200 bytes.
   Limits: reply 819,200 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: sets it up. */
ZAVE_API int32_t QN_ZAVE_QuerPuidInfo(ZaveHandle handle, const char* domainId, const char* areaId, PuidInfo* list,
                                      int32_t sign, int32_t* count);

/* Does nothing but the drain; returns 1.
   Limits: nothing is sent. COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerNextPuidInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                          int32_t unused4);

/* Moves a PU into the area of `area` ("ModfiyPUAreaID", POST): PUID and DomainID of the PU
   and the area's AreaID, sent as "NULL" when it is "0" or empty. Neither record is changed.
   0 when the server's code is "0", else -1.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_ModifyPUArea(ZaveHandle handle, const PuidInfo* info, const AreaInfo* area);

/* ---- GUs ---------------------------------------------------------------------------- */

/* Adds a GU ("AddTask", POST). 1 on the code "0", 3 on "3", 7 on "7", 8 on "8" (with the
   decimal value of the reply's first Num element stored through `num`, when `num` is not
   null; a reply without Num gives 0), else 0. `num` is written only after the code "8".
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_AddGuidInfo(ZaveHandle handle, const GuidInfo* info, int32_t* num);

/* Deletes a GU ("DeleteTask", GET). 1 on the code "0", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_DeleGuidInfo(ZaveHandle handle, const char* guid, const char* domainId);

/* Changes a GU ("EditTask", POST); results and `num` as for QN_ZAVE_AddGuidInfo.
   Limits: reply 4,096 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_PropGuidInfo(ZaveHandle handle, const GuidInfo* info, int32_t* num);

/* Lists the GUs of an area, or of the domain when areaId is null, empty or "NULL"
   ("QueryTask", GET, with "&sign=1" or "&sign=0"). Initialises COM on the calling thread.
   The records go to list[0], list[1], ... (at most ZAVE_GU_LIST_MAX) and their number to
   *count; returns 1, also when the reply's response element has no children (*count is then
   not written), else 0 with *count not written. A record that fails to read ends the query
   with 0; the records before it stay in the array. The reply must fit 409,600 bytes.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: sets it up. */
ZAVE_API int32_t QN_ZAVE_QuerGuidInfo(ZaveHandle handle, const char* domainId, const char* areaId, GuidInfo* list,
                                      int32_t sign, int32_t* count);

/* Does nothing but the drain; returns 1.
   Limits: nothing is sent. COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerNextGuidInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                          int32_t unused4, int32_t unused5);

#endif
