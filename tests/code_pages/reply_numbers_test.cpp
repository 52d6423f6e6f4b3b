// The numbers and keywords that the operations read out of a reply mean the same in every
// narrow code page: a UTF-8 one, GBK, and ISO-2022-KR, a stateful code set whose converted
// texts begin with escape bytes (so that parsing the narrow text would read every number as
// 0 and never see "NULL"). Each row runs one export against the scripted server and shows
// what it read; the rows hold only numbers, results and fields that a keyword decides, all
// of which must come out the same in the three code pages.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/session_fixture.h"
#include "support/wire.h"
#include "zave/devices.h"
#include "zave/domains.h"
#include "zave/group_steps.h"
#include "zave/servers.h"
#include "zave/tours_groups.h"
#include "zave/tvwall.h"

namespace {

using ztest::LoopbackSession;
using ztest::ScopedLocale;
using ztest::Text;

std::string N(int32_t value) { return std::to_string(value); }

// The list envelope of the PU and GU queries: the code on the first child, the records inside
// the first child of the second.
std::string ListReply(const std::string& records) {
    return "<response><result code=\"0\">ok</result><parameters><List>" + records + "</List></parameters></response>";
}

// The list envelope of the MSU and MDU queries: the records are the second child's children.
std::string ServerListReply(const std::string& records) {
    return "<response><result code=\"0\">ok</result><List>" + records + "</List></response>";
}

// The texts that a keyword test decides are copies of literals, the same bytes in every code
// page; any other text is shown only by whether it was copied.
std::string Copied(const char* field) { return *field == '\0' ? "-" : "+"; }

std::string PuRecord(const std::string& heartFreq, const std::string& mode, const std::string& areaId,
                     const std::string& description) {
    return "<PU PUID=\"p1\" PUName=\"n\" Active=\" 1\" DomainID=\"d\" AreaID=\"" + areaId +
           "\" MDUID=\"NULL\" HeartFreq=\"" + heartFreq + "\" IsStart=\"+1\" Mode=\"" + mode +
           "\" TelpNum=\"\" NoteContent=\"x\" IsSaveGpsLog=\"1\" GPSInter=\"60s\" Description=\"" + description +
           "\" MulticastIP=\"NULL\" DeviceType=\"7\"/>";
}

std::string ShowPu(const PuidInfo& pu) {
    return N(pu.Active) + "," + N(pu.HeartFreq) + "," + N(pu.IsStart) + "," + N(pu.Mode) + "," + N(pu.IsSaveGpsLog) +
           "," + N(pu.GPSInter) + " area=" + Text(pu.AreaID) + " mdu=" + Text(pu.MduID) + " tel=" + Text(pu.TelpNum) +
           " mip=" + Text(pu.MulticastIP) + " desc=" + Copied(pu.Description) + " id=" + Copied(pu.PUID);
}

std::string GuRecord(const std::string& guType, const std::string& wndModeId, const std::string& description) {
    return "<GU GUID=\"g1\" GUName=\"n\" GUType=\"" + guType + "\" PUID=\"p\" WndModeID=\"" + wndModeId +
           "\" Description=\"" + description + "\" MSUID0=\"NULL\" MSUID1=\"\" MSUID2=\"m\" Reserve2=\"NULL\"/>";
}

std::string ShowGu(const GuidInfo& gu) {
    return N(gu.GUType) + " wnd=" + Text(gu.WndModeID) + " desc=" + Copied(gu.Description) + " msu=" + Text(gu.MSUID0) +
           "," + Text(gu.MSUID1) + "," + Copied(gu.MSUID2) + " dom=" + Text(gu.DomainID);
}

std::string ShowMsu(const MsuInfo& m) {
    return N(m.BasePort) + "," + N(m.HeartFreq) + "," + N(m.MSULimit) + "," + N(m.VodLimit) + "," +
           N(m.IsSaveRunState) + "," + N(m.Inter) + " name=" + Copied(m.Name) + " dom=" + Text(m.DomainID);
}

std::string ShowMdu(const MduInfo& m) {
    return N(m.BasePort) + "," + N(m.HeartFreq) + "," + N(m.ClientNum) + "," + N(m.CameraNum) + "," +
           N(m.IsSaveRunState) + "," + N(m.Inter) + " name=" + Copied(m.Name) + " dom=" + Text(m.DomainID);
}

std::string Monitor(const std::string& index, const std::string& edges, const std::string& guid) {
    return "<Monitor><Index>" + index + "</Index>" + edges + "<DisplayGUID>" + guid +
           "</DisplayGUID><DisplayName>dn</DisplayName></Monitor>";
}

using Run = std::function<std::string(ZaveHandle)>;

// The list queries of the rows.
int32_t PuidQuery(ZaveHandle h, PuidInfo* list, int32_t* count) {
    return QN_ZAVE_QuerPuidInfo(h, "d1", "a1", list, 0, count);
}
int32_t GuidQuery(ZaveHandle h, GuidInfo* list, int32_t* count) {
    return QN_ZAVE_QuerGuidInfo(h, "d1", "a1", list, 0, count);
}
int32_t MsuQuery(ZaveHandle h, MsuInfo* list, int32_t* count) {
    return QN_ZAVE_QuerMsuInfo(h, "d1", 0, list, 0, count);
}
int32_t MduQuery(ZaveHandle h, MduInfo* list, int32_t* count) {
    return QN_ZAVE_QuerMduInfo(h, "d1", 0, list, 0, count);
}

// A list query into an array of four records: its result and each record written, shown.
template <class Record, class Query, class Show>
Run Listed(Query query, Show show) {
    return [query, show](ZaveHandle h) {
        std::vector<Record> list(4);
        int32_t count = -1;
        std::string shown = N(query(h, list.data(), &count));
        for (int32_t i = 0; i < count; ++i) shown += " [" + show(list[i]) + "]";
        return shown;
    };
}

// A change that reads the reply's Num back: its result and the number stored.
template <class Record>
Run WithNum(int32_t (*change)(ZaveHandle, const Record*, int32_t*)) {
    return [change](ZaveHandle h) {
        Record record;
        std::memset(&record, 0, sizeof record);
        int32_t num = -1;
        const int32_t result = change(h, &record, &num);
        return N(result) + " " + N(num);
    };
}

// GetTvwallID into a buffer whose first byte chooses the kind (1: layout): its result, and
// whether the buffer kept its bytes.
Run TvwallId(char kind) {
    return [kind](ZaveHandle h) {
        char buffer[40] = {kind};
        const int32_t result = QN_ZAVE_GetTvwallID(h, "d1", "a1", "n1", 3, buffer);
        return N(result) + (buffer[0] == kind && buffer[1] == 0 ? "-" : "+");
    };
}

struct Row {
    const char* name;
    std::string reply;
    // Runs the export and shows its result and what it read.
    Run run;
    std::string read;
};

std::vector<Row> Rows() {
    std::vector<Row> rows;

    // ---- Groups and their steps: attributes.
    rows.push_back({"group steps: StepID and Inter",
                    "<response><result code=\"0\"/><Step StepID=\"12\" Inter=\" -5\"/>"
                    "<Step StepID=\"+7\" Inter=\"99999999999\"/><Step StepID=\"x\"/></response>",
                    [](ZaveHandle h) {
                        GroupEx group;
                        group.GroupID = "g1";
                        std::string shown = N(QN_ZAVE_QuerOneGroupInfos(h, &group));
                        for (const GroupStepEx& step : group.Steps) shown += " " + N(step.StepID) + "/" + N(step.Inter);
                        return shown;
                    },
                    "1 12/-5 7/2147483647 0/0"});
    rows.push_back({"group step: monitor and window numbers",
                    "<response><result code=\"0\"/><Monitor MonitorNo=\" 2\" WndModeID=\"w\">"
                    "<Wnd WndNo=\"1\" EncoderGUID=\"e1\" GUName=\"g\"/><Wnd WndNo=\"3\" EncoderGUID=\"e3\"/>"
                    "</Monitor></response>",
                    [](ZaveHandle h) {
                        GroupStepEx step;
                        step.StepID = 5;
                        step.Monitors.resize(2);
                        std::string shown = N(QN_ZAVE_QuerGroupOneStep(h, &step));
                        for (const StepMonitor& m : step.Monitors) {
                            shown += " " + N(static_cast<int32_t>(m.Wnds.size()));
                            for (const StepWnd& w : m.Wnds) shown += w.EncoderGUID.empty() ? "-" : "+";
                        }
                        return shown;
                    },
                    "1 0 3+-+"});
    rows.push_back({"group step delete: the StepID handed back",
                    "<response><result code=\"0\"/><parameters><StepID StepID=\"44\"/></parameters></response>",
                    [](ZaveHandle h) {
                        GroupEx group;
                        group.GroupID = "g1";
                        GroupStepEx step;
                        step.StepID = 9;
                        const int32_t result = QN_ZAVE_AMDGroupStep(h, &group, &step, 1);
                        return N(result) + " " + N(step.StepID);
                    },
                    "1 44"});

    // ---- Tours: element texts (trimmed) and step attributes, and a step whose encoder is "NULL".
    rows.push_back({"tour: TourNo, Steps, AutoJump and the steps' Inter",
                    "<response><result code=\"0\"/><TourID>q</TourID><TourNo> 3 </TourNo><Steps>3</Steps>"
                    "<AutoJump>1</AutoJump><StepList>"
                    "<step Inter=\"5\" EncoderGUID=\"e1\" EncoderName=\"n1\"/>"
                    "<step Inter=\"-2\" EncoderGUID=\"NULL\"/>"
                    "<step Inter=\"+9\" EncoderGUID=\"e3\" DomainID=\"d\" EncoderName=\"n3\"/>"
                    "</StepList></response>",
                    [](ZaveHandle h) {
                        TourInfo tour;
                        std::memset(&tour, 0, sizeof tour);
                        std::string shown = N(QN_ZAVE_QuerOneTourInfos(h, "t1", &tour));
                        shown += " no=" + N(tour.TourNo) + " steps=" + N(tour.Steps) + " jump=" + N(tour.AutoJump);
                        for (int i = 0; i < 3; ++i)
                            shown += " " + N(tour.Step[i].Inter) + Copied(tour.Step[i].EncoderGUID);
                        return shown;
                    },
                    "1 no=3 steps=2 jump=1 5+ 9+ 0-"});

    // ---- Domains.
    rows.push_back({"domain list: IsSaveRunState and Inter",
                    "<response><result code=\"0\"/><List>"
                    "<DomainInfo DomainID=\"d1\" DomainName=\"n\" DomainIP=\"i\" BasePort=\"5060\" DomainType=\"0\" "
                    "User=\"u\" Password=\"p\" IsSaveRunState=\"1\" Inter=\"30\"/>"
                    "<DomainInfo DomainID=\"d2\" DomainName=\"n\" DomainIP=\"i\" BasePort=\"5060\" DomainType=\"0\" "
                    "User=\"u\" Password=\"p\" IsSaveRunState=\" 0\" Inter=\"-4x\"/></List></response>",
                    [](ZaveHandle h) {
                        std::vector<DomainInfo> list;
                        std::string shown = N(QN_ZAVE_QueryDomainList(h, &list));
                        for (const DomainInfo& d : list) shown += " " + N(d.IsSaveRunState) + "/" + N(d.Inter);
                        return shown;
                    },
                    "1 1/30 0/-4"});

    // ---- PUs and GUs: numbers with their defaults for an empty text and "NULL", and the
    // texts that "NULL" replaces by a default.
    rows.push_back({"PU list: numbers and the NULL defaults",
                    ListReply(PuRecord("15", "2", "NULL", "NULL") + PuRecord("NULL", "", "", "")),
                    Listed<PuidInfo>(PuidQuery, ShowPu),
                    "1 [1,15,1,2,1,60 area=0 mdu=NULL tel=NULL mip=NULL desc=- id=+]"
                    " [1,0,1,1,1,60 area=0 mdu=NULL tel=NULL mip=NULL desc=- id=+]"});
    rows.push_back({"GU list: GUType and the NULL defaults",
                    ListReply(GuRecord("3", "NULL", "NULL") + GuRecord("", "", "")),
                    Listed<GuidInfo>(GuidQuery, ShowGu),
                    "1 [3 wnd=NULL desc=- msu=NULL,NULL,+ dom=NULL] [1 wnd=NULL desc=- msu=NULL,NULL,+ dom=NULL]"});

    // ---- The Num that the GU, MSU and MDU changes read back.
    rows.push_back({"GU change: Num", "<response><result code=\"8\"/><Num> 17 </Num></response>",
                    WithNum(QN_ZAVE_PropGuidInfo), "8 17"});
    rows.push_back({"MSU change: Num", "<response><result code=\"8\"/><Num>-23</Num></response>",
                    WithNum(QN_ZAVE_PropMsuInfo), "8 -23"});
    rows.push_back({"MDU change: Num", "<response><result code=\"7\"/><Num>5</Num></response>",
                    WithNum(QN_ZAVE_PropMduInfo), "7 5"});

    // ---- MSU and MDU lists: element texts, and the defaults of empty ones.
    rows.push_back({"MSU list: numbers and defaults",
                    ServerListReply("<MSU><MSUID>m1</MSUID><BasePort>9000</BasePort><DomainID></DomainID><Name>s</Name>"
                                    "<HeartFreq> 30</HeartFreq><VodLimit></VodLimit><MSULimit>512</MSULimit>"
                                    "<IsSaveRunState>1</IsSaveRunState><Inter>+15</Inter></MSU>"
                                    "<MSU><MSUID>m2</MSUID><Inter></Inter><MSULimit>NULL</MSULimit></MSU>"),
                    Listed<MsuInfo>(MsuQuery, ShowMsu),
                    "1 [9000,30,512,128,1,15 name=+ dom=NULL] [9000,30,0,128,1,20 name=+ dom=NULL]"});
    rows.push_back(
        {"MDU list: numbers by position and by name",
         ServerListReply("<MDU><MDUID>u1</MDUID><BasePort>7000</BasePort><Name>n</Name><X/>"
                         "<DomainID></DomainID><HeartFreq>12</HeartFreq><ClientNum>64</ClientNum>"
                         "<CameraNum></CameraNum><IsSaveRunState>1</IsSaveRunState><Inter> -3</Inter></MDU>"),
         Listed<MduInfo>(MduQuery, ShowMdu), "1 [7000,12,64,256,1,-3 name=+ dom=NULL]"});

    // ---- TV walls: the counts, the split and the positions, and a display "NULL".
    rows.push_back({"TV wall: counts, split, positions and the bounding box",
                    "<response><result code=\"0\"/><ID>t1</ID><SplitX> 4</SplitX><SplitY>+5</SplitY>"
                    "<MonitorCount>2</MonitorCount><MonitorList>" +
                        Monitor("1", "<Left>0</Left><Top>10</Top><Right>960</Right><Bottom>540</Bottom>", "g1") +
                        Monitor("2", "<Left>960</Left><Top>0</Top><Right>1920</Right><Bottom>1080</Bottom>", "NULL") +
                        "</MonitorList></response>",
                    [](ZaveHandle h) {
                        TvwallInfo info;
                        std::memset(&info, 0, sizeof info);
                        std::string shown = N(QN_ZAVE_QuerOneTvwallInfos(h, "t1", &info));
                        shown += " n=" + N(info.EntryCount) + " split=" + N(info.SplitX) + "x" + N(info.SplitY);
                        for (int i = 0; i < 2; ++i) {
                            const TvwallWnd& e = info.Entries[i];
                            shown += " " + N(e.Index) + ":" + N(e.Left) + "," + N(e.Top) + "," + N(e.Right) + "," +
                                     N(e.Bottom) + Copied(e.DisplayGUID) + Copied(e.DisplayName);
                        }
                        return shown + " box=" + N(info.MinLeft) + "," + N(info.MinTop) + "," + N(info.MaxRight) + "," +
                               N(info.MaxBottom);
                    },
                    "1 n=2 split=4x5 1:0,10,960,540++ 2:960,0,1920,1080-- box=0,0,1920,1080"});
    rows.push_back({"TV wall ID: an ID is copied", "<response><result code=\"0\"/><L><I TVID=\"tv-9\"/></L></response>",
                    TvwallId(0), "1+"});
    rows.push_back({"TV wall ID: the ID NULL is refused",
                    "<response><result code=\"0\"/><L><I TVID=\"NULL\"/></L></response>", TvwallId(0), "0-"});
    rows.push_back({"layout ID: the ID NULL is refused",
                    "<response><result code=\"0\"/><L><I WndModeID=\"NULL\"/></L></response>", TvwallId(1), "0-"});
    return rows;
}

TEST(ReplyNumbers, ReadTheSameInEveryCodePage) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const std::vector<Row> rows = Rows();
    for (const char* locale : {"C.UTF-8", "zh_CN.GBK", "ko_KR.ISO-2022-KR"}) {
        const ScopedLocale codeSet(locale);
        for (const Row& row : rows) {
            s.server.ExpectRequest().Reply(row.reply);
            EXPECT_EQ(row.run(s.handle), row.read) << locale << ": " << row.name;
        }
    }
}

}  // namespace
