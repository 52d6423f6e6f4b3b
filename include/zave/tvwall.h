/* TV walls and window layouts of the video wall.

   A TV wall is a set of monitors, each with its position and the GUID and name of its
   display; a window layout is one screen divided into windows, each with its position. One
   record, TvwallInfo, describes either: IsWndMode non-zero is a window layout, zero a TV wall.
   QN_ZAVE_GetTvwallID and QN_ZAVE_QuerOneAreaTvwallInfos take no record and select the kind
   by the first byte of their buffer instead: the value 1 (the number, not the character "1")
   is a window layout, any other value a TV wall.

   Both records are plain fixed records, shared with C callers. Every text is NUL-terminated
   inside its field; integers are signed 32-bit.

   In C++ the records live in namespace zave and are brought into the global namespace, so
   that the library's session object can name them without including this header.

   COM on the calling thread (zplat/com.h): QN_ZAVE_AddTvwallBase, QN_ZAVE_PropTvwallBase,
   QN_ZAVE_PropTvwallCont and QN_ZAVE_DeleteTvwall read their reply as XML, and
   QN_ZAVE_AddTvwallInfos builds its document, and need it; QN_ZAVE_GetTvwallID and
   QN_ZAVE_QuerOneTvwallInfos set it up themselves; the others do not need it. Each export's
   comment ends with its limits and its need of COM, in the terms of zave/common.h. */
#ifndef ZAVE_TVWALL_H
#define ZAVE_TVWALL_H

#include <stddef.h>

#include "zave/common.h"

/* How many entries the Entries array of a TvwallInfo holds. The library never reads or
   writes an entry beyond it: QN_ZAVE_AddTvwallInfos refuses an EntryCount above it, and
   QN_ZAVE_QuerOneTvwallInfos refuses a reply that counts more entries than this. */
#define ZAVE_TVWALL_MAX_ENTRIES 256

#ifdef __cplusplus
namespace zave {
#endif

/* One window of a layout or one monitor of a wall. */
typedef struct TvwallWnd {
    int32_t Index;
    int32_t Left;          /* left edge */
    int32_t Top;           /* top edge */
    int32_t Right;         /* right edge */
    int32_t Bottom;        /* bottom edge */
    char DisplayName[32];  /* monitors only: name of the display; read back, never sent */
    char DisplayGUID[32];  /* monitors only: GUID of the display; sent ("NULL" when empty) and read back */
} TvwallWnd;

/* One TV wall or one window layout. */
typedef struct TvwallInfo {
    char DomainID[32];  /* must not be empty for QN_ZAVE_AddTvwallBase; sent by the wall forms of the base add and change */
    char AreaID[32];    /* sent by the same wall forms */
    char ID[32];        /* the TVID of a wall or the WndModeID of a layout */
    char Name[32];      /* must not be empty for QN_ZAVE_AddTvwallBase and QN_ZAVE_PropTvwallBase */
    int32_t Reserved;   /* neither read nor written by the library */
    int32_t SplitX;
    int32_t SplitY;
    int32_t EntryCount; /* entries 0 to EntryCount - 1 are in use */
    int32_t IsWndMode;  /* non-zero: window layout; zero: TV wall */
    int32_t No;         /* the number of the layout or wall */
    int32_t MinLeft;    /* bounding box, written by QN_ZAVE_QuerOneTvwallInfos */
    int32_t MinTop;
    int32_t MaxRight;
    int32_t MaxBottom;
    TvwallWnd Entries[ZAVE_TVWALL_MAX_ENTRIES]; /* the windows of a layout or the monitors of a wall */
} TvwallInfo;

#ifdef __cplusplus
static_assert(sizeof(TvwallWnd) == 84, "TvwallWnd layout");
static_assert(offsetof(TvwallWnd, Left) == 4 && offsetof(TvwallWnd, Top) == 8 && offsetof(TvwallWnd, Right) == 12 &&
                  offsetof(TvwallWnd, Bottom) == 16 && offsetof(TvwallWnd, DisplayName) == 20 &&
                  offsetof(TvwallWnd, DisplayGUID) == 52,
              "TvwallWnd field offsets");
static_assert(offsetof(TvwallInfo, AreaID) == 32 && offsetof(TvwallInfo, ID) == 64 &&
                  offsetof(TvwallInfo, Name) == 96 && offsetof(TvwallInfo, Reserved) == 128 &&
                  offsetof(TvwallInfo, SplitX) == 132 && offsetof(TvwallInfo, SplitY) == 136 &&
                  offsetof(TvwallInfo, EntryCount) == 140 && offsetof(TvwallInfo, IsWndMode) == 144 &&
                  offsetof(TvwallInfo, No) == 148 && offsetof(TvwallInfo, MinLeft) == 152 &&
                  offsetof(TvwallInfo, MinTop) == 156 && offsetof(TvwallInfo, MaxRight) == 160 &&
                  offsetof(TvwallInfo, MaxBottom) == 164 && offsetof(TvwallInfo, Entries) == 168,
              "TvwallInfo field offsets");
static_assert(sizeof(TvwallInfo) == 168 + 84 * ZAVE_TVWALL_MAX_ENTRIES, "TvwallInfo layout");
}  // namespace zave

using zave::TvwallInfo;
using zave::TvwallWnd;
#else
_Static_assert(sizeof(TvwallWnd) == 84, "TvwallWnd layout");
_Static_assert(offsetof(TvwallInfo, Entries) == 168, "TvwallInfo layout");
#endif

/* Sends the name and number of a layout (first byte of `buffer` 1: "GetWndModeID", with Name
   and No only) or of a wall (any other byte: "TWConfig", with AreaID, DomainID, Name and No)
   and copies the ID that the server answers, with its NUL, into `buffer`, which must have room
   for 32 bytes. DomainID and Name must not be empty (AreaID is not tested). Returns 1 with the
   ID in the buffer, also when the reply's response element has no children (the buffer is
   then left as it was); 3 when the server's code is "3"; 0 otherwise, the buffer unchanged,
   also when the server answers the ID "NULL" or an ID of more than 31 characters.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: sets it up. */
ZAVE_API int32_t QN_ZAVE_GetTvwallID(ZaveHandle handle, const char* domainId, const char* areaId, const char* name,
                                     int32_t no, char* buffer);

/* Adds the base data (ID, number, name, split) of a layout or wall. DomainID and Name must
   not be empty. 1 on "0", 3 on "3", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_AddTvwallBase(ZaveHandle handle, const TvwallInfo* info);

/* Uploads the contents (the windows of a layout, the monitors of a wall, entries 0 to
   EntryCount - 1) as a document built by the library; no reply is read. An EntryCount above
   ZAVE_TVWALL_MAX_ENTRIES gives 0 with nothing sent, and so does a thread without COM (the
   document cannot be built). 1 when every byte was sent, else 0.
   Limits: no reply is read; send 10 s. COM: needed. */
ZAVE_API int32_t QN_ZAVE_AddTvwallInfos(ZaveHandle handle, const TvwallInfo* info);

/* Changes the base data. Name and ID must not be empty. 1 on "0", 3 on "3", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_PropTvwallBase(ZaveHandle handle, const TvwallInfo* info);

/* Requests a change of the contents (the ID alone is sent). An ID "" or "NULL" gives 0 with
   nothing sent. 1 on "0", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_PropTvwallCont(ZaveHandle handle, const TvwallInfo* info);

/* Lists the layouts (first byte of `buffer` 1) or walls (any other byte) of an area, or of the
   domain when areaId is "" or "NULL"; the reply body goes into `buffer`, NUL-terminated and
   followed by zero bytes, as many bytes in all as the whole reply (at most 409,600). Both IDs
   empty give 0 with nothing sent. 1 when a whole reply came, else 0.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QuerOneAreaTvwallInfos(ZaveHandle handle, const char* domainId, const char* areaId,
                                                char* buffer);

/* Reads one layout or wall (the kind by info->IsWndMode) into the record: EntryCount, SplitX,
   SplitY, the entries that the reply lists, and the bounding box (MinLeft, MinTop, MaxRight,
   MaxBottom) over entries 0 to EntryCount - 1. DomainID, AreaID, ID, Name, No and Reserved are
   not touched. An ID that is null or "NULL" gives 0 with nothing sent; a reply that counts
   more than ZAVE_TVWALL_MAX_ENTRIES entries gives 0 and leaves the record as it was. Returns 1,
   also when the reply's response element has no children (the record is then left as it was),
   else 0; a reply that breaks off leaves what was already read in the record.
   Limits: reply 409,600 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: sets it up. */
ZAVE_API int32_t QN_ZAVE_QuerOneTvwallInfos(ZaveHandle handle, const char* id, TvwallInfo* info);

/* Deletes one layout or wall (an empty ID is sent as it is). 1 on "0", else 0.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_DeleteTvwall(ZaveHandle handle, const TvwallInfo* info);

#endif
