// The reading operations: the ID of GetTvwallID, and one wall or layout read by
// QuerOneTvwallInfos into the record with its bounding box.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/session_fixture.h"
#include "tvwall_test_support.h"
#include "zave/tvwall.h"

namespace {

using namespace tvwall_test;
using ztest::LoopbackSession;

// ---- GetTvwallID ---------------------------------------------------------------------

TEST(TvwallId, ReadingTheIdForBothKinds) {
    // Each row is run once as a layout and once as a wall. Its result is the export's own return
    // value, so 3 is told apart from both success (1) and plain failure (0).
    struct Case {
        std::string label;
        std::string reply;  // "%" stands for the kind's attribute name
        int32_t result;
        std::string buffer;  // the buffer's text afterwards ("=" : unchanged)
    };
    // The rows pin down where the two values are read: the code from the first child of the
    // response, the ID from the first child of the second. Code 3 comes back as the result itself,
    // while 7 turns into 0. An ID of 31 characters plus its NUL makes 32 bytes; one character more
    // is refused, not cut.
    const std::vector<Case> cases = {
        {"the ID", R"(<response><result code="0"/><L><I %="tv-9"/></L></response>)", 1, "tv-9"},
        {"an empty ID is copied", R"(<response><result code="0"/><L><I %=""/></L></response>)", 1, ""},
        {"31 characters fit", "<response><result code=\"0\"/><L><I %=\"" + std::string(31, 'i') + "\"/></L></response>",
         1, std::string(31, 'i')},
        {"32 characters do not", "<response><result code=\"0\"/><L><I %=\"" + std::string(32, 'i') + "\"/></L></response>",
         0, "="},
        {"the ID NULL", R"(<response><result code="0"/><L><I %="NULL"/></L></response>)", 0, "="},
        {"the code 3", R"(<response><result code="3"/><L><I %="x"/></L></response>)", 3, "="},
        {"the code 7", R"(<response><result code="7"/><L><I %="x"/></L></response>)", 0, "="},
        {"no children: success, buffer untouched", "<response/>", 1, "="},
        {"no response element", R"(<reply><result code="0"/><L><I %="x"/></L></reply>)", 0, "="},
        {"no second child", R"(<response><result code="0"/></response>)", 0, "="},
        {"a second child without children", R"(<response><result code="0"/><L/></response>)", 0, "="},
        {"no ID attribute", R"(<response><result code="0"/><L><I Other="x"/></L></response>)", 0, "="},
        {"the ID on the first child of the second child only",
         R"(<response><result code="0"/><L><I/><I %="x"/></L></response>)", 0, "="},
        // The code is the first child's, whatever its name and wherever other result elements are.
        {"code on a first child of another name", R"(<response><r code="0"/><L><I %="id-r"/></L></response>)", 1,
         "id-r"},
        {"a later result element does not count",
         R"(<response><r code="3"/><L><I %="x"/><result code="0"/></L></response>)", 3, "="},
        {"a text first child has no code", R"(<response>text<L><I %="x"/></L></response>)", 0, "="},
        {"indented", "<response>\n  <result code=\"0\"/>\n  <L>\n    <I %=\"tv-i\"/>\n  </L>\n</response>\n", 1,
         "tv-i"},
        {"not xml", "no xml here", 0, "="},
    };
    // One session serves all the rows of both kinds, so a refused or malformed reply must also
    // leave the connection usable for the row after it.
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (Kind kind : {Kind::Layout, Kind::Wall}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(KindName(kind)) + ": " + c.label);
            std::string reply = c.reply;
            // The search restarts from the front after a replacement. It ends because neither
            // attribute name contains a "%" of its own.
            for (std::size_t at; (at = reply.find('%')) != std::string::npos;)
                reply.replace(at, 1, kind == Kind::Layout ? "WndModeID" : "TVID");
            char buffer[40];
            // The buffer is 8 bytes longer than the 32 that the longest accepted ID needs with its
            // NUL, so a write past that end shows up as a lost 0x7E.
            std::memset(buffer, 0x7E, sizeof buffer);
            // The buffer is input as well as output: its first byte tells the call which kind is
            // meant, 1 for a layout and 0 for a wall. It has to be set after the fill, which would
            // overwrite it.
            buffer[0] = kind == Kind::Layout ? 1 : 0;
            // Taken after the kind byte is set, so "unchanged" covers that byte too.
            const std::vector<char> before(buffer, buffer + sizeof buffer);
            s.server.ExpectRequest().Reply(reply);
            EXPECT_EQ(QN_ZAVE_GetTvwallID(s.handle, "d1", "a1", "n1", 3, buffer), c.result);
            if (c.buffer == "=") {
                // All 40 bytes are compared, because an untouched buffer holding 0x7E has no NUL
                // that a string comparison could rely on.
                EXPECT_EQ(std::vector<char>(buffer, buffer + sizeof buffer), before);
            } else {
                // For a layout, an empty ID turns the leading 1 into the NUL, and the loop below
                // then starts at byte 1.
                EXPECT_EQ(std::string(buffer), c.buffer);
                // The text and its NUL, nothing behind it.
                for (std::size_t i = c.buffer.size() + 1; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x7E) << i;
            }
        }
    }
}

// ---- QuerOneTvwallInfos --------------------------------------------------------------

constexpr int32_t kJunk = 0x11111111;

// A record whose every entry holds recognisable values that no reply below gives.
TvwallInfo Prefilled(Kind kind) {
    // Two prefilled records of one kind are alike, so tests can copy one as the state before a
    // call, or compare the outcome of two separate queries.
    TvwallInfo info = MakeInfo(kind);
    // No reply in these tests gives a count of 77, so finding it afterwards means that the count
    // was not written.
    info.EntryCount = 77;
    // The box gets a value that differs from its seeds (50, 50, 0, 0), which separates a box that
    // was never written from one computed over no entries.
    info.MinLeft = info.MinTop = info.MaxRight = info.MaxBottom = kJunk;
    for (int i = 0; i < ZAVE_TVWALL_MAX_ENTRIES; ++i) {
        TvwallWnd& e = info.Entries[i];
        e.Index = 1000 + i;
        // The old Left and Top values lie above the minimum seed of 50 and cannot move it, while
        // the old Right 5 and Bottom 6 lie above the maximum seed of 0. An unused entry wrongly
        // taken into the box would therefore raise its maximum to 5 or 6.
        e.Left = 60 + i;
        e.Top = 70 + i;
        e.Right = 5;
        e.Bottom = 6;
        Set(e.DisplayName, "old-name");
        Set(e.DisplayGUID, "old-guid");
    }
    return info;
}

// Builds one list entry as the server sends it. The edges come in the order left, top, right,
// bottom, the same as in ExpectEntry, so a call and its check can be read side by side. Texts go
// in unescaped and must not contain markup.
std::string Window(Kind kind, int index, int left, int top, int right, int bottom, const std::string& guid = "g",
                   const std::string& name = "n") {
    std::string item = kind == Kind::Layout ? "Wnd" : "Monitor";
    std::string s = "<" + item + " No=\"" + std::to_string(index) + "\"><Index>" + std::to_string(index) +
                    "</Index><Left>" + std::to_string(left) + "</Left><Top>" + std::to_string(top) + "</Top><Right>" +
                    std::to_string(right) + "</Right><Bottom>" + std::to_string(bottom) + "</Bottom>";
    // For a layout the guid and name arguments are dropped, so callers may pass them for both
    // kinds.
    if (kind == Kind::Wall) s += "<DisplayGUID>" + guid + "</DisplayGUID><DisplayName>" + name + "</DisplayName>";
    return s + "</" + item + ">";
}

// Wraps entries into a whole reply. The count is a separate text that need not agree with the
// entries, which lets tests send a wrong, negative or non-numeric one. SplitX and SplitY are fixed
// at 4 and 5.
std::string OneItem(Kind kind, const std::string& count, const std::string& items, const std::string& code = "0") {
    const bool layout = kind == Kind::Layout;
    const std::string countName = layout ? "WndCount" : "MonitorCount";
    const std::string listName = layout ? "WndList" : "MonitorList";
    return "<response><result code=\"" + code + "\"/><ID>t1</ID><SplitX>4</SplitX><SplitY>5</SplitY><" + countName +
           ">" + count + "</" + countName + "><" + listName + ">" + items + "</" + listName + "></response>";
}

// Compares the five numbers only; the display texts are left to the callers because a layout does
// not read them.
void ExpectEntry(const TvwallWnd& e, int index, int left, int top, int right, int bottom) {
    EXPECT_EQ(e.Index, index);
    EXPECT_EQ(e.Left, left);
    EXPECT_EQ(e.Top, top);
    EXPECT_EQ(e.Right, right);
    EXPECT_EQ(e.Bottom, bottom);
}
// Covers the entries from `from` up to but not including `to`, byte for byte, so stale text behind
// a NUL counts too. The assertion ends this helper at the first difference, but the calling test
// goes on.
void ExpectUntouched(const TvwallInfo& info, const TvwallInfo& before, int from, int to) {
    for (int i = from; i < to; ++i)
        ASSERT_EQ(std::memcmp(&info.Entries[i], &before.Entries[i], sizeof(TvwallWnd)), 0) << "entry " << i;
}
void ExpectBox(const TvwallInfo& info, int minLeft, int minTop, int maxRight, int maxBottom) {
    EXPECT_EQ(info.MinLeft, minLeft);
    EXPECT_EQ(info.MinTop, minTop);
    EXPECT_EQ(info.MaxRight, maxRight);
    EXPECT_EQ(info.MaxBottom, maxBottom);
}
// The fields that the query never touches.
void ExpectIdentityKept(const TvwallInfo& info, const TvwallInfo& before) {
    // Relies on the member order of the record: one comparison covers whatever lies before SplitX,
    // the first field a query may change. A field moved in front of it joins this check.
    EXPECT_EQ(std::memcmp(&info, &before, offsetof(TvwallInfo, SplitX)), 0);  // texts and Reserved
    EXPECT_EQ(info.IsWndMode, before.IsWndMode);
    EXPECT_EQ(info.No, before.No);
}

// Tests of this fixture run once per kind. Each run gets a new fixture object and with it a
// session of its own, so no reply or request carries over from another test.
class TvwallQuery : public ::testing::TestWithParam<Kind> {
protected:
    Kind kind() const { return GetParam(); }
    // The reply is scripted before the call because the call waits for it. The kind is not an
    // argument: it reaches the query only through the record, so the record must come from
    // Prefilled with the same kind.
    int32_t Query(const std::string& reply, TvwallInfo* info) {
        s.server.ExpectRequest().Reply(reply);
        return QN_ZAVE_QuerOneTvwallInfos(s.handle, "t1", info);
    }
    // The handle can only be checked with a fatal assertion inside a test body, which is why the
    // tests begin by doing so.
    LoopbackSession s;
};

TEST_P(TvwallQuery, EntriesCountsAndBox) {
    ASSERT_NE(s.handle, nullptr);
    TvwallInfo info = Prefilled(kind());
    const TvwallInfo before = info;
    const std::string reply = OneItem(kind(), "3",
                                      Window(kind(), 1, 0, 10, 960, 540, "g-1", "n-1") +
                                          Window(kind(), 2, 960, 0, 1920, 540, "g-2", "n-2") +
                                          Window(kind(), 3, 100, 540, 1000, 1080, "g-3", "n-3"));
    EXPECT_EQ(Query(reply, &info), 1);
    EXPECT_EQ(info.EntryCount, 3);
    EXPECT_EQ(info.SplitX, 4);
    EXPECT_EQ(info.SplitY, 5);
    ExpectEntry(info.Entries[0], 1, 0, 10, 960, 540);
    ExpectEntry(info.Entries[1], 2, 960, 0, 1920, 540);
    ExpectEntry(info.Entries[2], 3, 100, 540, 1000, 1080);
    if (kind() == Kind::Wall) {
        EXPECT_STREQ(info.Entries[1].DisplayGUID, "g-2");
        EXPECT_STREQ(info.Entries[1].DisplayName, "n-2");
    } else {
        EXPECT_STREQ(info.Entries[1].DisplayGUID, "old-guid");  // a layout reads no display
        EXPECT_STREQ(info.Entries[1].DisplayName, "old-name");
    }
    // No single entry supplies the whole box: Left 0 comes from the first, Top 0 and Right 1920
    // from the second, Bottom 1080 from the third.
    ExpectBox(info, 0, 0, 1920, 1080);
    ExpectUntouched(info, before, 3, ZAVE_TVWALL_MAX_ENTRIES);
    ExpectIdentityKept(info, before);
    // The last request shows that the kind in the record selects both the command and the name of
    // the ID parameter.
    EXPECT_EQ(s.LastRequest(), kind() == Kind::Layout ? Get("QueryWndModeInfo", "WndModeID=t1")
                                                      : Get("QueryTWConfig", "TVID=t1"));
}

// One index counts the list's children and the record's entries: a child of another name,
// a comment among them too, leaves its entry as it was, and the box still covers it.
TEST_P(TvwallQuery, ChildrenOfOtherNamesKeepTheirEntries) {
    ASSERT_NE(s.handle, nullptr);
    TvwallInfo info = Prefilled(kind());
    const TvwallInfo before = info;
    // The item name of the opposite kind is a known element in the wrong list, and it must be
    // passed over like an unknown one.
    const std::string other = kind() == Kind::Layout ? "<Monitor/>" : "<Wnd/>";
    const std::string reply = OneItem(kind(), "4",
                                      Window(kind(), 1, 55, 80, 70, 90) + "<!-- a comment -->" + other +
                                          Window(kind(), 4, 52, 51, 3, 4));
    EXPECT_EQ(Query(reply, &info), 1);
    EXPECT_EQ(info.EntryCount, 4);
    ExpectEntry(info.Entries[0], 1, 55, 80, 70, 90);
    // The two skipped entries still hold Right 5 and Bottom 6. The box therefore takes its maxima
    // from 70, 5, 5, 3 and 90, 6, 6, 4, which gives 70 and 90.
    ExpectUntouched(info, before, 1, 3);
    ExpectEntry(info.Entries[3], 4, 52, 51, 3, 4);
    // Lefts 55, 61, 62, 52 and tops 80, 71, 72, 51 are all above 50: the seeds stay.
    ExpectBox(info, 50, 50, 70, 90);
    ExpectUntouched(info, before, 4, ZAVE_TVWALL_MAX_ENTRIES);
}

TEST_P(TvwallQuery, IndentedReplyReadsLikeCompact) {
    ASSERT_NE(s.handle, nullptr);
    // The comment takes child position 1, so the second window belongs in entry 2. If white space
    // between tags counted as children, the indented form would shift it further.
    const std::string items = Window(kind(), 1, 3, 4, 5, 6, "g-1", "n-1") + "<!--c-->" + Window(kind(), 3, 7, 8, 9, 10);
    const std::string compact = OneItem(kind(), "3", items);
    std::string indented;
    // A line of its own for every tag that follows another tag.
    for (char c : compact) {
        // A break goes in only between two tags, never next to text, so a value such as the 3 in a
        // Left element stays exactly as it was.
        if (c == '<' && !indented.empty() && indented.back() == '>') indented += "\n    ";
        indented += c;
    }
    indented += "\n";
    TvwallInfo a = Prefilled(kind());
    TvwallInfo b = Prefilled(kind());
    EXPECT_EQ(Query(compact, &a), 1);
    EXPECT_EQ(Query(indented, &b), 1);
    // Both records started out alike, so the whole of them can be compared, unused entries
    // included.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // Equal records could still both be wrong, so one entry behind the comment is checked against
    // its real values.
    ExpectEntry(b.Entries[2], 3, 7, 8, 9, 10);
}

TEST_P(TvwallQuery, BoxOverEntriesInUseOnly) {
    ASSERT_NE(s.handle, nullptr);
    struct Case {
        std::string label;
        std::string count;
        std::string items;
        int32_t entryCount;
        // In the order MinLeft, MinTop, MaxRight, MaxBottom.
        int box[4];
    };
    // The minima start at 50 and the maxima at 0, and entries can only widen them. For the
    // negative edges, Left -10 and 60 give -10, while Right -1 and -5 stay below the seed and
    // leave 0. A count of " 2xyz" is read as 2, and "many" as 0.
    const std::vector<Case> cases = {
        {"no entries", "0", "", 0, {50, 50, 0, 0}},
        {"a negative count", "-2", Window(kind(), 1, 1, 1, 1, 1), -2, {50, 50, 0, 0}},
        {"a count that is not a number", "many", Window(kind(), 1, 1, 1, 1, 1), 0, {50, 50, 0, 0}},
        {"all inside the seeds", "1", Window(kind(), 1, 50, 50, 0, 0), 1, {50, 50, 0, 0}},
        {"negative edges", "2", Window(kind(), 1, -10, -20, -1, -2) + Window(kind(), 2, 60, 70, -5, -6), 2,
         {-10, -20, 0, 0}},
        {"extreme edges", "2", Window(kind(), 1, INT32_MIN, 3, INT32_MAX, 4) + Window(kind(), 2, 0, INT32_MIN, 0, INT32_MAX),
         2, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
        {"a count with blanks and a tail", " 2xyz", Window(kind(), 1, 1, 2, 3, 4) + Window(kind(), 2, 5, 6, 7, 8), 2,
         {1, 2, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TvwallInfo info = Prefilled(kind());
        const TvwallInfo before = info;
        EXPECT_EQ(Query(OneItem(kind(), c.count, c.items), &info), 1);
        EXPECT_EQ(info.EntryCount, c.entryCount);
        ExpectBox(info, c.box[0], c.box[1], c.box[2], c.box[3]);
        // A count of -2 stays in the record as it is, but as a starting index it would point
        // before the array, so it is raised to 0.
        ExpectUntouched(info, before, std::max(c.entryCount, 0), ZAVE_TVWALL_MAX_ENTRIES);
    }
}

TEST_P(TvwallQuery, NumbersAreReadInTheMannerOfAtoi) {
    ASSERT_NE(s.handle, nullptr);
    const std::string item = kind() == Kind::Layout ? "Wnd" : "Monitor";
    // A wall entry with a GUID other than "NULL" also needs a name, or the query fails before the
    // numbers can be judged; a layout needs neither.
    const std::string display = kind() == Kind::Wall ? "<DisplayGUID>g</DisplayGUID><DisplayName>n</DisplayName>" : "";
    // Leading blanks and a sign are accepted and a tail is ignored: " -7 " gives -7, "12px" gives
    // 12, "x" gives 0. Values beyond 32 bits are held at the nearest limit, a result that C itself
    // does not promise for atoi. The item has no No attribute, which the query does not need.
    const std::string reply = OneItem(kind(), "+1",
                                      "<" + item + "><Index> -7 </Index><Left>12px</Left><Top>x</Top>"
                                      "<Right>99999999999</Right><Bottom>-99999999999</Bottom>" + display +
                                      "<Index>5</Index></" + item + ">");
    TvwallInfo info = Prefilled(kind());
    EXPECT_EQ(Query(reply, &info), 1);
    ExpectEntry(info.Entries[0], -7, 12, 0, INT32_MAX, INT32_MIN);  // the first Index counts
}

// The record is filled in stages and not rolled back: the count is stored before a missing SplitY
// is noticed, then entries are stored in order, and the box comes last, only on success. Callers
// must therefore not read a record after a failure as if it were unchanged.
TEST_P(TvwallQuery, FailuresKeepWhatWasRead) {
    ASSERT_NE(s.handle, nullptr);
    const bool layout = kind() == Kind::Layout;
    const std::string countName = layout ? "WndCount" : "MonitorCount";
    struct Case {
        std::string label;
        std::string reply;
        int32_t result;
        // The marker works because no reply in the table gives a count of -99.
        int32_t entryCount;  // -99: as before
        int filled;          // entries 0 .. filled - 1 read from the reply (Window i+1, 1, 2, 3, 4)
        bool boxWritten;
    };
    // The windows differ only in their Index, so the check of the filled entries can use the same
    // four edges throughout.
    auto windows = [&](int n) {
        std::string s;
        for (int i = 1; i <= n; ++i) s += Window(kind(), i, 1, 2, 3, 4);
        return s;
    };
    // Code 3 gives 0 here, unlike in GetTvwallID, which hands the 3 back. A count of 257 is
    // refused before it is stored, so the record keeps its 77, whereas a count of 3 with two
    // windows is stored and both windows are read before the query fails.
    const std::vector<Case> cases = {
        {"no children: success, record untouched", "<response/>", 1, -99, 0, false},
        {"no response element", "<answer><result code=\"0\"/></answer>", 0, -99, 0, false},
        {"not xml", "nothing", 0, -99, 0, false},
        {"the code 3", OneItem(kind(), "2", windows(2), "3"), 0, -99, 0, false},
        {"the code on the first child only",
         "<response><r code=\"1\"/><result code=\"0\"/><" + countName + ">0</" + countName +
             "><SplitX>1</SplitX><SplitY>1</SplitY></response>",
         0, -99, 0, false},
        {"no count element", "<response><result code=\"0\"/><SplitX>1</SplitX><SplitY>1</SplitY></response>", 0, -99,
         0, false},
        {"no SplitY: the count stays written",
         "<response><result code=\"0\"/><" + countName + ">2</" + countName + "><SplitX>1</SplitX></response>", 0, 2,
         0, false},
        {"fewer children than the count", OneItem(kind(), "3", windows(2)), 0, 3, 2, false},
        {"no list", "<response><result code=\"0\"/><" + countName + ">1</" + countName +
                        "><SplitX>1</SplitX><SplitY>1</SplitY></response>",
         0, 1, 0, false},
        {"no list needed for no entries", "<response><result code=\"0\"/><" + countName + ">0</" + countName +
                                              "><SplitX>1</SplitX><SplitY>1</SplitY></response>",
         1, 0, 0, true},
        {"an entry without Bottom", OneItem(kind(), "2", windows(1) + "<" + std::string(layout ? "Wnd" : "Monitor") +
                                                             "><Index>1</Index><Left>1</Left><Top>1</Top><Right>1</Right></" +
                                                             (layout ? "Wnd" : "Monitor") + ">"),
         0, 2, 1, false},
        {"more entries than the record holds: nothing taken",
         OneItem(kind(), std::to_string(ZAVE_TVWALL_MAX_ENTRIES + 1), windows(3)), 0, -99, 0, false},
        {"far more entries", OneItem(kind(), "99999999999", windows(1)), 0, -99, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TvwallInfo info = Prefilled(kind());
        const TvwallInfo before = info;
        EXPECT_EQ(Query(c.reply, &info), c.result);
        EXPECT_EQ(info.EntryCount, c.entryCount == -99 ? before.EntryCount : c.entryCount);
        for (int i = 0; i < c.filled; ++i) ExpectEntry(info.Entries[i], i + 1, 1, 2, 3, 4);
        if (c.boxWritten) {
            // The one row that writes the box has no entries, so the bare seeds are expected.
            ExpectBox(info, 50, 50, 0, 0);
        } else {
            ExpectBox(info, kJunk, kJunk, kJunk, kJunk);
        }
        ExpectIdentityKept(info, before);
        // Only these rows promise a wholly unchanged record; in the others the count at least has
        // been overwritten.
        if (c.entryCount == -99) {
            EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
        }
    }
}

// A reply with as many entries as the record holds, and room for them in the 409,600-byte
// reply buffer.
TEST_P(TvwallQuery, AsManyEntriesAsTheRecordHolds) {
    ASSERT_NE(s.handle, nullptr);
    std::string items;
    // Entry i gets the edges i, 2i, 3i and 4i, so the last one, with i = 255, holds 255, 510, 765
    // and 1020. The first supplies the box's minima of 0 and the last its maxima.
    for (int i = 0; i < ZAVE_TVWALL_MAX_ENTRIES; ++i) items += Window(kind(), i + 1, i, 2 * i, 3 * i, 4 * i);
    // The filler stands behind the last window, as child 257, so it lengthens the reply without
    // taking the position of a counted entry.
    items += "<!--" + std::string(200000, '.') + "-->";  // a long reply beyond the 1,024-byte request buffer
    TvwallInfo info = Prefilled(kind());
    EXPECT_EQ(Query(OneItem(kind(), std::to_string(ZAVE_TVWALL_MAX_ENTRIES), items), &info), 1);
    EXPECT_EQ(info.EntryCount, ZAVE_TVWALL_MAX_ENTRIES);
    ExpectEntry(info.Entries[255], 256, 255, 510, 765, 1020);
    ExpectBox(info, 0, 0, 765, 1020);

    // Here the blanks alone are as long as the reply buffer, so with the header and tags the reply
    // cannot fit and the query fails, although its one entry is valid.
    TvwallInfo big = Prefilled(kind());
    EXPECT_EQ(Query(OneItem(kind(), "1", Window(kind(), 1, 1, 1, 1, 1) + std::string(409600, ' ')), &big), 0);
}

// Without this line the parameterised tests above would not run at all. The kind becomes the last
// part of the test name in place of a bare index.
INSTANTIATE_TEST_SUITE_P(BothKinds, TvwallQuery, ::testing::Values(Kind::Layout, Kind::Wall),
                         [](const ::testing::TestParamInfo<Kind>& p) {
                             // Names given here must be unique and made of letters and digits, or
                             // GoogleTest rejects them.
                             return std::string(p.param == Kind::Layout ? "Layout" : "Wall");
                         });

// ---- The displays of wall monitors ---------------------------------------------------

TEST(TvwallQueryDisplays, NullGuidClearsBothFieldsAndLongTextsAreCut) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // The old texts in the record make clearing visible: a field that was merely skipped would
    // still read "old-guid" or "old-name".
    TvwallInfo info = Prefilled(Kind::Wall);
    const std::string reply =
        OneItem(Kind::Wall, "4",
                Window(Kind::Wall, 1, 1, 1, 1, 1, "NULL", "ignored") +
                    Window(Kind::Wall, 2, 1, 1, 1, 1, std::string(40, 'G'), std::string(35, 'N')) +
                    Window(Kind::Wall, 3, 1, 1, 1, 1, "", "") +
                    // "NULL" needs no name at all; any other GUID does.
                    "<Monitor><Index>4</Index><Left>1</Left><Top>1</Top><Right>1</Right><Bottom>1</Bottom>"
                    "<DisplayGUID>NULL</DisplayGUID></Monitor>");
    s.server.ExpectRequest().Reply(reply);
    EXPECT_EQ(QN_ZAVE_QuerOneTvwallInfos(s.handle, "t1", &info), 1);
    // Entries 0 and 3 both have the GUID "NULL", one with a name to be ignored and one with no
    // name element.
    for (int i : {0, 3}) {
        SCOPED_TRACE(i);
        // All 32 bytes are compared, since a lone NUL at the front would leave the rest of
        // "old-guid" behind it and still read as empty.
        EXPECT_EQ(std::vector<char>(info.Entries[i].DisplayGUID, info.Entries[i].DisplayGUID + 32),
                  std::vector<char>(32, 0));
        EXPECT_EQ(std::vector<char>(info.Entries[i].DisplayName, info.Entries[i].DisplayName + 32),
                  std::vector<char>(32, 0));
    }
    // The 40 and 35 characters are cut to 31, which leaves the last byte of each 32-byte field for
    // the NUL. An ID that is too long is refused by GetTvwallID instead.
    EXPECT_EQ(std::string(info.Entries[1].DisplayGUID), std::string(31, 'G'));
    EXPECT_EQ(std::string(info.Entries[1].DisplayName), std::string(31, 'N'));
    // An empty GUID is not the "NULL" case: it needs its name element and is copied as an empty
    // text.
    EXPECT_STREQ(info.Entries[2].DisplayGUID, "");
    EXPECT_STREQ(info.Entries[2].DisplayName, "");

    // A GUID other than "NULL" without a DisplayName: the GUID stays written, the query fails.
    TvwallInfo partial = Prefilled(Kind::Wall);
    // The GUID is stored before the name is looked for, so the failed query leaves a new GUID next
    // to the old name.
    s.server.ExpectRequest().Reply(OneItem(
        Kind::Wall, "1",
        "<Monitor><Index>1</Index><Left>1</Left><Top>1</Top><Right>1</Right><Bottom>1</Bottom>"
        "<DisplayGUID>g-x</DisplayGUID></Monitor>"));
    EXPECT_EQ(QN_ZAVE_QuerOneTvwallInfos(s.handle, "t1", &partial), 0);
    EXPECT_STREQ(partial.Entries[0].DisplayGUID, "g-x");
    EXPECT_STREQ(partial.Entries[0].DisplayName, "old-name");
}

}  // namespace
