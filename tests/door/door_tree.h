// Door trees built by hand for the door tests, and a count of what a tree holds.
#pragma once

#include <list>
#include <string>

#include "zave/door.h"

namespace doortest {

// Gives `area` a sub-area list `depth` levels deep, `width` areas per level; every area gets
// one door with one relation. Back-pointers are set as the queries would set them.
inline void GrowAreas(DoorAreaInfo& area, int depth, int width) {
    DoorInfo& door = area.Doors.emplace_back();
    door.DoorID = area.DoorAreaID + "-door";
    door.DoorSys = area.DoorSys;
    door.DoorArea = &area;
    door.Relations.push_back({area.DoorAreaID + "-gu", "camera"});
    if (depth == 0) return;
    area.SubAreas = new std::list<DoorAreaInfo>();
    for (int i = 0; i < width; ++i) {
        DoorAreaInfo& sub = area.SubAreas->emplace_back();
        sub.DoorAreaID = area.DoorAreaID + "." + std::to_string(i);
        sub.DoorAreaName = "area " + sub.DoorAreaID;
        sub.DoorSys = area.DoorSys;
        sub.UpDoorArea = &area;
        GrowAreas(sub, depth - 1, width);
    }
}

// A system with servers, doors directly under it and `width` top-level areas, each with
// sub-areas `depth` levels deep.
inline void GrowSystem(DoorSysInfo& system, const std::string& id, int depth, int width) {
    system.DoorSysID = id;
    system.DoorSysName = "system " + id;
    for (int i = 0; i < 2; ++i) {
        DoorServerInfo& server = system.Servers.emplace_back();
        server.DoorServerID = id + "-server" + std::to_string(i);
        server.DoorSys = &system;
        DoorInfo& door = system.Doors.emplace_back();
        door.DoorID = id + "-door" + std::to_string(i);
        door.DoorSys = &system;
        door.Relations.push_back({"gu", "camera"});
    }
    for (int i = 0; i < width; ++i) {
        DoorAreaInfo& area = system.Areas.emplace_back();
        area.DoorAreaID = id + "-area" + std::to_string(i);
        area.DoorSys = &system;
        GrowAreas(area, depth, width);
    }
}

// The number of areas in the list and every level below it.
inline int CountAreas(const std::list<DoorAreaInfo>& areas) {
    int count = 0;
    for (const DoorAreaInfo& area : areas) {
        ++count;
        if (area.SubAreas != nullptr) count += CountAreas(*area.SubAreas);
    }
    return count;
}

// The area IDs of a tree in depth-first order, with each area's door IDs behind its own.
inline std::string Outline(const std::list<DoorAreaInfo>& areas) {
    std::string out;
    for (const DoorAreaInfo& area : areas) {
        out += area.DoorAreaID + "(";
        for (const DoorInfo& door : area.Doors) out += door.DoorID + ";";
        if (area.SubAreas != nullptr) out += Outline(*area.SubAreas);
        out += ")";
    }
    return out;
}

}  // namespace doortest
