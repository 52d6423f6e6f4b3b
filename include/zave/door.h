/* Door access control: the door records, the door tree they form, and the door queries.

   The records are built from the runtime's string and list objects, which cross the
   interface: the library appends records that it allocates to the caller's lists, clears
   the caller's lists and assigns to the caller's texts, so the library and the console must
   share one C++ runtime (the same string and list types, one heap). This header is C++ only.

   Ownership: the caller owns every record, list and tree. A list owns its elements; a
   DoorSysInfo owns its Servers, Areas and Doors and through them everything below; a
   DoorAreaInfo owns its Doors and the list that SubAreas points at; a DoorInfo owns its
   Relations. DoorSys, UpDoorArea and DoorArea are plain back-pointers that never own: they
   are valid only while the records they point at live and stay where they are.

   COM on the calling thread (zplat/com.h): every door query reads its reply as XML and needs
   it: QN_ZAVE_QueryDoorSysList, QN_ZAVE_QueryDoorServerList, QN_ZAVE_QuerySysADList,
   QN_ZAVE_QueryAreaADList, QN_ZAVE_QueryCardPersonList, QN_ZAVE_QueryCardList,
   QN_ZAVE_QueryDoorUserSecurity and QN_ZAVE_QueryDoorRelation need it. Each export's comment
   ends with its limits and its need of COM, in the terms of zave/common.h. */
#ifndef ZAVE_DOOR_H
#define ZAVE_DOOR_H

#include "zave/common.h"

#ifdef __cplusplus

#include <cstdint>
#include <list>
#include <string>
#include <utility>

struct DoorSysInfo;
struct DoorAreaInfo;

/* One door-camera relation: the GU related to a door. */
struct DoorRelationItem {
    std::string GUID;
    std::string GUName;
};

/* One door right of a user. */
struct DoorRightItem {
    std::string DoorID;
    std::string DoorName;
    int32_t DoorRight = 0;
};

/* One card holder. */
struct CardPerson {
    std::string NameID;
    std::string CardName;
    std::string PhotoID;
};

/* One access card and the NameID of its holder. */
struct CardInfo {
    std::string CardID;
    std::string NameID;
};

/* One door server of a system. */
struct DoorServerInfo {
    std::string DoorServerID;
    std::string DoorServerName;
    int32_t AccessMode = 0;
    std::string DoorServerAddr;
    int32_t Port = 0;
    int32_t DoorServerType = 0;
    int32_t SubType = 0;
    int32_t Baud = 0;
    int32_t Databit = 0;
    int32_t Stopbit = 0;
    int32_t Verify = 0;
    DoorSysInfo* DoorSys = nullptr; /* the system whose Servers hold this server; not owning */
};

/* One door. */
struct DoorInfo {
    std::string DoorID;
    std::string DoorName;
    int32_t DoorIndex = 0;
    std::list<DoorRelationItem> Relations;
    std::string DoorServerID;         /* the ID of the door's server, not a pointer */
    DoorSysInfo* DoorSys = nullptr;   /* the door's system; not owning */
    DoorAreaInfo* DoorArea = nullptr; /* the area whose Doors hold the door; null under the system */
};

/* One door area. Areas nest to any depth: SubAreas points at the list of the areas one level
   below, which this area owns, or is null when the area has no such list. Destroying an area
   destroys its whole subtree; a copy gets a list of its own (never shared); a move leaves the
   source without a list. */
struct DoorAreaInfo {
    std::string DoorAreaID;
    std::string DoorAreaName;
    std::list<DoorInfo> Doors;
    std::list<DoorAreaInfo>* SubAreas = nullptr;
    DoorSysInfo* DoorSys = nullptr;      /* the area's system; not owning */
    DoorAreaInfo* UpDoorArea = nullptr;  /* the area one level above; null at the top; not owning */

    DoorAreaInfo() = default;

    ~DoorAreaInfo() { delete SubAreas; }

    DoorAreaInfo(const DoorAreaInfo& other)
        : DoorAreaID(other.DoorAreaID),
          DoorAreaName(other.DoorAreaName),
          Doors(other.Doors),
          SubAreas(other.SubAreas != nullptr ? new std::list<DoorAreaInfo>(*other.SubAreas) : nullptr),
          DoorSys(other.DoorSys),
          UpDoorArea(other.UpDoorArea) {}

    DoorAreaInfo(DoorAreaInfo&& other) noexcept
        : DoorAreaID(std::move(other.DoorAreaID)),
          DoorAreaName(std::move(other.DoorAreaName)),
          Doors(std::move(other.Doors)),
          SubAreas(std::exchange(other.SubAreas, nullptr)),
          DoorSys(other.DoorSys),
          UpDoorArea(other.UpDoorArea) {}

    /* The whole source is copied before anything of this area changes, so assigning an area
       from one of its own sub-areas (at any depth) is as safe as assigning it to itself. */
    DoorAreaInfo& operator=(const DoorAreaInfo& other) {
        if (this != &other) {
            DoorAreaInfo copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    /* The old sub-area list is freed only after the source has been taken over, because the
       source may live inside that list. */
    DoorAreaInfo& operator=(DoorAreaInfo&& other) noexcept {
        if (this != &other) {
            std::list<DoorAreaInfo>* old = SubAreas;
            DoorAreaID = std::move(other.DoorAreaID);
            DoorAreaName = std::move(other.DoorAreaName);
            Doors = std::move(other.Doors);
            SubAreas = std::exchange(other.SubAreas, nullptr);
            DoorSys = other.DoorSys;
            UpDoorArea = other.UpDoorArea;
            delete old;
        }
        return *this;
    }
};

/* One door system: its doors in no area, its top-level areas and its servers. Destroying a
   system frees its whole tree. */
struct DoorSysInfo {
    std::string DoorSysID;
    std::string DoorSysName;
    std::string DoorSysPUID;
    int32_t SysMode = 0;
    int32_t HeartFreq = 0;
    std::list<DoorInfo> Doors;
    std::list<DoorAreaInfo> Areas;
    std::list<DoorServerInfo> Servers;
};

/* The door queries. Each clears its target first (so a failed query leaves it empty, or
   holding what was read before a failure while the reply was read), sends one request and
   appends one record per matching element of the reply, in document order, with the
   back-pointers set. Each returns 0 on success, else an OperationError value: ErrSendIncomplete,
   ErrNoReply (also for a reply of 61,440 bytes or more, which is read to its end and dropped),
   ErrXmlCreate (also when COM is not initialised on the calling thread: no door query
   initialises it), ErrXmlLoad, ErrServerCode (a code other than "0") or ErrException (an error
   while the reply was read, a number attribute that is not a 32-bit integer, a null handle,
   record, list or user, or a parameter text that would not fit its 1,024-byte buffer or holds
   CR or LF; nothing is sent then). */

/* Fills `systems` with the door systems, each with empty Doors, Areas and Servers.
   Limits: reply 61,439 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_QueryDoorSysList(ZaveHandle handle, std::list<DoorSysInfo>* systems);

/* Fills the Servers of `system` (DoorSys = system).
   Limits: reply 61,439 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_QueryDoorServerList(ZaveHandle handle, DoorSysInfo* system);

/* Fills the top-level Areas (DoorSys = system, no area above, no sub-area list) and the Doors
   of `system` (DoorSys = system, DoorArea null). Clearing Areas frees every level below them;
   Servers stay as they are.
   Limits: reply 61,439 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_QuerySysADList(ZaveHandle handle, DoorSysInfo* system);

/* Fills the sub-area list (created when SubAreas is null, else cleared and reused) and the
   Doors of `area`, one level deep; the new areas and doors get DoorSys = area->DoorSys and
   UpDoorArea / DoorArea = area. A successful reply without areas deletes the sub-area list
   and sets SubAreas to null.
   Limits: reply 61,439 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_QueryAreaADList(ZaveHandle handle, DoorAreaInfo* area);

/* Fills `persons` with the card holders.
   Limits: reply 61,439 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_QueryCardPersonList(ZaveHandle handle, std::list<CardPerson>* persons);

/* Fills `cards` with the cards.
   Limits: reply 61,439 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_QueryCardList(ZaveHandle handle, std::list<CardInfo>* cards);

/* Fills `rights` with the door rights of `user`.
   Limits: reply 61,439 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_QueryDoorUserSecurity(ZaveHandle handle, const char* user, std::list<DoorRightItem>* rights);

/* Fills the Relations of `door`.
   Limits: reply 61,439 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_QueryDoorRelation(ZaveHandle handle, DoorInfo* door);

#endif /* __cplusplus */

#endif
