// The group's step list and one step's monitors and windows, read from the server.
#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "group_steps_test_support.h"
#include "support/session_fixture.h"
#include "zave/group_steps.h"

namespace {

using namespace gstest;
using ztest::HttpReply;
using ztest::LoopbackSession;

using IdInter = std::vector<std::pair<int32_t, int32_t>>;

// Flattens a step list into (StepID, Inter) pairs in list order, so one comparison covers count,
// order and values. Monitors are not part of the pairs and have to be checked separately.
IdInter StepsOf(const GroupEx& g) {
    IdInter out;
    for (const GroupStepEx& step : g.Steps) out.emplace_back(step.StepID, step.Inter);
    return out;
}

// A group holding two old steps, one of them with monitors.
GroupEx GroupWithOldSteps() {
    GroupEx g;
    g.GroupID = "g1";
    g.Steps.emplace_back();
    g.Steps.back().StepID = 100;
    // Only step 100 gets a monitor, so the failure tests can see that nested content survives too.
    // Inter is not set on either step; those tests expect it to read 0.
    g.Steps.back().Monitors = {Monitor("old", {Wnd("e")})};
    g.Steps.emplace_back();
    g.Steps.back().StepID = 101;
    return g;
}

// ---- QN_ZAVE_QuerOneGroupInfos ------------------------------------------------------------

TEST(GroupSteps, RebuildsTheStepList) {
    // Each row pairs a reply with the (StepID, Inter) list the group must hold afterwards.
    struct Row {
        const char* name;
        std::string reply;
        IdInter steps;
    };
    // In the first row step 8 is nested inside step 7 and still follows it in the list, with 0 for
    // its missing Inter. In the second, " 12s" gives 12, "x" gives 0, and 99999999999, too large
    // for 32 bits, is expected as INT32_MAX.
    const Row rows[] = {
        {"steps in document order, anywhere",
         Coded("0", "<StepList><Step StepID=\"5\" Inter=\"10\"/><Step StepID=\"6\" Inter=\"-3\"/></StepList>"
                    "<x><Step StepID=\"7\" Inter=\"1\"><Step StepID=\"8\"/></Step></x>"),
         {{5, 10}, {6, -3}, {7, 1}, {8, 0}}},
        {"missing and non-numeric attributes read as 0, numbers as atoi reads them",
         Coded("0", "<Step/><Step StepID=\"x\" Inter=\" 12s\"/><Step StepID=\"99999999999\"/>"),
         {{0, 0}, {0, 12}, {INT32_MAX, 0}}},
        {"no Step: empty", Coded("0", "<StepList/>"), {}},
        {"the code is a number: empty is 0", Coded("", "<Step StepID=\"1\" Inter=\"2\"/>"), {{1, 2}}},
        {"the code is a number: OK is 0", Coded("OK", "<Step StepID=\"1\" Inter=\"2\"/>"), {{1, 2}}},
        {"the code is a number: 00 is 0", Coded("00", "<Step StepID=\"1\" Inter=\"2\"/>"), {{1, 2}}},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // Each row starts with steps 100 and 101 in the list, so a query that appended instead of
        // replacing would show them as extra pairs.
        GroupEx g = GroupWithOldSteps();
        // The server's part is queued before the call, because the call does not return until it
        // has its reply.
        s.server.ExpectRequest().Reply(row.reply);
        EXPECT_EQ(QN_ZAVE_QuerOneGroupInfos(s.handle, &g), 1) << row.name;
        EXPECT_EQ(s.LastRequest(), Get("QueryGroupConfig", "GroupID=g1")) << row.name;
        EXPECT_EQ(StepsOf(g), row.steps) << row.name;
        // The list query brings only IDs and intervals. The monitor of old step 100 must not carry
        // over into the new first step.
        for (const GroupStepEx& step : g.Steps) {
            EXPECT_TRUE(step.Monitors.empty()) << row.name;
            EXPECT_TRUE(step.ReservedList.empty()) << row.name;
        }
    }
}

TEST(GroupSteps, FailuresLeaveTheListAsItWas) {
    // The failing replies built from this hold a valid step, so a query that stored steps before
    // checking the reply would replace 100 and 101 with step 1.
    const std::string steps = "<Step StepID=\"1\" Inter=\"2\"/>";
    // The code is read as a number, so " 3" is 3 and fails, while the test above takes "OK" as 0.
    const std::string replies[] = {
        Coded("5", steps),
        Coded("-1", steps),
        Coded(" 3", steps),
        "<reply><result code=\"0\"/>" + steps + "</reply>",  // no response element
        "<response>" + steps + "</response>",                // no result
        "<response><result/>" + steps + "</response>",       // no code
        "not XML",
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const std::string& reply : replies) {
        GroupEx g = GroupWithOldSteps();
        s.server.ExpectRequest().Reply(reply);
        EXPECT_EQ(QN_ZAVE_QuerOneGroupInfos(s.handle, &g), 0) << reply;
        EXPECT_EQ(StepsOf(g), (IdInter{{100, 0}, {101, 0}})) << reply;
        // The pairs cannot show a lost monitor, so the one under step 100 is checked by itself.
        EXPECT_EQ(g.Steps.front().Monitors.size(), 1u) << reply;
    }
    // The reply buffer is 40,960 bytes.
    for (std::size_t size : {std::size_t{40961}, std::size_t{40960}}) {
        GroupEx g = GroupWithOldSteps();
        // The padded reply carries its own status line and is sent raw; its size covers header and
        // body together. The oversized reply comes first, so the exact fit that follows also shows
        // the session still works after the refusal.
        s.server.ExpectRequest().Send(PaddedReply(Coded("0", steps), size));
        EXPECT_EQ(QN_ZAVE_QuerOneGroupInfos(s.handle, &g), size == 40960 ? 1 : 0) << size;
        // At 40,960 bytes the one new step replaces the two old ones; at 40,961 both old steps
        // remain.
        EXPECT_EQ(g.Steps.size(), size == 40960 ? 1u : 2u) << size;
    }
    // The byte count is taken before the bad arguments and compared after them: each call must
    // fail before it sends anything.
    const std::size_t before = s.ReceivedAfterLogin().size();
    GroupEx g = GroupWithOldSteps();
    EXPECT_EQ(QN_ZAVE_QuerOneGroupInfos(s.handle, nullptr), 0);
    EXPECT_EQ(QN_ZAVE_QuerOneGroupInfos(nullptr, &g), 0);
    // A line break inside the ID would end the request line early, so such an ID is refused; the
    // 600-character ID after it is refused as well.
    g.GroupID = "g\r\n";
    EXPECT_EQ(QN_ZAVE_QuerOneGroupInfos(s.handle, &g), 0);
    g.GroupID = std::string(600, 'g');
    EXPECT_EQ(QN_ZAVE_QuerOneGroupInfos(s.handle, &g), 0);
    EXPECT_EQ(g.Steps.size(), 2u);
    // Comparing bytes rather than whole requests also catches a request that was only partly sent.
    EXPECT_EQ(s.SettledReceivedAfterLogin().size(), before);

    // The closing case needs its own session, since the connection cannot be used again
    // afterwards.
    LoopbackSession quiet;
    ASSERT_NE(quiet.handle, nullptr);
    GroupEx q = GroupWithOldSteps();
    quiet.server.ExpectRequest().Close();
    EXPECT_EQ(QN_ZAVE_QuerOneGroupInfos(quiet.handle, &q), 0);
    EXPECT_EQ(q.Steps.size(), 2u);
}

// ---- QN_ZAVE_QuerGroupOneStep -------------------------------------------------------------

// A step with three monitors, each holding two windows.
GroupStepEx SizedStep(int32_t stepId = 9) {
    GroupStepEx step;
    step.StepID = stepId;
    step.Inter = 30;
    // Names carry their indexes, so a value written to the wrong place is visible: monitor 1 is
    // "old1", its windows are e10/n10 and e11/n11, and its ReservedC is 41.
    for (int k = 0; k < 3; ++k) {
        const std::string tag = std::to_string(k);
        step.Monitors.push_back(Monitor("old" + tag, {Wnd("e" + tag + "0", "n" + tag + "0"), Wnd("e" + tag + "1", "n" + tag + "1")}));
        // No reply mentions ReservedC, so its survival shows that a monitor was updated in place
        // and not rebuilt.
        step.Monitors.back().ReservedC = 40 + k;
    }
    return step;
}

using Wnds = std::vector<std::pair<std::string, std::string>>;

// Reduces a monitor's windows to (EncoderGUID, GUName) pairs in slot order, so empty slots and the
// window count are compared too.
Wnds WndsOf(const StepMonitor& m) {
    Wnds out;
    for (const StepWnd& w : m.Wnds) out.emplace_back(w.EncoderGUID, w.GUName);
    return out;
}

// Takes the monitors first and the code second, the reverse of Coded, so that most callers can
// leave the code at "0".
std::string StepReply(const std::string& monitors, const std::string& code = "0") { return Coded(code, monitors); }

TEST(GroupOneStep, RequestAndTheExampleMonitor) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    GroupStepEx step = SizedStep(-3);
    // MonitorNo 2 is index 1. The last WndNo, 4, grows that monitor from two windows to four;
    // numbers 1 and 4 fill slots 0 and 3, slot 1 keeps e11/n11, and slot 2 is new and empty.
    s.server.ExpectRequest().Reply(StepReply(
        "<Monitor MonitorNo=\"2\" WndModeID=\"quad\"><Wnd WndNo=\"1\" EncoderGUID=\"a\" GUName=\"A\"/>"
        "<Wnd WndNo=\"4\" EncoderGUID=\"d\" GUName=\"D\"/></Monitor>"));
    EXPECT_EQ(QN_ZAVE_QuerGroupOneStep(s.handle, &step), 1);
    EXPECT_EQ(s.LastRequest(), Get("QueryGroupStepInfo", "StepID=-3"));
    // The query fills monitors the step already has, so the step must be sized before the call and
    // its count stays at three.
    EXPECT_EQ(step.Monitors.size(), 3u);
    EXPECT_EQ(step.Monitors[1].WndModeID, "quad");
    EXPECT_EQ(WndsOf(step.Monitors[1]), (Wnds{{"a", "A"}, {"e11", "n11"}, {"", ""}, {"d", "D"}}));
    EXPECT_EQ(step.Monitors[1].ReservedC, 41);
    // The other monitors, the ID and the interval are untouched.
    EXPECT_EQ(step.Monitors[0].WndModeID, "old0");
    EXPECT_EQ(WndsOf(step.Monitors[0]), (Wnds{{"e00", "n00"}, {"e01", "n01"}}));
    EXPECT_EQ(step.Monitors[2].WndModeID, "old2");
    EXPECT_EQ(step.StepID, -3);
    EXPECT_EQ(step.Inter, 30);
}

// Covers how a Monitor element is applied: MonitorNo picks an existing monitor, the WndNo of the
// last direct Wnd child sets the window count, and each Wnd then fills slot WndNo - 1 if that slot
// exists.
TEST(GroupOneStep, MonitorsAndWindows) {
    const Wnds untouched = {{"e10", "n10"}, {"e11", "n11"}};
    struct Row {
        const char* name;
        std::string monitors;
        std::string mode;  // Monitors[1].WndModeID afterwards
        Wnds wnds;         // Monitors[1].Wnds afterwards
    };
    // With WndNo 5, "x" and 2, the last one sets two windows, so 5 lies beyond the end, "x" reads
    // as 0 and is skipped, and 2 fills slot 1. When the last number is negative or above the
    // limit, the windows are not touched at all: even a valid WndNo 1 before it is not stored.
    const Row rows[] = {
        {"no Wnd children: the windows stay", "<Monitor MonitorNo=\"2\" WndModeID=\"m\"/>", "m", untouched},
        {"a missing WndModeID empties it", "<Monitor MonitorNo=\"2\"/>", "", untouched},
        {"only direct Wnd children count",
         "<Monitor MonitorNo=\"2\" WndModeID=\"m\"><List><Wnd WndNo=\"1\" EncoderGUID=\"x\"/></List></Monitor>", "m",
         untouched},
        {"the last WndNo shrinks the windows",
         "<Monitor MonitorNo=\"2\" WndModeID=\"m\"><Wnd WndNo=\"1\" EncoderGUID=\"x\"/></Monitor>", "m",
         {{"x", ""}}},
        {"WndNo 0 empties the windows", "<Monitor MonitorNo=\"2\" WndModeID=\"m\"><Wnd WndNo=\"0\"/></Monitor>", "m",
         {}},
        {"a WndNo beyond the last one is skipped",
         "<Monitor MonitorNo=\"2\" WndModeID=\"m\"><Wnd WndNo=\"5\" EncoderGUID=\"x\"/><Wnd WndNo=\"x\"/>"
         "<Wnd WndNo=\"2\" EncoderGUID=\"b\" GUName=\"B\"/></Monitor>",
         "m", {{"e10", "n10"}, {"b", "B"}}},
        {"a negative last WndNo leaves the windows",
         "<Monitor MonitorNo=\"2\" WndModeID=\"m\"><Wnd WndNo=\"1\" EncoderGUID=\"x\"/><Wnd WndNo=\"-1\"/></Monitor>",
         "m", untouched},
        {"a last WndNo above the limit leaves the windows",
         "<Monitor MonitorNo=\"2\" WndModeID=\"m\"><Wnd WndNo=\"1\" EncoderGUID=\"x\"/><Wnd WndNo=\"2147483647\"/>"
         "</Monitor>",
         "m", untouched},
        {"missing texts are empty",
         "<Monitor MonitorNo=\"2\" WndModeID=\"m\"><Wnd WndNo=\"2\"/></Monitor>", "m", {{"e10", "n10"}, {"", ""}}},
        {"later monitors overwrite earlier ones",
         "<Monitor MonitorNo=\"2\" WndModeID=\"a\"/><x><Monitor MonitorNo=\" 2x\" WndModeID=\"b\"/></x>", "b",
         untouched},
        {"out-of-range monitors are skipped",
         "<Monitor MonitorNo=\"0\" WndModeID=\"z\"/><Monitor MonitorNo=\"4\" WndModeID=\"z\"/>"
         "<Monitor MonitorNo=\"-1\" WndModeID=\"z\"/><Monitor WndModeID=\"z\"/>",
         "old1", untouched},
        {"markup is decoded",
         "<Monitor MonitorNo=\"2\" WndModeID=\"a&amp;b\"><Wnd WndNo=\"1\" EncoderGUID=\"&lt;g&gt;\"/></Monitor>",
         "a&b", {{"<g>", ""}}},
        {"the limit itself is taken",
         "<Monitor MonitorNo=\"2\" WndModeID=\"m\"><Wnd WndNo=\"" + std::to_string(ZAVE_STEP_MAX_WNDS) +
             "\" EncoderGUID=\"z\"/></Monitor>",
         "m", [] {
             // Growing to the limit keeps the two old windows, leaves the slots between them and
             // the last one empty, and puts "z" in the last.
             Wnds w(ZAVE_STEP_MAX_WNDS);
             w[0] = {"e10", "n10"};
             w[1] = {"e11", "n11"};
             w.back() = {"z", ""};
             return w;
         }()},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        GroupStepEx step = SizedStep();
        s.server.ExpectRequest().Reply(StepReply(row.monitors));
        EXPECT_EQ(QN_ZAVE_QuerGroupOneStep(s.handle, &step), 1) << row.name;
        ASSERT_EQ(step.Monitors.size(), 3u) << row.name;
        EXPECT_EQ(step.Monitors[1].WndModeID, row.mode) << row.name;
        EXPECT_EQ(WndsOf(step.Monitors[1]), row.wnds) << row.name;
        // The neighbours are checked in each row, because a number taken without subtracting one
        // would land on a monitor next to the intended one.
        EXPECT_EQ(step.Monitors[0].WndModeID, "old0") << row.name;
        EXPECT_EQ(step.Monitors[2].WndModeID, "old2") << row.name;
    }
}

TEST(GroupOneStep, CodesAndFailures) {
    // Success is visible twice: the first monitor is renamed to "new", and its last WndNo of 1
    // cuts two windows to one.
    const std::string monitor = "<Monitor MonitorNo=\"1\" WndModeID=\"new\"><Wnd WndNo=\"1\" EncoderGUID=\"x\"/></Monitor>";
    struct Row {
        std::string reply;
        int32_t result;
    };
    const Row rows[] = {
        {StepReply(monitor, ""), 1},
        {StepReply(monitor, "OK"), 1},
        {StepReply(monitor, "5"), 0},
        {StepReply(monitor, "-2"), 0},
        {"<other><result code=\"0\"/>" + monitor + "</other>", 0},
        {"<response>" + monitor + "</response>", 0},
        {"not XML", 0},
        {PaddedReply(StepReply(monitor), 40960), 1},
        {PaddedReply(StepReply(monitor), 40961), 0},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        GroupStepEx step = SizedStep();
        // Tests whether the reply starts with a status line. The padded ones do and go out raw;
        // the others are only bodies, which Reply sends as a full message.
        if (row.reply.rfind("HTTP/", 0) == 0)
            s.server.ExpectRequest().Send(row.reply);
        else
            s.server.ExpectRequest().Reply(row.reply);
        // The label is cut to 80 characters, so a failure does not print a 40,960-byte reply.
        EXPECT_EQ(QN_ZAVE_QuerGroupOneStep(s.handle, &step), row.result) << row.reply.substr(0, 80);
        EXPECT_EQ(step.Monitors[0].WndModeID, row.result == 1 ? "new" : "old0") << row.reply.substr(0, 80);
        EXPECT_EQ(step.Monitors[0].Wnds.size(), row.result == 1 ? 1u : 2u) << row.reply.substr(0, 80);
    }
    GroupStepEx step = SizedStep();
    EXPECT_EQ(QN_ZAVE_QuerGroupOneStep(s.handle, nullptr), 0);
    EXPECT_EQ(QN_ZAVE_QuerGroupOneStep(nullptr, &step), 0);

    LoopbackSession quiet;
    ASSERT_NE(quiet.handle, nullptr);
    quiet.server.ExpectRequest().Close();
    EXPECT_EQ(QN_ZAVE_QuerGroupOneStep(quiet.handle, &step), 0);
    EXPECT_EQ(step.Monitors[0].WndModeID, "old0");
}

// Both queries initialise COM on a thread that has none, and fail on a thread in the other
// apartment kind.
TEST(GroupQueriesCom, InitialiseComThemselves) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    GroupEx g = GroupWithOldSteps();
    GroupStepEx step = SizedStep();
    // Both exports get the same call shape so OnFreshThread can run either. They hold g and step
    // by reference, so the values reset further down are the ones the later calls see.
    const Call list = [&](ZaveHandle h) { return QN_ZAVE_QuerOneGroupInfos(h, &g); };
    const Call one = [&](ZaveHandle h) { return QN_ZAVE_QuerGroupOneStep(h, &step); };
    const std::string listReply = Coded("0", "<Step StepID=\"1\" Inter=\"2\"/>");
    const std::string stepReply = StepReply("<Monitor MonitorNo=\"3\" WndModeID=\"new\"/>");

    bool initialised = false;
    s.server.ExpectRequest().Reply(listReply);
    EXPECT_EQ(OnFreshThread(list, s.handle, false, &initialised), 1);
    EXPECT_TRUE(initialised);  // and never uninitialised
    EXPECT_EQ(StepsOf(g), (IdInter{{1, 2}}));
    // Cleared again so that the result of the first call cannot pass for that of the second.
    initialised = false;
    s.server.ExpectRequest().Reply(stepReply);
    EXPECT_EQ(OnFreshThread(one, s.handle, false, &initialised), 1);
    EXPECT_TRUE(initialised);
    EXPECT_EQ(step.Monitors[2].WndModeID, "new");

    // The old contents are restored, so that the failing calls below have something to leave
    // unchanged.
    g = GroupWithOldSteps();
    step = SizedStep();
    s.server.ExpectRequest().Reply(listReply);
    // The last argument puts the thread in the other apartment kind first. COM refuses to change a
    // thread's kind once set, so the query's own initialisation fails and it returns 0.
    EXPECT_EQ(OnFreshThread(list, s.handle, true), 0);
    s.server.ExpectRequest().Reply(stepReply);
    EXPECT_EQ(OnFreshThread(one, s.handle, true), 0);
    EXPECT_EQ(g.Steps.size(), 2u);
    EXPECT_EQ(step.Monitors[2].WndModeID, "old2");
    // Four calls, four requests: the two that fail over COM have still sent theirs.
    EXPECT_EQ(s.Requests().size(), 4u);
}

}  // namespace
