// PUs through the exports, against the scripted server.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devices_test_support.h"
#include "support/session_fixture.h"
#include "zave/devices.h"
#include "zplat/com.h"

namespace {

using devtest::AllZero;
using devtest::Attrs;
using devtest::Call;
using devtest::Coded;
using devtest::CopiedReply;
using devtest::Fill;
using devtest::Get;
using devtest::Post;
using devtest::Set;
using devtest::Text;
using devtest::Untouched;
using devtest::kLeave;
using ztest::HttpReply;
using ztest::LoopbackSession;
using ztest::TraceCapture;

// Almost every field gets a value of its own, so a request that takes a value from the wrong field
// differs from the expected text. The tests change single fields of a copy to reach the special
// cases.
PuidInfo SamplePu() {
    PuidInfo p{};
    Set(p.PUName, "pn");
    Set(p.PUID, "p1");
    p.Active = 1;
    // Reserved1 and Reserved2 are filled with letters from end to end. No expected request
    // contains them, so a builder that sent either field would fail the byte comparison.
    Fill(p.Reserved1, 'R');
    Set(p.DomainID, "d1");
    Set(p.AreaID, "a1");
    Fill(p.Reserved2, 'S');
    Set(p.MduID, "m1");
    p.HeartFreq = 30;
    // DeviceTypeNum and DeviceType both travel under the key DeviceType, but in different
    // requests: the add sends the text, DeviceType=DVR, and the edit sends this number,
    // DeviceType=7.
    p.DeviceTypeNum = 7;
    Set(p.Description, "desc");
    p.IsStart = 1;
    p.Mode = 2;
    Set(p.TelpNum, "123");
    Set(p.NoteContent, "note");
    p.IsSaveGpsLog = 1;
    // A negative value shows that the number is sent with its sign, as GPSInter=-5.
    p.GPSInter = -5;
    Set(p.Position, "pos");
    Set(p.DeviceType, "DVR");
    Set(p.MulticastIP, "224.0.0.1");
    return p;
}

// The PU with AreaID "NULL", an empty MduID and Description "NULL".
PuidInfo NullishPu() {
    PuidInfo p = SamplePu();
    Set(p.AreaID, "NULL");
    Set(p.MduID, "");
    Set(p.Description, "NULL");
    return p;
}

// The DomainID here differs from the "d1" of SamplePu. The area move is expected to send
// DomainID=d1, which proves that it takes the domain from the PU record and only the AreaID from
// the area.
AreaInfo AreaWithId(const std::string& id) {
    AreaInfo a{};
    Set(a.AreaID, id);
    Set(a.DomainID, "other");
    return a;
}

// The part of an add request that stays the same for the SamplePu variants that go through
// AddParams. It starts with an ampersand because it follows either the description piece or, when
// that is left out, HeartFreq=30.
const std::string kAddTail =
    "&DeviceType=DVR&IsStart=1&Mode=2&TelpNum=123&NoteContent=note&IsSaveGpsLog=1&GPSInter=-5&Position=pos"
    "&MulticastIP=224.0.0.1";

// Each argument is a whole piece with its ampersand and key, such as "&AreaID=a1", or an empty
// string when the request must leave the key out. AddParams("", "", "") therefore gives
// "PUName=pn&PUID=p1&DomainID=d1&Active=1&HeartFreq=30&DeviceType=DVR..." with no empty keys in
// between.
std::string AddParams(const std::string& area, const std::string& mdu, const std::string& description) {
    return "PUName=pn&PUID=p1&DomainID=d1" + area + mdu + "&Active=1&HeartFreq=30" + description + kAddTail;
}

char g_out[819200];  // raw-reply output for the calls that do not look at it

// ---- List replies --------------------------------------------------------------------

const Attrs kPuAttrs = {
    {"PUID", "P1"},        {"PUName", "N1"},          {"Active", "1"},      {"DomainID", "D1"},
    {"AreaID", "A1"},      {"MDUID", "M1"},           {"HeartFreq", "30"},  {"IsStart", "1"},
    {"Mode", "2"},         {"TelpNum", "555"},        {"NoteContent", "note"}, {"IsSaveGpsLog", "1"},
    {"GPSInter", "60"},    {"Description", "desc"},   {"MulticastIP", "224.1.1.1"}, {"DeviceType", "IPC"},
};
// These are the attributes without which a record is rejected. Of the names in kPuAttrs only
// Description and DeviceType are absent here, because a record without them is still accepted and
// they read as empty text. A change to what the list requires must be made here and in the
// RecordsAndRules rows.
const char* const kRequiredPuAttrs[] = {"PUID",    "PUName", "Active",      "DomainID",     "AreaID",
                                        "MDUID",   "HeartFreq", "IsStart", "Mode",         "TelpNum",
                                        "NoteContent", "IsSaveGpsLog", "GPSInter", "MulticastIP"};

// A record element: the usual attributes with `changes` applied (the value kLeave leaves the
// attribute out).
std::string PuElement(const Attrs& changes = {}, const std::string& name = "PU") {
    return devtest::Element(name, kPuAttrs, changes);
}

// The list is read by position: the first child carries the code, and the first child of the
// second child holds the records. The text has no white space between the elements because white
// space there would count as a child and shift those positions.
std::string PuList(const std::string& code, const std::string& records) {
    return "<response><result code=\"" + code + "\">x</result><parameters><PUList>" + records +
           "</PUList></parameters></response>";
}

// Flattens a record into one line so that a mismatch shows the whole record. DeviceTypeNum and
// Reserved2 are included although no attribute supplies them. The last part is "z" only if
// Reserved1 and Position are zero in every byte, which also catches bytes left behind an empty
// Position text.
std::string Show(const PuidInfo& p) {
    return Text(p.PUName) + "|" + Text(p.PUID) + "|" + std::to_string(p.Active) + "|" + Text(p.DomainID) + "|" +
           Text(p.AreaID) + "|" + Text(p.Reserved2) + "|" + Text(p.MduID) + "|" + std::to_string(p.HeartFreq) + "|" +
           std::to_string(p.DeviceTypeNum) + "|" + Text(p.Description) + "|" + std::to_string(p.IsStart) + "|" +
           std::to_string(p.Mode) + "|" + Text(p.TelpNum) + "|" + Text(p.NoteContent) + "|" +
           std::to_string(p.IsSaveGpsLog) + "|" + std::to_string(p.GPSInter) + "|" + Text(p.Position) + "|" +
           Text(p.DeviceType) + "|" + Text(p.MulticastIP) + "|" +
           (AllZero(p.Reserved1) && AllZero(p.Position) ? "z" : "not zero");
}

// What the unchanged kPuAttrs must become. Three values do not come from the reply: Reserved2
// reads NULL, DeviceTypeNum is 0, and Position is empty, which gives the two bars between 60 and
// IPC.
const std::string kDefaultRecord = "N1|P1|1|D1|A1|NULL|M1|30|0|desc|1|2|555|note|1|60||IPC|224.1.1.1|z";

// Records with a known filling that Untouched recognises later. This lets a test tell a record
// that was never written from one that was written with zeros or empty texts.
std::vector<PuidInfo> Sentinels(std::size_t n) { return devtest::Sentinels<PuidInfo>(n); }

// ---- Requests ------------------------------------------------------------------------

TEST(PuRequests, ExactBytes) {
    // The expected result belongs to each row because the exports disagree on success: add, edit,
    // delete and list return 1, while the area move returns 0.
    struct Row {
        const char* name;
        Call call;
        std::string request;
        int32_t result;
    };
    const PuidInfo pu = SamplePu();
    const PuidInfo nullish = NullishPu();
    // In an add, the area "0" is sent like any other. The area move treats the same text
    // differently and sends AreaID=NULL for it.
    PuidInfo zeroArea = SamplePu();
    Set(zeroArea.AreaID, "0");
    // Near misses of the word NULL: lower case in AreaID and a trailing blank in MduID. Both must
    // be sent as they are. The empty Description is left out, so this record covers both outcomes
    // at once.
    PuidInfo lowerNull = SamplePu();
    Set(lowerNull.AreaID, "null");
    Set(lowerNull.MduID, "NULL ");
    Set(lowerNull.Description, "");
    // Line breaks and separators inside a value are neither escaped nor refused in a POST body.
    // The delete and the list, which are GET requests, refuse CR and LF instead.
    PuidInfo crlf = SamplePu();
    Set(crlf.NoteContent, "a\r\nb&c=d");
    // An all-zero record shows which keys may disappear: only AreaID, MduID and Description are
    // left out, while the other texts go out as empty values and the numbers as 0.
    const PuidInfo empty{};
    int32_t count = 0;
    PuidInfo list[4];
    // For the list, the area decides the query. A null, empty or "NULL" area asks by domain, and
    // any other area asks by AreaID alone, so the domain may then be null. The sign argument is
    // reduced to 0 or 1, so -1 goes out as sign=1. In the area move, "0" and an empty area both
    // become AreaID=NULL, but "00" is kept because the comparison is on text.
    const Row rows[] = {
        {"add, all pieces", [&](ZaveHandle h) { return QN_ZAVE_AddPuidInfo(h, &pu, g_out); },
         Post("AddPU", AddParams("&AreaID=a1", "&MduID=m1", "&Description=desc")), 1},
        {"add, NULL and empty pieces left out", [&](ZaveHandle h) { return QN_ZAVE_AddPuidInfo(h, &nullish, g_out); },
         Post("AddPU", AddParams("", "", "")), 1},
        {"add, area 0 is sent", [&](ZaveHandle h) { return QN_ZAVE_AddPuidInfo(h, &zeroArea, g_out); },
         Post("AddPU", AddParams("&AreaID=0", "&MduID=m1", "&Description=desc")), 1},
        {"add, only the exact word NULL counts",
         [&](ZaveHandle h) { return QN_ZAVE_AddPuidInfo(h, &lowerNull, g_out); },
         Post("AddPU", AddParams("&AreaID=null", "&MduID=NULL ", "")), 1},
        {"add, a POST body goes out unchanged", [&](ZaveHandle h) { return QN_ZAVE_AddPuidInfo(h, &crlf, g_out); },
         Post("AddPU", "PUName=pn&PUID=p1&DomainID=d1&AreaID=a1&MduID=m1&Active=1&HeartFreq=30&Description=desc"
                       "&DeviceType=DVR&IsStart=1&Mode=2&TelpNum=123&NoteContent=a\r\nb&c=d&IsSaveGpsLog=1"
                       "&GPSInter=-5&Position=pos&MulticastIP=224.0.0.1"),
         1},
        {"add, empty record", [&](ZaveHandle h) { return QN_ZAVE_AddPuidInfo(h, &empty, g_out); },
         Post("AddPU", "PUName=&PUID=&DomainID=&Active=0&HeartFreq=0&DeviceType=&IsStart=0&Mode=0&TelpNum="
                       "&NoteContent=&IsSaveGpsLog=0&GPSInter=0&Position=&MulticastIP="),
         1},
        {"edit", [&](ZaveHandle h) { return QN_ZAVE_PropPuidInfo(h, &pu, g_out); },
         Post("EditPU", "PUName=pn&PUID=p1&DomainID=d1&AreaID=a1&MduID=m1&Active=1&HeartFreq=30&Description=desc"
                        "&DeviceType=7"),
         1},
        {"edit sends NULL and empty values", [&](ZaveHandle h) { return QN_ZAVE_PropPuidInfo(h, &nullish, g_out); },
         Post("EditPU", "PUName=pn&PUID=p1&DomainID=d1&AreaID=NULL&MduID=&Active=1&HeartFreq=30&Description=NULL"
                        "&DeviceType=7"),
         1},
        {"delete", [](ZaveHandle h) { return QN_ZAVE_DelePuidInfo(h, "p1", "d1", g_out); },
         Get("DeletePU", "PUID=p1&DomainID=d1"), 1},
        {"delete, values unescaped", [](ZaveHandle h) { return QN_ZAVE_DelePuidInfo(h, "a&b=c d", "", g_out); },
         Get("DeletePU", "PUID=a&b=c d&DomainID="), 1},
        {"list by domain, NULL area, sign 0",
         [&](ZaveHandle h) { return QN_ZAVE_QuerPuidInfo(h, "d1", "NULL", list, 0, &count); },
         Get("QueryPU", "DomainID=d1&sign=0"), 1},
        {"list by domain, empty area, sign 1",
         [&](ZaveHandle h) { return QN_ZAVE_QuerPuidInfo(h, "d1", "", list, 1, &count); },
         Get("QueryPU", "DomainID=d1&sign=1"), 1},
        {"list by domain, null area", [&](ZaveHandle h) { return QN_ZAVE_QuerPuidInfo(h, "d1", nullptr, list, 0, &count); },
         Get("QueryPU", "DomainID=d1&sign=0"), 1},
        {"list by area, sign -1", [&](ZaveHandle h) { return QN_ZAVE_QuerPuidInfo(h, "d1", "a1", list, -1, &count); },
         Get("QueryPU", "AreaID=a1&sign=1"), 1},
        {"list by area, null domain", [&](ZaveHandle h) { return QN_ZAVE_QuerPuidInfo(h, nullptr, "a1", list, 0, &count); },
         Get("QueryPU", "AreaID=a1&sign=0"), 1},
        {"area move", [&](ZaveHandle h) { AreaInfo a = AreaWithId("a7"); return QN_ZAVE_ModifyPUArea(h, &pu, &a); },
         Post("ModfiyPUAreaID", "PUID=p1&DomainID=d1&AreaID=a7"), 0},
        {"area move, area 0", [&](ZaveHandle h) { AreaInfo a = AreaWithId("0"); return QN_ZAVE_ModifyPUArea(h, &pu, &a); },
         Post("ModfiyPUAreaID", "PUID=p1&DomainID=d1&AreaID=NULL"), 0},
        {"area move, empty area", [&](ZaveHandle h) { AreaInfo a = AreaWithId(""); return QN_ZAVE_ModifyPUArea(h, &pu, &a); },
         Post("ModfiyPUAreaID", "PUID=p1&DomainID=d1&AreaID=NULL"), 0},
        {"area move, area 00 goes as it is",
         [&](ZaveHandle h) { AreaInfo a = AreaWithId("00"); return QN_ZAVE_ModifyPUArea(h, &pu, &a); },
         Post("ModfiyPUAreaID", "PUID=p1&DomainID=d1&AreaID=00"), 0},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // One reply suits every row. Add, edit and delete accept any whole reply, the area move
        // needs the code 0, and the list needs the code 0 and a list node, which may be empty.
        s.server.ExpectRequest().Reply(PuList("0", ""));
        EXPECT_EQ(row.call(s.handle), row.result) << row.name;
        EXPECT_EQ(s.LastRequest(), row.request) << row.name;
    }
    // One request per row in total, so no call sent a second message that LastRequest would have
    // hidden.
    EXPECT_EQ(s.Requests().size(), std::size(rows));
}

// Reads of the caller's fields stop at their width, even without a NUL in them.
TEST(PuRequests, FieldsWithoutNulAreReadToTheirWidthOnly) {
    // Fill leaves no NUL in a field, so the field width is the only thing that ends the text. A
    // reader that looked for a NUL would run into the following fields and the request would grow
    // longer than expected.
    PuidInfo pu = SamplePu();
    Fill(pu.PUName, 'A');
    Fill(pu.TelpNum, '9');
    Fill(pu.Description, 'd');
    Fill(pu.MulticastIP, 'M');
    const std::string a32(32, 'A');
    // All 12 bytes of TelpNum are used when sending. When a list reply is read into the same
    // field, only 11 characters are kept, because the twelfth byte is needed for the NUL.
    const std::string nines(12, '9');
    const std::string d1024(1024, 'd');
    const std::string m32(32, 'M');
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    s.server.ExpectRequest().Reply("ok");
    EXPECT_EQ(QN_ZAVE_AddPuidInfo(s.handle, &pu, g_out), 1);
    EXPECT_EQ(s.LastRequest(),
              Post("AddPU", "PUName=" + a32 + "&PUID=p1&DomainID=d1&AreaID=a1&MduID=m1&Active=1&HeartFreq=30"
                            "&Description=" + d1024 + "&DeviceType=DVR&IsStart=1&Mode=2&TelpNum=" + nines +
                            "&NoteContent=note&IsSaveGpsLog=1&GPSInter=-5&Position=pos&MulticastIP=" + m32));
    s.server.ExpectRequest().Reply("ok");
    EXPECT_EQ(QN_ZAVE_PropPuidInfo(s.handle, &pu, g_out), 1);
    EXPECT_EQ(s.LastRequest(), Post("EditPU", "PUName=" + a32 +
                                                  "&PUID=p1&DomainID=d1&AreaID=a1&MduID=m1&Active=1&HeartFreq=30"
                                                  "&Description=" + d1024 + "&DeviceType=7"));
    PuidInfo mover = SamplePu();
    Fill(mover.PUID, 'P');
    AreaInfo area{};
    Fill(area.AreaID, 'Z');
    // The area move parses its reply, so it needs a real code 0 here. The plain "ok" used for the
    // add and the edit would make it return -1.
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_ModifyPUArea(s.handle, &mover, &area), 0);
    EXPECT_EQ(s.LastRequest(), Post("ModfiyPUAreaID", "PUID=" + std::string(64, 'P') + "&DomainID=d1&AreaID=" +
                                                          std::string(32, 'Z')));
}

// Nothing is sent for a missing record, text or output, a GET value with CR or LF, or a
// parameter text that does not fit.
TEST(PuRequests, GuardsSendNothing) {
    const PuidInfo pu = SamplePu();
    const AreaInfo area = AreaWithId("a1");
    PuidInfo list[2];
    int32_t count = 0;
    struct Row {
        const char* name;
        Call call;
        int32_t result;
    };
    // A refusal returns 0 for add, edit, delete and list but -1 for the area move, where 0 already
    // means success. A null domain is refused only when the area selects the query by domain. The
    // two rows that are too long exceed the limit by one: "PUID=" with 496 characters and
    // "&DomainID=d" make 512, which leaves no room for the NUL.
    const Row rows[] = {
        {"add, null record", [](ZaveHandle h) { return QN_ZAVE_AddPuidInfo(h, nullptr, g_out); }, 0},
        {"add, null out", [&](ZaveHandle h) { return QN_ZAVE_AddPuidInfo(h, &pu, nullptr); }, 0},
        {"edit, null record", [](ZaveHandle h) { return QN_ZAVE_PropPuidInfo(h, nullptr, g_out); }, 0},
        {"edit, null out", [&](ZaveHandle h) { return QN_ZAVE_PropPuidInfo(h, &pu, nullptr); }, 0},
        {"delete, null puid", [](ZaveHandle h) { return QN_ZAVE_DelePuidInfo(h, nullptr, "d", g_out); }, 0},
        {"delete, null domain", [](ZaveHandle h) { return QN_ZAVE_DelePuidInfo(h, "p", nullptr, g_out); }, 0},
        {"delete, null out", [](ZaveHandle h) { return QN_ZAVE_DelePuidInfo(h, "p", "d", nullptr); }, 0},
        {"delete, CR LF", [](ZaveHandle h) { return QN_ZAVE_DelePuidInfo(h, "p\r\n", "d", g_out); }, 0},
        {"delete, LF", [](ZaveHandle h) { return QN_ZAVE_DelePuidInfo(h, "p", "d\n", g_out); }, 0},
        {"delete, too long",
         [](ZaveHandle h) { return QN_ZAVE_DelePuidInfo(h, std::string(496, 'p').c_str(), "d", g_out); }, 0},
        {"list, null array", [&](ZaveHandle h) { return QN_ZAVE_QuerPuidInfo(h, "d", "a", nullptr, 0, &count); }, 0},
        {"list, null count", [&](ZaveHandle h) { return QN_ZAVE_QuerPuidInfo(h, "d", "a", list, 0, nullptr); }, 0},
        {"list, null domain by domain",
         [&](ZaveHandle h) { return QN_ZAVE_QuerPuidInfo(h, nullptr, "NULL", list, 0, &count); }, 0},
        {"list, CR in area", [&](ZaveHandle h) { return QN_ZAVE_QuerPuidInfo(h, "d", "a\r", list, 0, &count); }, 0},
        {"list, too long",
         [&](ZaveHandle h) { return QN_ZAVE_QuerPuidInfo(h, "d", std::string(498, 'a').c_str(), list, 0, &count); },
         0},
        {"area move, null PU", [&](ZaveHandle h) { return QN_ZAVE_ModifyPUArea(h, nullptr, &area); }, -1},
        {"area move, null area", [&](ZaveHandle h) { return QN_ZAVE_ModifyPUArea(h, &pu, nullptr); }, -1},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) EXPECT_EQ(row.call(s.handle), row.result) << row.name;
    // No request was scripted for these calls, so this single check after the loop covers all the
    // rows: any byte sent by one of them would show up here.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
    // The most that fits the 512-byte parameter texts with their NUL: "PUID=" + 495 + "&DomainID=d"
    // and "AreaID=" + 497 + "&sign=0" are 511 characters each.
    s.server.ExpectRequest().Reply("ok");
    // The same session is used again, which also shows that the refused calls left the connection
    // usable.
    EXPECT_EQ(QN_ZAVE_DelePuidInfo(s.handle, std::string(495, 'p').c_str(), "d", g_out), 1);
    EXPECT_EQ(s.LastRequest(), Get("DeletePU", "PUID=" + std::string(495, 'p') + "&DomainID=d"));
    s.server.ExpectRequest().Reply(PuList("0", ""));
    EXPECT_EQ(QN_ZAVE_QuerPuidInfo(s.handle, "d", std::string(497, 'a').c_str(), list, 0, &count), 1);
    EXPECT_EQ(s.LastRequest(), Get("QueryPU", "AreaID=" + std::string(497, 'a') + "&sign=0"));
}

// Without a handle each export returns its own failure value, again -1 for the area move. The
// next-query export returns 0 here, although it returns 1 whenever it has a session.
TEST(PuRequests, NullHandle) {
    const PuidInfo pu = SamplePu();
    const AreaInfo area = AreaWithId("a");
    PuidInfo list[1];
    // Preset to a value that the list would not produce here, so the check at the end proves that
    // the count was not written.
    int32_t count = 5;
    EXPECT_EQ(QN_ZAVE_AddPuidInfo(nullptr, &pu, g_out), 0);
    EXPECT_EQ(QN_ZAVE_DelePuidInfo(nullptr, "p", "d", g_out), 0);
    EXPECT_EQ(QN_ZAVE_PropPuidInfo(nullptr, &pu, g_out), 0);
    EXPECT_EQ(QN_ZAVE_QuerPuidInfo(nullptr, "d", "a", list, 0, &count), 0);
    EXPECT_EQ(QN_ZAVE_QuerNextPuidInfo(nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(QN_ZAVE_ModifyPUArea(nullptr, &pu, &area), -1);
    EXPECT_EQ(count, 5);
}

TEST(PuRequests, TraceNotes) {
    const PuidInfo pu = SamplePu();
    const AreaInfo area = AreaWithId("0");
    // The session is opened before the first capture, so nothing traced while connecting can
    // appear among the expected texts.
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const std::string editParams =
        "PUName=pn&PUID=p1&DomainID=d1&AreaID=a1&MduID=m1&Active=1&HeartFreq=30&Description=desc&DeviceType=7";
    // The area is "0", yet the text contains NULL. The note is therefore traced after the area has
    // been replaced, and it shows the same parameters as the message.
    const std::string moveParams = "PUID=p1&DomainID=d1&AreaID=NULL";
    {
        // Each capture lives in its own block, so the comparison sees only the lines of that call.
        // The edit first traces its note and then the message, in this order, and the spelling of
        // the note is part of what is compared.
        TraceCapture trace;
        s.server.ExpectRequest().Reply("ok");
        EXPECT_EQ(QN_ZAVE_PropPuidInfo(s.handle, &pu, g_out), 1);
        EXPECT_EQ(trace.Texts(),
                  (std::vector<std::string>{"Porp PU::::" + editParams + "\n", Post("EditPU", editParams) + "\n"}));
    }
    {
        TraceCapture trace;
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(QN_ZAVE_ModifyPUArea(s.handle, &pu, &area), 0);
        EXPECT_EQ(trace.Texts(), (std::vector<std::string>{"ModifyPUArea::::" + moveParams + "\n",
                                                           Post("ModfiyPUAreaID", moveParams) + "\n"}));
    }
    {
        // The add and the delete trace only their messages.
        TraceCapture trace;
        s.server.ExpectRequest().Reply("ok");
        EXPECT_EQ(QN_ZAVE_AddPuidInfo(s.handle, &pu, g_out), 1);
        s.server.ExpectRequest().Reply("ok");
        EXPECT_EQ(QN_ZAVE_DelePuidInfo(s.handle, "p", "d", g_out), 1);
        // Two calls give two texts, one message each. A note added to either export would raise
        // this number.
        EXPECT_EQ(trace.Texts().size(), 2u);
    }
}

// ---- Raw replies ---------------------------------------------------------------------

TEST(PuRawReplies, AnyWholeReplyIsCopied) {
    const PuidInfo pu = SamplePu();
    struct Op {
        const char* name;
        std::function<int32_t(ZaveHandle, char*)> call;
        std::size_t buffer;  // the reply must fit this, header included
    };
    const Op ops[] = {
        {"add", [&](ZaveHandle h, char* out) { return QN_ZAVE_AddPuidInfo(h, &pu, out); }, 4096},
        {"edit", [&](ZaveHandle h, char* out) { return QN_ZAVE_PropPuidInfo(h, &pu, out); }, 4096},
        {"delete", [](ZaveHandle h, char* out) { return QN_ZAVE_DelePuidInfo(h, "p", "d", out); }, 1024},
    };
    const std::string bodies[] = {Coded("7"), "not XML at all"};
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Op& op : ops) {
        for (const std::string& body : bodies) {
            std::vector<char> out(8192, 'x');
            s.server.ExpectRequest().Reply(body);
            EXPECT_EQ(op.call(s.handle, out.data()), 1) << op.name << " / " << body;
            const std::string copied = CopiedReply(body);
            EXPECT_EQ(std::string(out.data(), copied.size()), copied) << op.name;
            EXPECT_EQ(out[copied.size()], 'x') << op.name << ": nothing written past the reply's length";
        }
        // A reply that does not fit is read to its end and dropped; the next reply is read in step.
        std::vector<char> out(8192, 'x');
        s.server.ExpectRequest().Send(devtest::PaddedReply(Coded("0"), op.buffer + 1));
        EXPECT_EQ(op.call(s.handle, out.data()), 0) << op.name << " oversize";
        EXPECT_EQ(out[0], 'x') << op.name;
        const std::string fits = devtest::PaddedReply(Coded("0"), op.buffer);
        s.server.ExpectRequest().Send(fits);
        EXPECT_EQ(op.call(s.handle, out.data()), 1) << op.name << " at the limit";
        EXPECT_EQ(std::string(out.data(), 8), "<respons") << op.name;
    }
    for (const Op& op : ops) {
        LoopbackSession fresh;
        ASSERT_NE(fresh.handle, nullptr);
        std::vector<char> out(op.buffer, 'x');
        fresh.server.ExpectRequest().Close();
        EXPECT_EQ(op.call(fresh.handle, out.data()), 0) << op.name << " without a reply";
        EXPECT_EQ(out[0], 'x') << op.name;
    }
}

// A reply without a body leaves only zero bytes, as many as the reply's header.
TEST(PuRawReplies, EmptyBodyIsCopied) {
    const PuidInfo pu = SamplePu();
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<char> out(4096, 'x');
    s.server.ExpectRequest().Reply("");
    EXPECT_EQ(QN_ZAVE_AddPuidInfo(s.handle, &pu, out.data()), 1);
    const std::string copied = CopiedReply("");
    EXPECT_EQ(std::string(out.data(), copied.size()), copied);
    EXPECT_EQ(out[copied.size()], 'x');
}

// ---- Area move -----------------------------------------------------------------------

TEST(ModifyPUArea, OnlyTheExactCodeZeroSucceeds) {
    const PuidInfo pu = SamplePu();
    const AreaInfo area = AreaWithId("a1");
    struct Row {
        std::string body;
        int32_t result;
    };
    // The code is compared as text, so "00" and " 0" fail although they are zero as numbers.
    // Unlike the list, the move finds the result element by its name: in the row with the root "a"
    // it is not the first child and still counts. The first result decides, so the later code 3 is
    // ignored.
    const Row rows[] = {
        {Coded("0"), 0},
        {Coded("3"), -1},
        {Coded(""), -1},
        {Coded("00"), -1},
        {Coded(" 0"), -1},
        {Coded("1"), -1},
        {"<response><result>x</result></response>", -1},
        {"<response><other code=\"0\"/></response>", -1},
        {"<a><b/><result code=\"0\"/><result code=\"3\"/></a>", 0},
        {"not XML", -1},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        s.server.ExpectRequest().Reply(row.body);
        EXPECT_EQ(QN_ZAVE_ModifyPUArea(s.handle, &pu, &area), row.result) << row.body;
    }
    // The records are only read.
    const PuidInfo before = SamplePu();
    // Comparing the raw bytes with fresh records covers the reserved fields and the bytes behind
    // each NUL too. The same two records went through every call above.
    const AreaInfo areaBefore = AreaWithId("a1");
    EXPECT_EQ(std::memcmp(&pu, &before, sizeof pu), 0);
    EXPECT_EQ(std::memcmp(&area, &areaBefore, sizeof area), 0);

    LoopbackSession fresh;
    ASSERT_NE(fresh.handle, nullptr);
    fresh.server.ExpectRequest().Close();
    // A lost connection gives the same -1 as a code other than 0, so the caller cannot tell the
    // two apart from the result.
    EXPECT_EQ(QN_ZAVE_ModifyPUArea(fresh.handle, &pu, &area), -1);
}

// ---- The list ------------------------------------------------------------------------

TEST(QuerPuidInfo, RecordsAndRules) {
    // The records are given even for calls that fail, because records are stored one by one and
    // those before the failure remain. The count is written only on success, so after a failure
    // the caller cannot learn from it how many entries are filled.
    struct Row {
        const char* name;
        std::string reply;
        int32_t result;
        std::vector<std::string> records;  // the caller's array afterwards, from index 0
        int32_t count;                     // -1: not written
    };
    // The line break after the opening tag becomes the first child of the response. The result
    // element is then no longer in first place, no code is found and the list fails.
    const std::string indented = "<response>\r\n  <result code=\"0\">x</result>\r\n  <parameters><PUList>" +
                                 PuElement() + "</PUList></parameters>\r\n</response>";
    // Empty and "NULL" are not always alike. Required texts become "NULL" for both, AreaID becomes
    // "0" and Description becomes empty. An empty Mode gives 1, but "NULL" gives 0, and DeviceType
    // keeps the word NULL. Numbers accept leading blanks and a sign, stop at the first other
    // character ("12abc" gives 12) and are held at the int32 limits. Texts are cut one short of
    // their field, so a PUID of 70 characters keeps 63.
    const Row rows[] = {
        {"two records", PuList("0", PuElement() + PuElement({{"PUID", "P2"}, {"PUName", "N2"}})), 1,
         {kDefaultRecord, "N2|P2|1|D1|A1|NULL|M1|30|0|desc|1|2|555|note|1|60||IPC|224.1.1.1|z"}, 2},
        {"NULL, empty and missing optional values",
         PuList("0", PuElement({{"AreaID", "NULL"}, {"Mode", ""}, {"Description", "NULL"}, {"DeviceType", kLeave}})),
         1, {"N1|P1|1|D1|0|NULL|M1|30|0||1|1|555|note|1|60|||224.1.1.1|z"}, 1},
        {"every text empty",
         PuList("0", PuElement({{"PUID", ""}, {"PUName", ""}, {"Active", ""}, {"DomainID", ""}, {"AreaID", ""},
                                {"MDUID", ""}, {"HeartFreq", ""}, {"IsStart", ""}, {"Mode", ""}, {"TelpNum", ""},
                                {"NoteContent", ""}, {"IsSaveGpsLog", ""}, {"GPSInter", ""}, {"Description", ""},
                                {"MulticastIP", ""}, {"DeviceType", ""}})),
         1, {"NULL|NULL|0|NULL|0|NULL|NULL|0|0||0|1|NULL|NULL|0|0|||NULL|z"}, 1},
        {"every text NULL",
         PuList("0", PuElement({{"PUID", "NULL"}, {"PUName", "NULL"}, {"Active", "NULL"}, {"DomainID", "NULL"},
                                {"AreaID", "NULL"}, {"MDUID", "NULL"}, {"HeartFreq", "NULL"}, {"IsStart", "NULL"},
                                {"Mode", "NULL"}, {"TelpNum", "NULL"}, {"NoteContent", "NULL"},
                                {"IsSaveGpsLog", "NULL"}, {"GPSInter", "NULL"}, {"Description", "NULL"},
                                {"MulticastIP", "NULL"}, {"DeviceType", "NULL"}})),
         1, {"NULL|NULL|0|NULL|0|NULL|NULL|0|0||0|0|NULL|NULL|0|0||NULL|NULL|z"}, 1},
        {"only the exact word NULL counts", PuList("0", PuElement({{"AreaID", "null"}, {"PUID", "NULL "}})), 1,
         {"N1|NULL |1|D1|null|NULL|M1|30|0|desc|1|2|555|note|1|60||IPC|224.1.1.1|z"}, 1},
        {"decimal readings",
         PuList("0", PuElement({{"Active", "  -7"}, {"HeartFreq", "12abc"}, {"IsStart", "99999999999"},
                                {"Mode", "x9"}, {"IsSaveGpsLog", "+3"}, {"GPSInter", "-99999999999"}})),
         1,
         {"N1|P1|-7|D1|A1|NULL|M1|12|0|desc|" + std::to_string(INT32_MAX) + "|0|555|note|3|" +
          std::to_string(INT32_MIN) + "||IPC|224.1.1.1|z"},
         1},
        {"texts are cut to their fields",
         PuList("0", PuElement({{"TelpNum", "12345678901234567890"}, {"PUID", std::string(70, 'p')},
                                {"DeviceType", std::string(40, 't')}})),
         1,
         {"N1|" + std::string(63, 'p') + "|1|D1|A1|NULL|M1|30|0|desc|1|2|12345678901|note|1|60||" +
          std::string(31, 't') + "|224.1.1.1|z"},
         1},
        {"list node without children", PuList("0", ""), 1, {}, 0},
        {"response without children", "<response/>", 0, {}, -1},
        {"empty code", PuList("", PuElement()), 0, {}, -1},
        {"code 00", PuList("00", PuElement()), 0, {}, -1},
        {"code blank 0", PuList(" 0", PuElement()), 0, {}, -1},
        {"code 3", PuList("3", PuElement()), 0, {}, -1},
        {"no code", "<response><result/><p><l>" + PuElement() + "</l></p></response>", 0, {}, -1},
        {"indented: the first child is white space", indented, 0, {}, -1},
        {"white space inside the list node fails at it",
         PuList("0", PuElement() + "\n" + PuElement({{"PUID", "P2"}})), 0, {kDefaultRecord}, -1},
        {"missing MulticastIP fails, earlier records stay",
         PuList("0", PuElement() + PuElement({{"MulticastIP", kLeave}})), 0, {kDefaultRecord}, -1},
        {"missing optional attributes read empty",
         PuList("0", PuElement({{"Description", kLeave}, {"DeviceType", kLeave}})), 1,
         {"N1|P1|1|D1|A1|NULL|M1|30|0||1|2|555|note|1|60|||224.1.1.1|z"}, 1},
        {"a text record node fails", PuList("0", "text"), 0, {}, -1},
        {"a comment record node fails", PuList("0", PuElement() + "<!--c-->"), 0, {kDefaultRecord}, -1},
        {"no second child", "<response><result code=\"0\"/></response>", 0, {}, -1},
        {"second child without children", "<response><result code=\"0\"/><parameters/></response>", 0, {}, -1},
        {"names play no part",
         "<response><a code=\"0\"/><b><c>" + PuElement({}, "x") + "</c><d>" + PuElement({{"PUID", "P9"}}) +
             "</d></b><e/></response>",
         1, {kDefaultRecord}, 1},
        {"only direct children of the list node are records",
         PuList("0", "<g>" + PuElement({{"PUID", "inner"}}) + "</g>"), 0, {}, -1},
        {"the first response element",
         "<root>" + PuList("0", PuElement()) + PuList("7", "") + "</root>", 1, {kDefaultRecord}, 1},
        {"no response element", "<reply><result code=\"0\"/><p><l>" + PuElement() + "</l></p></reply>", 0, {}, -1},
        {"not XML", "no XML here", 0, {}, -1},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        // No row yields more than two records, so the other entries must stay untouched. The entry
        // of a failing record must stay untouched as well, which means that a record is complete
        // before it is stored.
        std::vector<PuidInfo> list = Sentinels(4);
        int32_t count = 99;
        s.server.ExpectRequest().Reply(row.reply);
        EXPECT_EQ(QN_ZAVE_QuerPuidInfo(s.handle, "d1", "NULL", list.data(), 0, &count), row.result) << row.name;
        // 99 is the preset, so finding it again means the export did not write the count. A list
        // without records writes 0 and stays distinguishable.
        EXPECT_EQ(count, row.count < 0 ? 99 : row.count) << row.name;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i < row.records.size())
                EXPECT_EQ(Show(list[i]), row.records[i]) << row.name << " record " << i;
            else
                EXPECT_TRUE(Untouched(list[i])) << row.name << " record " << i;
        }
        EXPECT_EQ(s.LastRequest(), Get("QueryPU", "DomainID=d1&sign=0")) << row.name;
    }
}

TEST(QuerPuidInfo, EveryRequiredAttributeIsRequired) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const char* name : kRequiredPuAttrs) {
        std::vector<PuidInfo> list = Sentinels(3);
        int32_t count = 99;
        // The incomplete record stands between two good ones. The first must be stored, and the
        // third must not be, which shows that reading stops at the failure instead of skipping the
        // bad record.
        s.server.ExpectRequest().Reply(PuList("0", PuElement() + PuElement({{name, kLeave}}) + PuElement()));
        EXPECT_EQ(QN_ZAVE_QuerPuidInfo(s.handle, "d", "a", list.data(), 1, &count), 0) << name;
        EXPECT_EQ(count, 99) << name;
        EXPECT_EQ(Show(list[0]), kDefaultRecord) << name;
        EXPECT_TRUE(Untouched(list[1])) << name;
        EXPECT_TRUE(Untouched(list[2])) << name;
    }
}

// No more than ZAVE_PU_LIST_MAX records are ever written: a longer list is refused before
// the array is touched, while a list of exactly that many entries is read.
TEST(QuerPuidInfo, ArrayCapacity) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // With the real record in front, the filler makes the list one entry too long. The filler
    // elements have no attributes and would fail anyway, so the result 0 alone proves nothing.
    // Only the untouched first entry shows that the number of entries is checked before any record
    // is stored.
    std::string filler;
    for (int i = 0; i < ZAVE_PU_LIST_MAX; ++i) filler += "<a/>";
    std::vector<PuidInfo> list = Sentinels(ZAVE_PU_LIST_MAX + 1);
    int32_t count = 99;
    s.server.ExpectRequest().Reply(PuList("0", PuElement() + filler));
    EXPECT_EQ(QN_ZAVE_QuerPuidInfo(s.handle, "d", "", list.data(), 0, &count), 0);
    EXPECT_EQ(count, 99);
    EXPECT_TRUE(Untouched(list[0]));
    // ZAVE_PU_LIST_MAX entries: the first is read; the second, without attributes, ends it.
    filler.resize(filler.size() - 4);
    s.server.ExpectRequest().Reply(PuList("0", PuElement() + filler));
    EXPECT_EQ(QN_ZAVE_QuerPuidInfo(s.handle, "d", "", list.data(), 0, &count), 0);
    EXPECT_EQ(Show(list[0]), kDefaultRecord);
    EXPECT_TRUE(Untouched(list[1]));
}

// The reply, header included, must fit 819,200 bytes.
TEST(QuerPuidInfo, ReplyLimit) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<PuidInfo> list = Sentinels(1);
    int32_t count = 99;
    // One byte too many for the whole message, although it holds a single good record. The reply
    // after it is read correctly on the same connection, so the oversize one must have been
    // consumed in full.
    s.server.ExpectRequest().Send(devtest::PaddedReply(PuList("0", PuElement()), 819201));
    EXPECT_EQ(QN_ZAVE_QuerPuidInfo(s.handle, "d", "", list.data(), 0, &count), 0);
    EXPECT_TRUE(Untouched(list[0]));
    s.server.ExpectRequest().Send(devtest::PaddedReply(PuList("0", PuElement()), 819200));
    EXPECT_EQ(QN_ZAVE_QuerPuidInfo(s.handle, "d", "", list.data(), 0, &count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Show(list[0]), kDefaultRecord);

    LoopbackSession fresh;
    ASSERT_NE(fresh.handle, nullptr);
    fresh.server.ExpectRequest().Close();
    EXPECT_EQ(QN_ZAVE_QuerPuidInfo(fresh.handle, "d", "", list.data(), 0, &count), 0);
    // The count still has the 1 from the successful call before, so the failure without a reply
    // did not reset it.
    EXPECT_EQ(count, 1);
}

// The list initialises COM on its thread; the area move relies on it being initialised.
TEST(QuerPuidInfo, InitialisesComItself) {
    // Each variable starts with a value that its check at the end rejects. If a session cannot be
    // opened and the lambda returns early, the test fails instead of passing unnoticed.
    int32_t moveWithoutCom = 0;
    int32_t fresh = -1;
    int32_t moveAfterwards = 1;
    int32_t multithreaded = -1;
    // COM is initialised per thread, so a new thread is needed to begin without it, whatever other
    // tests did on the main one. The argument false keeps the session fixture from initialising
    // it, and the first move depends on that.
    std::thread([&] {
        LoopbackSession s(false);
        if (s.handle == nullptr) return;
        const PuidInfo pu = SamplePu();
        const AreaInfo area = AreaWithId("a");
        s.server.ExpectRequest().Reply(Coded("0"));
        // The scripted code is 0, so the -1 expected here comes from the missing COM and not from
        // the server.
        moveWithoutCom = QN_ZAVE_ModifyPUArea(s.handle, &pu, &area);
        std::vector<PuidInfo> list(1);
        int32_t count = 0;
        s.server.ExpectRequest().Reply(PuList("0", PuElement()));
        fresh = QN_ZAVE_QuerPuidInfo(s.handle, "d", "", list.data(), 0, &count);
        s.server.ExpectRequest().Reply(Coded("0"));
        // The same call as the first move, on the same thread and with the same reply. It succeeds
        // now because the list has left COM initialised, so the order of these three calls
        // matters.
        moveAfterwards = QN_ZAVE_ModifyPUArea(s.handle, &pu, &area);
    }).join();
    std::thread([&] {
        // This thread has already chosen the multithreaded model. The list then returns 0 although
        // the reply is good, so a caller on such a thread gets no records.
        zplat::CoInitializeEx(nullptr, zplat::COINIT_MULTITHREADED);
        {
            // The inner block ends the session before COM is uninitialised on this thread.
            LoopbackSession s(false);
            if (s.handle == nullptr) return;
            std::vector<PuidInfo> list = Sentinels(1);
            int32_t count = 99;
            s.server.ExpectRequest().Reply(PuList("0", PuElement()));
            multithreaded = QN_ZAVE_QuerPuidInfo(s.handle, "d", "", list.data(), 0, &count);
            // A separate value for the case that the list wrote to the count or the array, so that
            // it cannot be mistaken for the plain failure that is expected.
            if (count != 99 || !Untouched(list[0])) multithreaded = -2;
        }
        zplat::CoUninitialize();
    }).join();
    // The checks run after both threads have been joined, so the values are final and are read
    // without a race.
    EXPECT_EQ(moveWithoutCom, -1);
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(moveAfterwards, 0);
    EXPECT_EQ(multithreaded, 0);
}

TEST(QuerNextPuidInfo, ReturnsOneSendsNothingAndDrains) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    s.server.Send(HttpReply("stale, not XML"));
    // The unrequested reply must have arrived before the export runs. Otherwise the export could
    // find nothing to discard, and the reply would turn up later.
    ASSERT_TRUE(ztest::WaitArrived(s.handle));
    EXPECT_EQ(QN_ZAVE_QuerNextPuidInfo(s.handle, 1, 2, 3, 4), 1);
    EXPECT_FALSE(ztest::WaitArrived(s.handle, 0));  // the export itself discarded it
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
    const PuidInfo pu = SamplePu();
    const AreaInfo area = AreaWithId("a");
    s.server.ExpectRequest().Reply(Coded("0"));
    // If the stale text were still waiting, the move would read it as its own reply and return -1,
    // because it is not XML.
    EXPECT_EQ(QN_ZAVE_ModifyPUArea(s.handle, &pu, &area), 0);
    // The move accounts for the only request, which confirms that the next-query export sent none.
    EXPECT_EQ(s.Requests().size(), 1u);
}

}  // namespace
