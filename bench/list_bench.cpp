// The record-reading exports against the floor of the same work, measured in one run: the
// floor sends the same request over a raw socket, reads the same reply bytes, parses the body
// once with plain libxml2 and fills the same records by hand. Before its first timing each
// export's records are compared with the floor's, so that both are known to do the same work.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"

namespace {

// ---- Replies -------------------------------------------------------------------------

// prefix, i in `width` digits, suffix.
std::string Id(const char* prefix, int i, int width, const char* suffix = "") {
    // The number is padded with zeros but not cut when it has more digits than `width`: Id("Item
    // ", 7, 3, " x") gives "Item 007 x".
    char text[96];
    std::snprintf(text, sizeof text, "%s%0*d%s", prefix, width, i, suffix);
    return text;
}

// An address below `prefix` (two parts) for the i-th record.
std::string Ip(const char* prefix, int i) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%d.%d", prefix, i / 250, i % 250);
    return text;
}

// The leading space separates the attribute from what stands before it. The value is not escaped,
// so it must not contain a double quote, "<" or "&".
std::string Attr(const char* name, const std::string& value) { return std::string(" ") + name + "=\"" + value + "\""; }

std::string ListBody(const std::string& holder, const std::string& records) {
    // No white space may stand between the elements: the parser would keep it as text nodes, and
    // the floor takes the first child and the siblings after it for elements without looking at
    // their type.
    return "<response><result code=\"0\">Success!</result><parameters><" + holder + ">" + records + "</" + holder +
           "></parameters></response>";
}

// About 2,400 PUs in about 660 KB, near the top of the 819,200-byte reply buffer.
constexpr int kPuRecords = 2400;
std::string PuBody() {
    std::string records;
    for (int i = 0; i < kPuRecords; ++i) {
        // The values differ on purpose between records, so that the fallback rules are compared
        // too: Mode is empty in each third record and Description is "NULL" in each fifth. Record
        // 0 has both and must come out with Mode 1 and an empty Description.
        records += "<PU" + Attr("PUID", Id("3201000000", i, 6)) + Attr("PUName", Id("Gate ", i, 4)) +
                   Attr("Active", "1") + Attr("DomainID", "320100") + Attr("AreaID", Id("a", i % 40, 3)) +
                   Attr("MDUID", Id("m", i % 8, 2)) + Attr("HeartFreq", "30") + Attr("IsStart", "1") +
                   Attr("Mode", i % 3 == 0 ? "" : "2") + Attr("TelpNum", Id("13800", i, 6)) +
                   Attr("NoteContent", "checked in May") + Attr("IsSaveGpsLog", "0") +
                   Attr("GPSInter", "60") + Attr("Description", i % 5 == 0 ? "NULL" : "pole") +
                   Attr("MulticastIP", Ip("239.1.", i)) +
                   Attr("DeviceType", "IPC") + "/>";
    }
    return ListBody("PUList", records);
}

// About 1,500 GUs in about 380 KB of the 409,600-byte reply buffer.
constexpr int kGuRecords = 1500;
std::string GuBody() {
    std::string records;
    for (int i = 0; i < kGuRecords; ++i) {
        // Even records have an empty AlarmText, and Reserve2 is empty in all of them. The two fall
        // back differently: AlarmText stays empty, Reserve2 becomes "NULL".
        records += "<GU" + Attr("DomainID", "32010000000000") + Attr("GUID", Id("3201000000", i, 6, "01")) +
                   Attr("GUName", Id("Camera ", i, 4)) + Attr("GUType", "1") + Attr("PUID", Id("3201000000", i, 6)) +
                   Attr("WndModeID", Id("wnd", i % 4, 1)) + Attr("Description", "fixed lens, parking lot") +
                   Attr("AlarmText", i % 2 == 0 ? "" : "motion in the parking lot") + Attr("MSUID0", "msu01") +
                   Attr("MSUID1", "NULL") + Attr("MSUID2", "NULL") + Attr("Reserve2", "") + "/>";
    }
    return ListBody("GUList", records);
}

// About 1,900 domains in about 380 KB of the 409,600-byte reply buffer.
constexpr int kDomainRecords = 1900;
std::string DomainBody() {
    std::string records;
    for (int i = 0; i < kDomainRecords; ++i) {
        records += "<DomainInfo" + Attr("DomainID", Id("3201", i, 10)) + Attr("DomainName", Id("District ", i, 4)) +
                   Attr("DomainIP", Ip("10.1.", i)) +
                   Attr("BasePort", "9000") + Attr("DomainType", "1") + Attr("User", Id("admin", i % 10, 1)) +
                   Attr("Password", Id("pw", i, 6)) + Attr("IsSaveRunState", "1") + Attr("Inter", "300") + "/>";
    }
    // The list sits directly under "response", without a "parameters" element around it, so
    // FloorDomains goes down one level less than the PU and GU floors.
    return "<response><result code=\"0\">Success!</result><DomainList>" + records + "</DomainList></response>";
}

// About 1,300 cards in about 58 KB of the 61,440-byte door reply buffer.
constexpr int kCardRecords = 1300;
std::string CardBody() {
    std::string records;
    // i / 2 gives two neighbouring cards the same NameID: cards 0 and 1 both get "P0000000", while
    // their CardIDs differ.
    for (int i = 0; i < kCardRecords; ++i)
        records += "<Info" + Attr("CardID", Id("C", i, 9)) + Attr("NameID", Id("P", i / 2, 7)) + "/>";
    return "<response><result code=\"0\">Success!</result>" + records + "</response>";
}

// About 110 information items in about 3.9 KB of the 4,096-byte reply buffer.
constexpr int kItemRecords = 110;
std::string ItemBody() {
    std::string records;
    for (int i = 0; i < kItemRecords; ++i) records += "<Item" + Attr("InfoItem", Id("Item ", i, 3, " x")) + "/>";
    // As with the cards, the records have no list element of their own; they are siblings of
    // "result", and the floor finds them by name.
    return "<response><result code=\"0\">Success!</result>" + records + "</response>";
}

// About 300 door servers in about 58 KB of the 61,440-byte door reply buffer: four texts and
// seven numbers each.
constexpr int kDoorServerRecords = 300;
std::string DoorServerBody() {
    std::string records;
    for (int i = 0; i < kDoorServerRecords; ++i)
        records += "<Info" + Attr("DoorServerID", Id("ds", i, 6)) + Attr("DoorServerName", Id("Door server ", i, 4)) +
                   Attr("AccessMode", std::to_string(i % 3)) + Attr("DoorServerAddr", Ip("10.2.", i)) +
                   Attr("Port", std::to_string(4000 + i)) + Attr("DoorServerType", "3") +
                   Attr("SubType", std::to_string(i % 4)) + Attr("Baud", "9600") + Attr("Databit", "8") +
                   Attr("Stopbit", "1") + Attr("Verify", "0") + "/>";
    return "<response><result code=\"0\">Success!</result>" + records + "</response>";
}

// About 1,100 steps of a group in about 38 KB of the 40,960-byte buffer of the group query.
constexpr int kGroupStepRecords = 1100;
std::string GroupStepBody() {
    std::string records;
    for (int i = 0; i < kGroupStepRecords; ++i)
        records += "<Step" + Attr("StepID", std::to_string(700000 + i)) + Attr("Inter", std::to_string(5 + i % 60)) +
                   "/>";
    return "<response><result code=\"0\">Success!</result><StepList>" + records + "</StepList></response>";
}

std::string Get(const std::string& command, const std::string& params) {
    // The "?" ends the command for the server, and the blank line ends the request, which has no
    // body.
    return "GET /" + command + "?" + params + " HTTP/1.0\r\nSeq:20001\r\n\r\n";
}

// One list: its request, its reply, and where the body starts in the reply.
struct ListReply {
    // The order of these three members matters: they are initialised as declared, and `bodyAt` is
    // computed from the finished `reply`.
    std::string request;
    std::string reply;
    std::size_t bodyAt;
    ListReply(const char* command, const std::string& params, const std::string& body)
        : request(Get(command, params)), reply(bench::HttpReply(body)), bodyAt(reply.size() - body.size()) {
        // Registers the reply as a side effect of building the object. The objects below are
        // namespace-scope constants, so this happens during static initialisation, ahead of the
        // first session or client.
        bench::SetReply(command, reply);
    }
};

const ListReply kPu("QueryPU", "DomainID=d1&sign=0", PuBody());
const ListReply kGu("QueryTask", "DomainID=d1&sign=0", GuBody());
const ListReply kDomains("QueryDomain", "DomainID=", DomainBody());
const ListReply kCards("QueryDoorCardList", "param=noparam", CardBody());
const ListReply kItems("QueryPUInfoItemList", "param=param", ItemBody());
const ListReply kDoorServers("QueryDoorServerList", "DoorSysID=S1", DoorServerBody());
const ListReply kGroupSteps("QueryGroupConfig", "GroupID=g1", GroupStepBody());

// ---- The floor: one bare parse, the records filled by hand -------------------------------

// The value of the attribute of that name, null when there is none.
const char* Value(xmlNodePtr element, const char* name) {
    // An attribute with an empty value has no child node in libxml2, which is why that case gives
    // "" while a missing attribute gives null. The returned text belongs to the document and is
    // valid only as long as the Doc lives.
    for (xmlAttrPtr a = element->properties; a != nullptr; a = a->next) {
        if (std::strcmp(reinterpret_cast<const char*>(a->name), name) == 0)
            return a->children != nullptr && a->children->content != nullptr
                       ? reinterpret_cast<const char*>(a->children->content)
                       : "";
    }
    return nullptr;
}

// The word "NULL" in a reply counts as no value, just like an empty or missing attribute. The
// comparison is case-sensitive.
bool EmptyOrNull(const char* v) { return v == nullptr || *v == '\0' || std::strcmp(v, "NULL") == 0; }

template <std::size_t N>
void Put(char (&field)[N], const char* value, const char* otherwise) {
    // Text longer than N - 1 bytes is cut, so the field is always terminated. The rest is filled
    // with zeros, not just one terminator, because the records are later compared byte by byte:
    // "pole" in a field of 8 gives 4 letters and 4 zeros.
    const char* text = EmptyOrNull(value) ? otherwise : value;
    const std::size_t n = strnlen(text, N - 1);
    std::memcpy(field, text, n);
    std::memset(field + n, 0, N - n);
}

int32_t Number(const char* value, int32_t whenEmpty) {
    // Empty and "NULL" are different cases here: with a `whenEmpty` of 1, a missing or empty value
    // gives 1, "NULL" gives 0 and "2" gives 2.
    if (value == nullptr || *value == '\0') return whenEmpty;
    return std::strcmp(value, "NULL") == 0 ? 0 : static_cast<int32_t>(std::strtol(value, nullptr, 10));
}

// Unlike Put, this keeps the word "NULL" as text; only a missing attribute turns into an empty
// string.
std::string Text(const char* value) { return value == nullptr ? std::string() : std::string(value); }

// Receives the reply over the raw socket and parses its body; null on any failure.
struct DocFree {
    void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

Doc Receive(bench::RawClient& client, const ListReply& list) {
    // The floor knows the reply's exact size beforehand, so it reads that many bytes and does not
    // need to interpret the header.
    if (!client.Exchange(list.request, list.reply.size())) return nullptr;
    const char* body = client.data() + list.bodyAt;
    return Doc(xmlReadMemory(body, static_cast<int>(list.reply.size() - list.bodyAt), nullptr, nullptr,
                             XML_PARSE_NONET));
}

// The records of the lists that sit below the second child of "response".
xmlNodePtr CheckedList(xmlDocPtr doc) {
    xmlNodePtr response = xmlDocGetRootElement(doc);
    xmlNodePtr result = response->children;
    // Relies on "result" being the first child of "response" and having a "code" attribute, as in
    // the bodies built above.
    if (std::strcmp(Value(result, "code"), "0") != 0) return nullptr;
    // What this is depends on the list: the "parameters" element for PUs and GUs, "DomainList" for
    // domains, the first record for cards and items. It is null when nothing follows "result",
    // which the callers treat as a failure.
    return result->next;
}

// Writes one record per PU in the reply, so `list` needs room for kPuRecords of them. `count` is
// set only on success.
bool FloorPu(bench::RawClient& client, PuidInfo* list, int32_t* count) {
    Doc doc = Receive(client, kPu);
    if (!doc) return false;
    xmlNodePtr holder = CheckedList(doc.get());
    if (holder == nullptr) return false;
    int32_t n = 0;
    // `holder` is "parameters", its first child is "PUList", and the children of that are the
    // records. `n` advances together with `r`, so it is both the index and the final count.
    for (xmlNodePtr r = holder->children->children; r != nullptr; r = r->next, ++n) {
        PuidInfo& p = list[n];
        // Clears the padding and any field not set below, since Same compares whole records with
        // memcmp.
        std::memset(&p, 0, sizeof p);
        Put(p.PUID, Value(r, "PUID"), "NULL");
        Put(p.PUName, Value(r, "PUName"), "NULL");
        p.Active = Number(Value(r, "Active"), 0);
        Put(p.DomainID, Value(r, "DomainID"), "NULL");
        // The fallback differs by field: this one becomes "0" where most of the texts become
        // "NULL".
        Put(p.AreaID, Value(r, "AreaID"), "0");
        // No attribute of the reply feeds this field; it holds the text "NULL" in each record.
        Put(p.Reserved2, "NULL", "NULL");
        Put(p.MduID, Value(r, "MDUID"), "NULL");
        p.HeartFreq = Number(Value(r, "HeartFreq"), 0);
        p.IsStart = Number(Value(r, "IsStart"), 0);
        // The only number here whose fallback is not 0; the empty Mode of records 0, 3, 6 and so
        // on ends up as 1.
        p.Mode = Number(Value(r, "Mode"), 1);
        Put(p.TelpNum, Value(r, "TelpNum"), "NULL");
        Put(p.NoteContent, Value(r, "NoteContent"), "NULL");
        p.IsSaveGpsLog = Number(Value(r, "IsSaveGpsLog"), 0);
        p.GPSInter = Number(Value(r, "GPSInter"), 0);
        Put(p.Description, Value(r, "Description"), "");
        Put(p.MulticastIP, Value(r, "MulticastIP"), "NULL");
        const char* type = Value(r, "DeviceType");
        // Passing the value as its own fallback gets round Put's "NULL" rule: a DeviceType of
        // "NULL" would stay "NULL".
        Put(p.DeviceType, type, type == nullptr ? "" : type);  // copied as it is
    }
    *count = n;
    return true;
}

bool FloorGu(bench::RawClient& client, GuidInfo* list, int32_t* count) {
    Doc doc = Receive(client, kGu);
    if (!doc) return false;
    xmlNodePtr holder = CheckedList(doc.get());
    if (holder == nullptr) return false;
    int32_t n = 0;
    // Same nesting as in FloorPu: "parameters", then "GUList", then the records.
    for (xmlNodePtr r = holder->children->children; r != nullptr; r = r->next, ++n) {
        GuidInfo& g = list[n];
        // Needed for the memcmp in GuList::Same, as in FloorPu.
        std::memset(&g, 0, sizeof g);
        Put(g.DomainID, Value(r, "DomainID"), "NULL");
        Put(g.GUID, Value(r, "GUID"), "NULL");
        Put(g.GUName, Value(r, "GUName"), "NULL");
        g.GUType = Number(Value(r, "GUType"), 1);
        Put(g.PUID, Value(r, "PUID"), "NULL");
        Put(g.WndModeID, Value(r, "WndModeID"), "NULL");
        Put(g.Description, Value(r, "Description"), "");
        // Turns the empty text of even records, and a "NULL", into an empty field, whereas the
        // MSUID fields below keep "NULL".
        Put(g.AlarmText, Value(r, "AlarmText"), "");
        Put(g.MSUID0, Value(r, "MSUID0"), "NULL");
        Put(g.MSUID1, Value(r, "MSUID1"), "NULL");
        Put(g.MSUID2, Value(r, "MSUID2"), "NULL");
        Put(g.Reserve2, Value(r, "Reserve2"), "NULL");
    }
    *count = n;
    return true;
}

bool FloorDomains(bench::RawClient& client, std::vector<DomainInfo>* list) {
    // Cleared before the request, so a repeated call does not add to the old records and a failed
    // one leaves none behind.
    list->clear();
    Doc doc = Receive(client, kDomains);
    if (!doc) return false;
    xmlNodePtr holder = CheckedList(doc.get());
    if (holder == nullptr) return false;
    // `holder` is already "DomainList", so its children are the records.
    for (xmlNodePtr r = holder->children; r != nullptr; r = r->next) {
        if (std::strcmp(reinterpret_cast<const char*>(r->name), "DomainInfo") != 0) continue;
        DomainInfo d;
        d.DomainID = Text(Value(r, "DomainID"));
        d.DomainName = Text(Value(r, "DomainName"));
        d.DomainIP = Text(Value(r, "DomainIP"));
        d.BasePort = Text(Value(r, "BasePort"));
        d.DomainType = Text(Value(r, "DomainType"));
        d.User = Text(Value(r, "User"));
        d.Password = Text(Value(r, "Password"));
        d.IsSaveRunState = Number(Value(r, "IsSaveRunState"), 0);
        d.Inter = Number(Value(r, "Inter"), 0);
        // `d` is built anew in each round, so its strings can be moved into the list instead of
        // copied.
        list->push_back(std::move(d));
    }
    return true;
}

// Every element of that name, at any depth, in document order.
template <class Each>
void ForEach(xmlNodePtr n, const char* name, Each&& each) {
    // Handles an element before its children and those before its next sibling, which gives
    // document order. Siblings are walked by the loop and only depth uses recursion, so a list of
    // 1,300 cards does not deepen the stack.
    for (; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0) each(n);
        ForEach(n->children, name, each);
    }
}

bool FloorCards(bench::RawClient& client, std::list<CardInfo>* cards) {
    cards->clear();
    Doc doc = Receive(client, kCards);
    // The returned node is used only as a check here: the code must be "0" and at least one record
    // must follow "result".
    if (!doc || CheckedList(doc.get()) == nullptr) return false;
    // The search starts at the root and goes by name, so it does not depend on where the records
    // sit.
    ForEach(xmlDocGetRootElement(doc.get()), "Info", [&](xmlNodePtr e) {
        cards->push_back(CardInfo{Text(Value(e, "CardID")), Text(Value(e, "NameID"))});
    });
    return true;
}

bool FloorItems(bench::RawClient& client, std::vector<std::string>* items) {
    items->clear();
    Doc doc = Receive(client, kItems);
    if (!doc || CheckedList(doc.get()) == nullptr) return false;
    ForEach(xmlDocGetRootElement(doc.get()), "Item",
            [&](xmlNodePtr e) { items->push_back(Text(Value(e, "InfoItem"))); });
    return true;
}

bool FloorDoorServers(bench::RawClient& client, std::list<DoorServerInfo>* servers) {
    servers->clear();
    Doc doc = Receive(client, kDoorServers);
    if (!doc || CheckedList(doc.get()) == nullptr) return false;
    ForEach(xmlDocGetRootElement(doc.get()), "Info", [&](xmlNodePtr e) {
        DoorServerInfo server;
        server.DoorServerID = Text(Value(e, "DoorServerID"));
        server.DoorServerName = Text(Value(e, "DoorServerName"));
        server.AccessMode = Number(Value(e, "AccessMode"), 0);
        server.DoorServerAddr = Text(Value(e, "DoorServerAddr"));
        server.Port = Number(Value(e, "Port"), 0);
        server.DoorServerType = Number(Value(e, "DoorServerType"), 0);
        server.SubType = Number(Value(e, "SubType"), 0);
        server.Baud = Number(Value(e, "Baud"), 0);
        server.Databit = Number(Value(e, "Databit"), 0);
        server.Stopbit = Number(Value(e, "Stopbit"), 0);
        server.Verify = Number(Value(e, "Verify"), 0);
        servers->push_back(std::move(server));
    });
    return true;
}

bool FloorGroupSteps(bench::RawClient& client, std::list<GroupStepEx>* steps) {
    steps->clear();
    Doc doc = Receive(client, kGroupSteps);
    if (!doc || CheckedList(doc.get()) == nullptr) return false;
    ForEach(xmlDocGetRootElement(doc.get()), "Step", [&](xmlNodePtr e) {
        GroupStepEx& step = steps->emplace_back();
        step.StepID = Number(Value(e, "StepID"), 0);
        step.Inter = Number(Value(e, "Inter"), 0);
    });
    return true;
}

// ---- The pairs -----------------------------------------------------------------------

bool SameRecord(const DomainInfo& a, const DomainInfo& b) {
    return a.DomainID == b.DomainID && a.DomainName == b.DomainName && a.DomainIP == b.DomainIP &&
           a.BasePort == b.BasePort && a.User == b.User && a.Password == b.Password && a.DomainType == b.DomainType &&
           a.IsSaveRunState == b.IsSaveRunState && a.Inter == b.Inter;
}
bool SameRecord(const CardInfo& a, const CardInfo& b) { return a.CardID == b.CardID && a.NameID == b.NameID; }
bool SameRecord(const std::string& a, const std::string& b) { return a == b; }
bool SameRecord(const DoorServerInfo& a, const DoorServerInfo& b) {
    return a.DoorServerID == b.DoorServerID && a.DoorServerName == b.DoorServerName && a.AccessMode == b.AccessMode &&
           a.DoorServerAddr == b.DoorServerAddr && a.Port == b.Port && a.DoorServerType == b.DoorServerType &&
           a.SubType == b.SubType && a.Baud == b.Baud && a.Databit == b.Databit && a.Stopbit == b.Stopbit &&
           a.Verify == b.Verify;
}
bool SameRecord(const GroupStepEx& a, const GroupStepEx& b) { return a.StepID == b.StepID && a.Inter == b.Inter; }

template <class List>
bool SameLists(const List& a, const List& b, std::size_t expected) {
    // The sizes are checked first, because std::equal with three iterators trusts the second list
    // to be as long as the first. Comparing both with `expected` also keeps two equally short or
    // empty lists from passing as a match.
    return a.size() == expected && b.size() == expected &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return SameRecord(x, y); });
}

// Room for the largest fixed-record lists, kept out of the timings.
PuidInfo g_pus[ZAVE_PU_LIST_MAX];
// Kept apart from the export's array, so that neither side can pass the comparison with the
// other's results.
PuidInfo g_floorPus[ZAVE_PU_LIST_MAX];
GuidInfo g_gus[ZAVE_GU_LIST_MAX];
GuidInfo g_floorGus[ZAVE_GU_LIST_MAX];

// Each list: the export into its records, the floor into its own, and whether both hold the
// same records.
struct PuList {
    int32_t count = 0;
    int32_t floorCount = 0;
    // 1 means success for the PU, GU and domain exports; the card and item exports below report it
    // with 0.
    bool Export() { return QN_ZAVE_QuerPuidInfo(bench::Session(), "d1", nullptr, g_pus, 0, &count) == 1; }
    bool Floor(bench::RawClient& client) { return FloorPu(client, g_floorPus, &floorCount); }
    bool Same() const {
        // The counts are compared before memcmp, so only records that both sides filled are looked
        // at. The byte comparison covers padding and the bytes after each terminator as well.
        return count == kPuRecords && floorCount == count && std::memcmp(g_pus, g_floorPus, sizeof(PuidInfo) * count) == 0;
    }
};

struct GuList {
    int32_t count = 0;
    int32_t floorCount = 0;
    bool Export() { return QN_ZAVE_QuerGuidInfo(bench::Session(), "d1", nullptr, g_gus, 0, &count) == 1; }
    bool Floor(bench::RawClient& client) { return FloorGu(client, g_floorGus, &floorCount); }
    bool Same() const {
        return count == kGuRecords && floorCount == count && std::memcmp(g_gus, g_floorGus, sizeof(GuidInfo) * count) == 0;
    }
};

struct DomainList {
    std::vector<DomainInfo> records;
    std::vector<DomainInfo> floor;
    bool Export() { return QN_ZAVE_QueryDomainList(bench::Session(), &records) == 1; }
    bool Floor(bench::RawClient& client) { return FloorDomains(client, &floor); }
    bool Same() const { return SameLists(records, floor, kDomainRecords); }
};

struct CardList {
    std::list<CardInfo> records;
    std::list<CardInfo> floor;
    // Success is 0 here, not 1 as in the lists above.
    bool Export() { return QN_ZAVE_QueryCardList(bench::Session(), &records) == 0; }
    bool Floor(bench::RawClient& client) { return FloorCards(client, &floor); }
    bool Same() const { return SameLists(records, floor, kCardRecords); }
};

struct InfoItemList {
    std::vector<std::string> records;
    std::vector<std::string> floor;
    bool Export() { return QN_ZAVE_QueryInfoItemList(bench::Session(), &records, 0) == 0; }
    bool Floor(bench::RawClient& client) { return FloorItems(client, &floor); }
    bool Same() const { return SameLists(records, floor, kItemRecords); }
};

struct DoorServerList {
    DoorSysInfo system;
    std::list<DoorServerInfo> floor;
    DoorServerList() { system.DoorSysID = "S1"; }
    bool Export() { return QN_ZAVE_QueryDoorServerList(bench::Session(), &system) == 0; }
    bool Floor(bench::RawClient& client) { return FloorDoorServers(client, &floor); }
    bool Same() const { return SameLists(system.Servers, floor, kDoorServerRecords); }
};

struct GroupStepList {
    GroupEx group;
    std::list<GroupStepEx> floor;
    GroupStepList() { group.GroupID = "g1"; }
    bool Export() { return QN_ZAVE_QuerOneGroupInfos(bench::Session(), &group) == 1; }
    bool Floor(bench::RawClient& client) { return FloorGroupSteps(client, &floor); }
    bool Same() const { return SameLists(group.Steps, floor, kGroupStepRecords); }
};

// Each list's records and the floor's client live for the whole run, as a console keeps its
// own containers: objects made and dropped with every repetition would land at a different
// place in the heap each time, and whether glibc then gives the freed document's pages back
// after a call would depend on the order in which the repetitions ran.
template <class List>
struct PairState {
    List list;
    bench::RawClient client;
    bool same = false;  // one call of each side gave the same records
};
template <class List>
PairState<List>& State() {
    static PairState<List> state;
    return state;
}

// One call of each side before any timing, in a fixed order (the largest reply first): the
// allocator's adaptive thresholds and the session's receive buffer then start every timing
// from the state that the calls themselves bring about.
template <class List>
bool WarmUp() {
    PairState<List>& s = State<List>();
    s.same = s.list.Export() && s.list.Floor(s.client) && s.list.Same();
    return s.same;
}

template <class List>
void BM_Export(benchmark::State& state) {
    PairState<List>& s = State<List>();
    if (!s.same) {
        state.SkipWithError("the export and the floor differ");
        return;
    }
    for (auto _ : state) {
        if (!s.list.Export()) state.SkipWithError("the export failed");
    }
}

template <class List>
void BM_Floor(benchmark::State& state) {
    PairState<List>& s = State<List>();
    for (auto _ : state) {
        if (!s.list.Floor(s.client)) state.SkipWithError("the floor failed");
    }
}

BENCHMARK_TEMPLATE(BM_Export, PuList)->Name("BM_PuList")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Floor, PuList)->Name("BM_PuListFloor")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Export, GuList)->Name("BM_GuList")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Floor, GuList)->Name("BM_GuListFloor")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Export, DomainList)->Name("BM_DomainList")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Floor, DomainList)->Name("BM_DomainListFloor")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Export, CardList)->Name("BM_CardList")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Floor, CardList)->Name("BM_CardListFloor")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Export, InfoItemList)->Name("BM_InfoItemList")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Floor, InfoItemList)->Name("BM_InfoItemListFloor")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Export, DoorServerList)->Name("BM_DoorServerList")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Floor, DoorServerList)->Name("BM_DoorServerListFloor")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Export, GroupStepList)->Name("BM_GroupStepList")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Floor, GroupStepList)->Name("BM_GroupStepListFloor")->Unit(benchmark::kMicrosecond);

const bench::WarmUpStep kWarmUps[] = {
    {"BM_PuList", WarmUp<PuList>},         {"BM_GuList", WarmUp<GuList>},
    {"BM_DomainList", WarmUp<DomainList>}, {"BM_CardList", WarmUp<CardList>},
    {"BM_InfoItemList", WarmUp<InfoItemList>}, {"BM_DoorServerList", WarmUp<DoorServerList>},
    {"BM_GroupStepList", WarmUp<GroupStepList>},
};

const bench::RatioPair kPairs[] = {
    {"BM_PuList", "BM_PuListFloor"},         {"BM_GuList", "BM_GuListFloor"},
    {"BM_DomainList", "BM_DomainListFloor"}, {"BM_CardList", "BM_CardListFloor"},
    {"BM_InfoItemList", "BM_InfoItemListFloor"}, {"BM_DoorServerList", "BM_DoorServerListFloor"},
    {"BM_GroupStepList", "BM_GroupStepListFloor"},
};

// One call of one side, for heap and instruction profiles (valgrind): the export on the
// session, or the floor on a fresh client.
template <class List>
bool ExportOnce() {
    List list;
    // Reports only whether the call succeeded; the records are not compared with the floor's. If
    // no session exists yet, the login is part of this run, and the "none" entry below measures
    // that share alone.
    return list.Export();
}
template <class List>
bool FloorOnce() {
    List list;
    // The connection is made here, so its cost is part of the profile, unlike in BM_Floor.
    bench::RawClient client;
    return list.Floor(client);
}

const bench::OnceRun kOnce[] = {
    {"none", [] { return bench::Session() != nullptr; }},  // before an export: the session
    {"static", [] { return true; }},                       // before a floor: the replies only
    {"BM_PuList", ExportOnce<PuList>},         {"BM_PuListFloor", FloorOnce<PuList>},
    {"BM_GuList", ExportOnce<GuList>},         {"BM_GuListFloor", FloorOnce<GuList>},
    {"BM_DomainList", ExportOnce<DomainList>}, {"BM_DomainListFloor", FloorOnce<DomainList>},
    {"BM_CardList", ExportOnce<CardList>},     {"BM_CardListFloor", FloorOnce<CardList>},
    {"BM_InfoItemList", ExportOnce<InfoItemList>}, {"BM_InfoItemListFloor", FloorOnce<InfoItemList>},
    {"BM_DoorServerList", ExportOnce<DoorServerList>}, {"BM_DoorServerListFloor", FloorOnce<DoorServerList>},
    {"BM_GroupStepList", ExportOnce<GroupStepList>}, {"BM_GroupStepListFloor", FloorOnce<GroupStepList>},
};

}  // namespace
