// Changing one step of a group: the request, the step's new ID, the server's request in the
// middle, and the library's answer with the step's monitors and windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "group_steps_test_support.h"
#include "support/session_fixture.h"
#include "zave/group_steps.h"

namespace {

using namespace gstest;
using ztest::HttpReply;
using ztest::LoopbackSession;

// What the server sends in the middle of the exchange.
const std::string kServerRequest = "GET /GroupModifyQuery?GroupID=g1 HTTP/1.0\r\nSeq:20001\r\n\r\n";

// Builds the group for tests of a longer exchange: the library sends a step change, reads the
// reply, and with the delete flag clear waits for the server's own request and answers it with the
// step's monitors. The reply can change StepID before that wait, so the struct may be altered even
// when the call fails later. Exchanged runs the whole path and returns the answer, which is
// compared with the text from Answer. The failure tests stop the path at each stage and check what
// had been sent by then. MonitorCount must lie between 0 and the number of monitors in the step
// unless the call is a delete.
GroupEx SampleGroup(int32_t monitorCount = 0) {
    GroupEx g;
    g.GroupID = "g1";
    g.MonitorCount = monitorCount;
    return g;
}

// A stepId of 0 makes the call an add and any other value a modify or delete, negative ones
// included. The default of no monitors fits a group whose MonitorCount is 0.
GroupStepEx SampleStep(int32_t stepId, int32_t inter = 7, std::vector<StepMonitor> monitors = {}) {
    GroupStepEx step;
    step.StepID = stepId;
    step.Inter = inter;
    step.Monitors = std::move(monitors);
    return step;
}

// A successful reply that carries a step ID. The ID is text, so tests can also pass values that
// are not clean numbers, such as " 42abc".
std::string NewId(const std::string& id) { return Coded("0", "<parameters><StepID StepID=\"" + id + "\"/></parameters>"); }

// The answer as the library must send it; `monitors` is the inner text of MonitorList.
std::string Answer(const std::string& groupId, const std::string& stepId, const std::string& inter,
                   const std::string& monitors) {
    // The library writes an empty list as a self-closed element. The answers are compared as text,
    // so an open and close pair would not match.
    const std::string list = monitors.empty() ? "<MonitorList/>" : "<MonitorList>" + monitors + "</MonitorList>";
    return ResponseForm("GroupModifyQuery",
                        kDeclaration + "<response command=\"GroupModifyQuery\"><result code=\"0\">Success!</result>" +
                            "<GroupID>" + groupId + "</GroupID><StepID>" + stepId + "</StepID><Inter>" + inter +
                            "</Inter>" + list + "</response>\r\n");
}

// Runs one whole exchange (reply, server request, answer) and returns the answer.
std::string Exchanged(LoopbackSession& s, const GroupEx& group, GroupStepEx* step, const std::string& reply,
                      int32_t* result) {
    // The session may already hold earlier exchanges, so the count is taken first and the growth
    // is checked rather than the total.
    const std::size_t before = s.Requests().size();
    // The server's request follows its reply at once, without waiting for the library. The last
    // ExpectRequest receives the answer, so the script finishes only if one is sent.
    s.server.ExpectRequest().Reply(reply).Send(kServerRequest).ExpectRequest();
    *result = QN_ZAVE_AMDGroupStep(s.handle, &group, step, 0);
    // The call can return before the server has read the answer. Without this wait the list of
    // requests below might lack it.
    EXPECT_TRUE(s.server.WaitScriptDone());
    const auto requests = s.Requests();
    EXPECT_EQ(requests.size(), before + 2);
    // An ASSERT cannot be used in a function that returns a value. An empty string makes the
    // caller's comparison fail instead of passing off some other request as the answer.
    return requests.size() == before + 2 ? requests.back() : std::string();
}

// With the delete flag set nothing is awaited or answered, also when StepID 0 made it an add.
TEST(AmdGroupStepRequests, WithTheDeleteFlagOnlyTheRequest) {
    struct Row {
        const char* name;
        int32_t stepId;
        int32_t flag;
        std::string reply;
        std::string request;
        int32_t stepAfter;
    };
    // StepID 0 decides for an add before the flag is looked at, and an add sends no StepID. A
    // returned ID is stored whatever the command was. It is read leniently: " 42abc" gives 42,
    // while "abc" or a missing attribute gives 0 and still counts as success.
    const Row rows[] = {
        {"StepID 0 adds even with the flag, the new ID is stored", 0, 1, NewId("12"),
         Get("ModfiyGroupDetailedInfo", "GroupID=g1", 20002), 12},
        {"delete", 5, 1, Coded("0"), Get("DeleteStepInfo", "GroupID=g1&StepID=5", 20002), 5},
        {"delete, any non-zero flag, negative ID", -5, -1, Coded("0"),
         Get("DeleteStepInfo", "GroupID=g1&StepID=-5", 20002), -5},
        {"delete reads an ID back too", 5, 1, NewId("6"), Get("DeleteStepInfo", "GroupID=g1&StepID=5", 20002), 6},
        {"the ID is read as atoi reads", 0, 1, NewId(" 42abc"), Get("ModfiyGroupDetailedInfo", "GroupID=g1", 20002),
         42},
        {"an ID without digits reads as 0", 9, 1, NewId("abc"), Get("DeleteStepInfo", "GroupID=g1&StepID=9", 20002), 0},
        {"a StepID child without the attribute reads as 0", 9, 1,
         Coded("0", "<parameters><StepID>4</StepID></parameters>"), Get("DeleteStepInfo", "GroupID=g1&StepID=9", 20002),
         0},
        {"parameters anywhere", 0, 1,
         "<response><result code=\"0\"/><a><parameters><StepID StepID=\"3\"/><StepID StepID=\"4\"/></parameters></a>"
         "</response>",
         Get("ModfiyGroupDetailedInfo", "GroupID=g1", 20002), 3},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // A group whose MonitorCount the step's monitors do not cover: only the answer needs them.
    const GroupEx group = SampleGroup(4);
    for (const Row& row : rows) {
        GroupStepEx step = SampleStep(row.stepId);
        s.server.ExpectRequest().Reply(row.reply).Send(kServerRequest);
        EXPECT_EQ(QN_ZAVE_AMDGroupStep(s.handle, &group, &step, row.flag), 1) << row.name;
        ASSERT_TRUE(s.server.WaitScriptDone()) << row.name;  // the server's request is out before the next drain
        EXPECT_EQ(s.LastRequest(), row.request) << row.name;
        EXPECT_EQ(step.StepID, row.stepAfter) << row.name;
    }
    // Only the requests went out; the server's requests were left for the next drain.
    std::string all;
    // The expected stream is the requests joined in row order; an answer to any of the server's
    // requests would show up as extra text.
    for (const Row& row : rows) all += row.request;
    EXPECT_EQ(s.SettledReceivedAfterLogin(), all);
}

// The example wall: monitor 1 with windows 1 and 3, monitor 2 without a layout, monitor 3
// without any encoder: one Monitor holding two Wnd, numbered by position.
TEST(AmdGroupStepAnswer, MonitorsAndWindowsByPosition) {
    // MonitorCount covers all three monitors, so those missing from the answer were dropped for
    // their content and not for the count.
    const GroupEx group = SampleGroup(3);
    GroupStepEx step = SampleStep(0, 15,
                                  {Monitor("m1", {Wnd("e1", "first"), Wnd(""), Wnd("e3", "third")}),
                                   Monitor("", {Wnd("x1"), Wnd("x2")}),
                                   Monitor("m3", {Wnd(""), Wnd("")})});
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    int32_t result = -1;
    const std::string answer = Exchanged(s, group, &step, NewId("12"), &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(s.Requests().front(), Get("ModfiyGroupDetailedInfo", "GroupID=g1", 20002));
    // The answer carries 12, the ID from the reply, and not the 0 the step was called with, so the
    // ID is stored before the answer is built. The empty second window is skipped but still
    // counts, which is why "e3" has NO 3.
    EXPECT_EQ(answer, Answer("g1", "12", "15",
                             "<Monitor No=\"1\" WndModeID=\"m1\"><Wnd NO=\"1\" EncGuid=\"e1\"/>"
                             "<Wnd NO=\"3\" EncGuid=\"e3\"/></Monitor>"));
    EXPECT_EQ(step.StepID, 12);
}

TEST(AmdGroupStepAnswer, WhichMonitorsGoOut) {
    struct Row {
        const char* name;
        int32_t monitorCount;
        std::vector<StepMonitor> monitors;
        std::string inner;
    };
    // Numbers follow the position in the vector, so leaving out monitor 1 does not renumber
    // monitor 2. A monitor goes out only if it is among the first MonitorCount, has Excluded 0 and
    // a WndModeID, and holds at least one window with a GUID. When none qualifies the exchange
    // still succeeds with an empty list.
    const Row rows[] = {
        {"an excluded monitor is left out", 2,
         {Monitor("m1", {Wnd("e1")}, 1), Monitor("m2", {Wnd("e2")})},
         "<Monitor No=\"2\" WndModeID=\"m2\"><Wnd NO=\"1\" EncGuid=\"e2\"/></Monitor>"},
        {"any non-zero Excluded", 1, {Monitor("m1", {Wnd("e1")}, -1)}, ""},
        {"only the first MonitorCount monitors", 1, {Monitor("m1", {Wnd("e1")}), Monitor("m2", {Wnd("e2")})},
         "<Monitor No=\"1\" WndModeID=\"m1\"><Wnd NO=\"1\" EncGuid=\"e1\"/></Monitor>"},
        {"MonitorCount 0: an empty list", 0, {Monitor("m1", {Wnd("e1")})}, ""},
        {"a monitor without windows", 1, {Monitor("m1", {})}, ""},
        {"every window of the vector, whatever the layout", 1,
         {Monitor("m1", {Wnd(""), Wnd(""), Wnd(""), Wnd("e4")})},
         "<Monitor No=\"1\" WndModeID=\"m1\"><Wnd NO=\"4\" EncGuid=\"e4\"/></Monitor>"},
        {"markup is escaped, GUName never sent", 2,
         {Monitor("", {}), Monitor("a<b&\"c\"", {Wnd("x&y<z>", "name")})},
         "<Monitor No=\"2\" WndModeID=\"a&lt;b&amp;&quot;c&quot;\"><Wnd NO=\"1\" EncGuid=\"x&amp;y&lt;z&gt;\"/>"
         "</Monitor>"},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        const GroupEx group = SampleGroup(row.monitorCount);
        // StepID 8 makes this a modify, and the reply has no "parameters", so 8 must come back in
        // the answer. The negative Inter shows that the value is passed on without a range check.
        GroupStepEx step = SampleStep(8, -2, row.monitors);
        int32_t result = -1;
        const std::string answer = Exchanged(s, group, &step, Coded("0"), &result);
        EXPECT_EQ(result, 1) << row.name;
        // The answer is the last entry, so the step request that began this exchange is the one
        // before it.
        EXPECT_EQ(s.Requests().at(s.Requests().size() - 2),
                  Get("ModfiyGroupDetailedInfo", "GroupID=g1&StepID=8", 20002))
            << row.name;
        EXPECT_EQ(answer, Answer("g1", "8", "-2", row.inner)) << row.name;
    }
}

// The same ID is written in two ways: escaped as "a&amp;b" in the XML answer, but sent as plain
// "a&b" in the request's parameters.
TEST(AmdGroupStepAnswer, GroupIdTextIsEscaped) {
    GroupEx group = SampleGroup(0);
    group.GroupID = "a&b";
    GroupStepEx step = SampleStep(1, 0);
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    int32_t result = -1;
    EXPECT_EQ(Exchanged(s, group, &step, Coded("0"), &result), Answer("a&amp;b", "1", "0", ""));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(s.Requests().front(), Get("ModfiyGroupDetailedInfo", "GroupID=a&b&StepID=1", 20002));
}

// A failing code, no reply, or "parameters" without a StepID child end it before the wait:
// nothing is answered and the server's request stays on the connection.
TEST(AmdGroupStepFailures, BeforeTheWait) {
    // The code must be exactly "0", so "00" and " 0" fail as they do for groups. The last reply
    // has a good code, but its StepID is a grandchild of "parameters" and not a direct child.
    const std::string replies[] = {
        Coded("3"),
        Coded("7"),
        Coded(""),
        Coded("00"),
        Coded(" 0"),
        "<response><result>x</result></response>",
        "<response/>",
        "not XML",
        Coded("0", "<parameters><x><StepID StepID=\"4\"/></x></parameters>"),
    };
    const GroupEx group = SampleGroup(1);
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::string sent;
    for (const std::string& reply : replies) {
        // The step could be answered in full, so a call that wrongly went on would send a visible
        // answer.
        GroupStepEx step = SampleStep(5, 7, {Monitor("m1", {Wnd("e1")})});
        s.server.ExpectRequest().Reply(reply).Send(kServerRequest);
        EXPECT_EQ(QN_ZAVE_AMDGroupStep(s.handle, &group, &step, 0), 0) << reply;
        ASSERT_TRUE(s.server.WaitScriptDone()) << reply;  // the server's request is out before the next drain
        EXPECT_EQ(step.StepID, 5) << reply;
        // Each round adds one request and no answer. Every later round also starts with the
        // previous server request still unread, which must not be taken for its reply.
        sent += Get("ModfiyGroupDetailedInfo", "GroupID=g1&StepID=5", 20002);
    }
    EXPECT_EQ(s.SettledReceivedAfterLogin(), sent);

    // The reply buffer is 1,024 bytes: a reply of 1,024 goes on, one of 1,025 does not.
    for (std::size_t size : {std::size_t{1025}, std::size_t{1024}}) {
        GroupStepEx step = SampleStep(5, 7, {Monitor("m1", {Wnd("e1")})});
        s.server.ExpectRequest().Send(PaddedReply(Coded("0"), size)).Send(kServerRequest);
        // Only the reply that fits leads to an answer. Expecting one for 1,025 as well would leave
        // the script unfinished.
        if (size == 1024) s.server.ExpectRequest();
        EXPECT_EQ(QN_ZAVE_AMDGroupStep(s.handle, &group, &step, 0), size == 1024 ? 1 : 0) << size;
        ASSERT_TRUE(s.server.WaitScriptDone());
    }

    LoopbackSession quiet;
    ASSERT_NE(quiet.handle, nullptr);
    GroupStepEx step = SampleStep(0);
    // With no reply the step call returns 0 and keeps the StepID, while the group call reports 1
    // in the same case.
    quiet.server.ExpectRequest().Close();
    EXPECT_EQ(QN_ZAVE_AMDGroupStep(quiet.handle, &group, &step, 1), 0);
    EXPECT_EQ(step.StepID, 0);
}

// When no server request comes, nothing is answered; the new StepID is already stored.
TEST(AmdGroupStepFailures, NoServerRequest) {
    const GroupEx group = SampleGroup(1);
    GroupStepEx step = SampleStep(0, 7, {Monitor("m1", {Wnd("e1")})});
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    s.server.ExpectRequest().Reply(NewId("77")).Close();
    // The 0 does not mean that nothing changed: StepID has gone from 0 to 77. Calling again with
    // the same step would therefore send a modify of step 77 and not a second add.
    EXPECT_EQ(QN_ZAVE_AMDGroupStep(s.handle, &group, &step, 0), 0);
    EXPECT_EQ(step.StepID, 77);
    EXPECT_EQ(s.SettledReceivedAfterLogin(), Get("ModfiyGroupDetailedInfo", "GroupID=g1", 20002));
}

// The answer must fit 819,200 bytes with its NUL: 819,199 goes out, 819,200 does not.
TEST(AmdGroupStepFailures, AnswerBufferLimit) {
    const GroupEx group = SampleGroup(1);
    // Builds the complete expected answer for a GUID of the given length, so the sizes below cover
    // everything that is sent and not just the XML.
    const auto answerFor = [](std::size_t guidLength) {
        return Answer("g1", "3", "7",
                      "<Monitor No=\"1\" WndModeID=\"m\"><Wnd NO=\"1\" EncGuid=\"" + std::string(guidLength, 'e') +
                          "\"/></Monitor>");
    };
    const std::size_t base = answerFor(0).size();
    // A first guess that assumes one more byte of answer for each byte of GUID. A length written
    // in the head would gain digits as the body grows, so the loops then move the guess down or up
    // until it is the longest GUID that fits.
    std::size_t fits = 819199 - base;
    while (answerFor(fits).size() > 819199) --fits;
    while (answerFor(fits + 1).size() <= 819199) ++fits;
    // Both sizes are pinned down because the limit is tested only if one more character takes the
    // answer from 819,199 to exactly 819,200.
    ASSERT_EQ(answerFor(fits).size(), 819199u);
    ASSERT_EQ(answerFor(fits + 1).size(), 819200u);

    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    GroupStepEx step = SampleStep(3, 7, {Monitor("m", {Wnd(std::string(fits + 1, 'e'))})});
    // No second ExpectRequest, since the answer that is too long must not be sent.
    s.server.ExpectRequest().Reply(Coded("0")).Send(kServerRequest);
    EXPECT_EQ(QN_ZAVE_AMDGroupStep(s.handle, &group, &step, 0), 0);
    const std::string request = Get("ModfiyGroupDetailedInfo", "GroupID=g1&StepID=3", 20002);
    EXPECT_EQ(s.SettledReceivedAfterLogin(), request);

    // The same session is used again, with the earlier server request still unread, so the refused
    // answer must not spoil the next exchange.
    step = SampleStep(3, 7, {Monitor("m", {Wnd(std::string(fits, 'e'))})});
    int32_t result = -1;
    EXPECT_EQ(Exchanged(s, group, &step, Coded("0"), &result), answerFor(fits));
    EXPECT_EQ(result, 1);
}

TEST(AmdGroupStepGuards, RefusedWithNothingSent) {
    GroupEx longId = SampleGroup(0);
    longId.GroupID = std::string(600, 'g');
    GroupEx lf = SampleGroup(0);
    lf.GroupID = "g\n";
    const GroupEx negative = SampleGroup(-1);
    const GroupEx tooMany = SampleGroup(3);
    const GroupEx group = SampleGroup(0);
    // Two monitors, so a MonitorCount of 3 is above what the step holds and -1 is below the range.
    const std::vector<StepMonitor> two = {Monitor("m1", {Wnd("e1")}), Monitor("m2", {Wnd("e2")})};
    struct Row {
        const char* name;
        const GroupEx* group;
        bool hasStep;
        int32_t flag;
    };
    // These are refused before the request, so the server never hears of a change that could not
    // be answered. A null step is refused for a delete too, as the ID to delete comes from it. The
    // long GroupID row sets the flag, which shows that the text limit also holds for deletes.
    const Row rows[] = {
        {"null group", nullptr, true, 0},
        {"null step", &group, false, 0},
        {"null step, delete", &group, false, 1},
        {"MonitorCount below 0", &negative, true, 0},
        {"MonitorCount above the monitors", &tooMany, true, 0},
        {"long GroupID", &longId, true, 1},
        {"LF in the GroupID", &lf, true, 0},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        GroupStepEx step = SampleStep(5, 7, two);
        EXPECT_EQ(QN_ZAVE_AMDGroupStep(s.handle, row.group, row.hasStep ? &step : nullptr, row.flag), 0) << row.name;
        EXPECT_EQ(step.StepID, 5) << row.name;
    }
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
    GroupStepEx step = SampleStep(5);
    EXPECT_EQ(QN_ZAVE_AMDGroupStep(nullptr, &group, &step, 1), 0);

    // MonitorCount equal to the monitors is fine; a delete does not look at it at all.
    GroupStepEx full = SampleStep(5, 7, {Monitor("m1", {Wnd("e1")}), Monitor("m2", {Wnd("e2")}), Monitor("", {})});
    int32_t result = -1;
    // The answer's text is not compared here; Exchanged itself checks that both the request and an
    // answer arrived.
    Exchanged(s, tooMany, &full, Coded("0"), &result);
    EXPECT_EQ(result, 1);
    // The step has no monitors at all, so counts of -1 and 3 would both be refused if the delete
    // checked them.
    for (const GroupEx* g : {&negative, &tooMany}) {
        GroupStepEx one = SampleStep(5);
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(QN_ZAVE_AMDGroupStep(s.handle, g, &one, 1), 1);
        EXPECT_EQ(s.LastRequest(), Get("DeleteStepInfo", "GroupID=g1&StepID=5", 20002));
    }
}

// Without COM on the thread the request goes out and the reply is read, then it fails.
TEST(AmdGroupStepCom, NeedsComOnTheCallingThread) {
    const GroupEx group = SampleGroup(0);
    GroupStepEx step = SampleStep(0);
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    s.server.ExpectRequest().Reply(NewId("4")).Send(kServerRequest);
    // Starts as true so that the thread has to overwrite it for the check below to pass.
    bool initialised = true;
    // Capturing by reference works because OnFreshThread joins its thread before it returns, while
    // group and step are still alive.
    const Call call = [&](ZaveHandle h) { return QN_ZAVE_AMDGroupStep(h, &group, &step, 0); };
    EXPECT_EQ(OnFreshThread(call, s.handle, false, &initialised), 0);
    EXPECT_FALSE(initialised);
    // The reply offered the ID 4, but without COM it is not taken over, so the step still counts
    // as new.
    EXPECT_EQ(step.StepID, 0);
    EXPECT_EQ(s.SettledReceivedAfterLogin(), Get("ModfiyGroupDetailedInfo", "GroupID=g1", 20002));
}

}  // namespace
