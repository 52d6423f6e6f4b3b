/* Groups held as the runtime's strings, lists and vectors, their steps, and the run state of
   a tour or a group.

   A group (GroupEx) is a sequence of steps (GroupStepEx) for one TV wall. Each step has an
   interval and, for every monitor of the wall, the window layout that the monitor shows and
   the encoder that feeds each window of that layout (StepMonitor, StepWnd).

   These records hold std::string, std::vector and std::list, so they and the group exports
   are C++ only: the caller and the library must be built against the same runtime and share
   one heap. The library appends steps to the caller's list, resizes the window vectors of the
   caller's monitors and destroys the elements that it removes. Texts are narrow text in the
   ANSI code page; integers are signed 32-bit.

   The exports return 1 for success and 0 for failure, except where noted. A null handle gives
   the failure result (0; 2 for QN_ZAVE_QueryRunStatus).

   COM on the calling thread (zplat/com.h): QN_ZAVE_AMDGroup, QN_ZAVE_AMDGroupStep and
   QN_ZAVE_QueryRunStatus read their reply as XML (and QN_ZAVE_AMDGroupStep builds its answer)
   and need it; QN_ZAVE_QuerOneGroupInfos and QN_ZAVE_QuerGroupOneStep set it up themselves.
   Each export's comment ends with its limits and its need of COM, in the terms of
   zave/common.h.

   Limits: a parameter text holds at most 511 characters; the request and the whole reply
   (header and body) must each fit 1,024 bytes for QN_ZAVE_AMDGroup, QN_ZAVE_AMDGroupStep and
   QN_ZAVE_QueryRunStatus, and 40,960 bytes for the two queries. A longer parameter text, or a
   value holding CR or LF, is the failure result with nothing sent; a larger reply is read to
   its end, dropped, and is the failure result. The answer message of QN_ZAVE_AMDGroupStep
   (header and document) must fit 819,200 bytes; a larger one is not sent (0). */
#ifndef ZAVE_GROUP_STEPS_H
#define ZAVE_GROUP_STEPS_H

#include "zave/common.h"

#ifdef __cplusplus
#include <list>
#include <string>
#include <type_traits>
#include <vector>

/* The most windows that QN_ZAVE_QuerGroupOneStep sizes a monitor's Wnds to. A reply whose last
   Wnd of a monitor names a WndNo above it (or below 0) leaves that monitor's windows as they
   were. */
#define ZAVE_STEP_MAX_WNDS 4096

/* A 16-byte entry of a ReservedList: never read or filled by the library; copied as 16 plain
   bytes with its step or monitor. */
struct StepReservedEntry {
    unsigned char Bytes[16];
};
static_assert(sizeof(StepReservedEntry) == 16, "a reserved entry is 16 plain bytes");
static_assert(std::is_trivially_copyable_v<StepReservedEntry>, "a reserved entry is copied as plain bytes");

/* One window of a monitor's layout. */
struct StepWnd {
    std::string EncoderGUID; /* read from the attribute EncoderGUID, sent as EncGuid; empty leaves
                                the window out of the step document */
    std::string GUName;      /* read from the attribute GUName, never sent */
};

/* One monitor within a step. */
struct StepMonitor {
    std::string WndModeID;       /* the window layout shown; empty leaves the monitor out of the
                                    step document */
    std::vector<StepWnd> Wnds;   /* entry j for window number j+1 */
    int32_t Excluded = 0;        /* non-zero leaves the monitor out of the step document */
    int32_t ReservedC = 0;       /* not read by the library */
    std::vector<StepReservedEntry> ReservedList;
};

/* One step of a group. */
struct GroupStepEx {
    int32_t StepID = 0;                 /* the server's ID; 0 while the step is not created */
    int32_t Inter = 0;                  /* the step's interval, in the server's unit */
    std::vector<StepMonitor> Monitors;  /* entry k for monitor number k+1 */
    std::vector<StepReservedEntry> ReservedList; /* empty in the steps that the library creates */
};

/* One group. */
struct GroupEx {
    std::string DomainID;  /* sent by the add */
    std::string AreaID;    /* sent by the add */
    std::string GroupID;   /* the server's ID; empty while the group is not created */
    std::string GroupName;
    int32_t GroupNo = 0;
    std::string TVID;      /* the TV wall that the group runs on */
    unsigned char ReservedA[16] = {}; /* neither read nor written by the library */
    int32_t MonitorCount = 0; /* the monitors of the wall: QN_ZAVE_AMDGroupStep sends the first
                                 MonitorCount entries of a step's Monitors */
    unsigned char ReservedB[8] = {};  /* neither read nor written by the library */
    std::list<GroupStepEx> Steps;     /* rebuilt by QN_ZAVE_QuerOneGroupInfos */
};

/* Adds, modifies or deletes the basic data of a group (GET, Seq 20001):
   - GroupID empty: "AddGroupBasicInfo" with
     AreaID=..&DomainID=..&GroupName=..&GroupNo=..&TVID=..&MonitorCount=.. (the flag is not
     looked at);
   - GroupID set, deleteFlag 0: "ModifyGroupBasicInfo" with
     GroupID=..&GroupName=..&GroupNo=..&TVID=..&MonitorCount=..;
   - GroupID set, deleteFlag not 0: "GroupConfigDelete" with GroupID=...
   Code "0" is 1, "3" is 3, any other code (the empty one included) 0. On "0", when the reply
   holds a "parameters" element, the attribute GroupID of its direct child GroupID becomes the
   group's GroupID (a missing attribute gives an empty GroupID; no such child is 0). A request
   that went out whole and got no reply at all is 1, with GroupID unchanged. A null group is 0
   with nothing sent.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_AMDGroup(ZaveHandle handle, GroupEx* group, int32_t deleteFlag);

/* Adds, modifies or deletes one step of a group (GET, Seq 20002):
   - StepID 0: "ModfiyGroupDetailedInfo" with GroupID=.. (the flag is not looked at);
   - StepID set, deleteFlag 0: "ModfiyGroupDetailedInfo" with GroupID=..&StepID=..;
   - StepID set, deleteFlag not 0: "DeleteStepInfo" with GroupID=..&StepID=...
   Only code "0" goes on. When the reply holds a "parameters" element, the attribute StepID of
   its direct child StepID, read as a decimal number, becomes the step's StepID. With the flag
   set the result is then 1. Otherwise the server's own request is awaited (none: 0, nothing
   answered) and answered with the "GroupModifyQuery" document (response form, Seq 20002):
   GroupID, StepID, Inter, then a MonitorList with a Monitor (No, WndModeID) for each of the
   first MonitorCount monitors that has a layout, is not excluded and has at least one window
   with an encoder, holding a Wnd (NO, EncGuid) for each such window; 1 when it went out whole.
   A null group or step is 0 with nothing sent, and so, when the flag is 0, is a MonitorCount
   below 0 or above the number of the step's Monitors.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line, the server's
   message 10 s per wait and 5 s per header line, the answer's send 10 s. COM: needed. */
ZAVE_API int32_t QN_ZAVE_AMDGroupStep(ZaveHandle handle, const GroupEx* group, GroupStepEx* step, int32_t deleteFlag);

/* Rebuilds the group's Steps from "QueryGroupConfig" (GroupID=..): one step per "Step" element
   of the reply, in document order, with its StepID and Inter attributes (missing: 0) and no
   monitors. The code is read as a decimal number: whatever reads as 0 (also "" or "OK") is
   success; any other number, or a reply without a "response" element, is 0 with Steps left as
   it was. A null group is 0 with nothing sent.
   Limits: reply 40,960 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: sets it up. */
ZAVE_API int32_t QN_ZAVE_QuerOneGroupInfos(ZaveHandle handle, GroupEx* group);

/* Fills in the monitors and windows of one step from "QueryGroupStepInfo" (StepID=..). Size
   the step's Monitors first (normally to the group's MonitorCount): Monitors itself is never
   resized. For each "Monitor" element, MonitorNo m names Monitors entry m-1, which takes the
   WndModeID attribute; when the element has direct Wnd children, the entry's Wnds is resized
   to the WndNo of the last of them, and each child fills Wnds entry WndNo-1 with its
   EncoderGUID and GUName. A MonitorNo outside 1 .. Monitors.size() is skipped, and so is a
   WndNo outside 1 .. Wnds.size(). The code is read as in QN_ZAVE_QuerOneGroupInfos. A null
   step is 0 with nothing sent.
   Limits: reply 40,960 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: sets it up. */
ZAVE_API int32_t QN_ZAVE_QuerGroupOneStep(ZaveHandle handle, GroupStepEx* step);

#endif /* __cplusplus */

/* The run state of a tour (type 1, "TWQueryTourState", TourID=..) or a group (type 2,
   "TWQueryGroupState", GroupID=..): the reply's code read as a decimal number, 1 or 0 (a code
   that is empty or not a number reads as 0); any other number, and every failure, is 2. A
   null ID or another type is 2 with nothing sent.
   Limits: reply 1,024 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: needed. */
ZAVE_API int32_t QN_ZAVE_QueryRunStatus(ZaveHandle handle, int32_t type, const char* id);

#endif
