// Every export's comment ends with a statement of its limits and of what it needs of COM on the
// calling thread ("Limits: reply N bytes; send 10 s, reply 10 s per wait and 5 s per header
// line. COM: needed.", in the terms of zave/common.h), and every family header names its
// exports of each COM kind. These tests read the headers and hold each statement to what the
// export does:
//  - the room of its reply: the export's reads of a reply take a whole reply of exactly N bytes
//    and drop one of N + 1 bytes as too large;
//  - its waits: whether it sends, reads a reply, awaits a message of the server's own and sends
//    an answer to it; the 3 s connect and the 10 s send are timed;
//  - COM: whether it creates a DOM document, and whether COM is initialised on the thread when
//    it does (it set COM up itself) on a thread that had none, and on one of the
//    multithreaded apartment.
// What an export does is seen from inside the library: the link redirects the library's calls
// of zave::RecvMessageEx, zplat::XmlDocument::Create and zplat::SocketSend to the wrappers below
// (-Wl,--wrap), which note each call made on the observed thread and pass it on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZaveClient.h"
#include "client/session/transport.h"
#include "support/scripted_server.h"
#include "support/wire.h"
#include "zplat/com.h"
#include "zplat/dom.h"
#include "zplat/sockets.h"

// The waits that the statements name are the transport's.
static_assert(zave::kRecvWaitSeconds == 10, "each wait for incoming bytes: 10 s");
static_assert(zave::kLineGiveUpSeconds == 5, "a header line: 5 s");

// ---- The wrappers ----------------------------------------------------------------------------

namespace {

struct Read {
    std::size_t capacity = 0;
    bool toBuffer = false;  // a reply read into a buffer; a null buffer drops the message
    int32_t result = 0;
    bool overflow = false;
};

struct Observed {
    std::vector<Read> reads;
    std::string sent;       // every byte the export handed to the socket
    int creates = 0;        // DOM documents the export asked for
    bool comAtFirstCreate = false;
    bool sentBeforeFirstRead = false;
};

std::mutex g_mutex;
std::map<std::thread::id, Observed> g_observed;  // the threads being observed

template <class F>
void Note(F&& f) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_observed.find(std::this_thread::get_id());
    if (it != g_observed.end()) f(it->second);
}

}  // namespace

zave::Received ZaveLimitsRealRecv(zplat::Socket s, char* out, std::size_t capacity)
    __asm__("__real__ZN4zave13RecvMessageExEiPcm");
zave::Received ZaveLimitsWrapRecv(zplat::Socket s, char* out, std::size_t capacity)
    __asm__("__wrap__ZN4zave13RecvMessageExEiPcm");
zplat::HRESULT ZaveLimitsRealCreate(const char* progId, zplat::XmlDocument* out)
    __asm__("__real__ZN5zplat11XmlDocument6CreateEPKcPS0_");
zplat::HRESULT ZaveLimitsWrapCreate(const char* progId, zplat::XmlDocument* out)
    __asm__("__wrap__ZN5zplat11XmlDocument6CreateEPKcPS0_");
long ZaveLimitsRealSend(zplat::Socket s, const void* data, std::size_t count, bool dontWait)
    __asm__("__real__ZN5zplat10SocketSendEiPKvmb");
long ZaveLimitsWrapSend(zplat::Socket s, const void* data, std::size_t count, bool dontWait)
    __asm__("__wrap__ZN5zplat10SocketSendEiPKvmb");

zave::Received ZaveLimitsWrapRecv(zplat::Socket s, char* out, std::size_t capacity) {
    const zave::Received received = ZaveLimitsRealRecv(s, out, capacity);
    Note([&](Observed& o) {
        if (o.reads.empty()) o.sentBeforeFirstRead = !o.sent.empty();
        o.reads.push_back(Read{capacity, out != nullptr, received.result, received.overflow});
    });
    return received;
}

zplat::HRESULT ZaveLimitsWrapCreate(const char* progId, zplat::XmlDocument* out) {
    Note([&](Observed& o) {
        if (o.creates++ == 0) o.comAtFirstCreate = zplat::ComIsInitialized();
    });
    return ZaveLimitsRealCreate(progId, out);
}

long ZaveLimitsWrapSend(zplat::Socket s, const void* data, std::size_t count, bool dontWait) {
    const long sent = ZaveLimitsRealSend(s, data, count, dontWait);
    if (sent > 0) Note([&](Observed& o) { o.sent.append(static_cast<const char*>(data), static_cast<std::size_t>(sent)); });
    return sent;
}

namespace {

// ---- The statements in the headers -------------------------------------------------------------

enum class Com { NotNeeded, Needed, SetsUp, SetsUpAnyApartment, Unknown };

const char* ComText(Com c) {
    switch (c) {
        case Com::NotNeeded: return "not needed";
        case Com::Needed: return "needed";
        case Com::SetsUp: return "sets it up";
        case Com::SetsUpAnyApartment: return "sets it up (any apartment)";
        case Com::Unknown: break;
    }
    return "?";
}

struct Statement {
    std::string header;
    std::string text;                 // the comment's "Limits: ..." to its end
    std::vector<std::size_t> rooms;   // "reply N bytes"
    bool connect = false, send = false, replyWaits = false, serverMessage = false, answer = false;
    bool noReply = false, nothingSent = false, anySize = false;
    Com com = Com::Unknown;
};

std::string Collapse(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (space) {
            blank = !out.empty();
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

bool Has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

Statement ParseStatement(const std::string& header, const std::string& comment) {
    Statement st;
    st.header = header;
    const std::size_t at = comment.rfind("Limits:");
    if (at == std::string::npos) return st;
    st.text = comment.substr(at);
    const std::size_t com = st.text.find(" COM: ");
    const std::string limits = st.text.substr(0, com);
    static const std::regex room("reply ([0-9][0-9,]*) bytes");
    for (std::sregex_iterator it(limits.begin(), limits.end(), room), end; it != end; ++it) {
        std::string digits = (*it)[1];
        digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
        st.rooms.push_back(std::stoul(digits));
    }
    const std::string waits = " 10 s per wait and 5 s per header line";
    st.connect = Has(limits, "connect 3 s");
    st.send = Has(limits, "send 10 s");
    st.replyWaits = Has(limits, ("reply" + waits).c_str());
    st.serverMessage = Has(limits, ("the server's message" + waits).c_str());
    st.answer = Has(limits, "the answer's send 10 s");
    st.noReply = Has(limits, "no reply is read");
    st.nothingSent = Has(limits, "nothing is sent");
    st.anySize = Has(limits, "the server's message may be of any size");
    if (com != std::string::npos) {
        const std::string kind = st.text.substr(com + 6);
        if (kind.rfind("needed.", 0) == 0) st.com = Com::Needed;
        else if (kind.rfind("not needed.", 0) == 0) st.com = Com::NotNeeded;
        else if (kind.rfind("sets it up (any apartment).", 0) == 0) st.com = Com::SetsUpAnyApartment;
        else if (kind.rfind("sets it up.", 0) == 0) st.com = Com::SetsUp;
    }
    return st;
}

struct Headers {
    std::map<std::string, Statement> exports;                     // by export
    std::map<std::string, std::map<std::string, Com>> summaries;  // by header: what its top comment says
    std::map<std::string, std::vector<std::string>> families;     // by header: its exports
    std::vector<std::string> problems;
};

// The top comment's paragraph "COM on the calling thread (zplat/com.h): ...": clauses split at
// ';', each naming exports and saying whether they need COM, set it up or do not need it; "the
// others" and "none of these" name the rest.
void ParseSummary(const std::string& header, const std::string& top, Headers* h) {
    const std::string key = "COM on the calling thread (zplat/com.h):";
    std::size_t at = top.find(key);
    if (at == std::string::npos) {
        h->problems.push_back(header + ": no paragraph \"" + key + "\" in its first comment");
        return;
    }
    std::string paragraph = top.substr(at + key.size());
    paragraph = paragraph.substr(0, paragraph.find(" Each export's comment"));
    std::map<std::string, Com>& summary = h->summaries[header];
    std::optional<Com> rest;
    std::stringstream clauses(paragraph);
    std::string clause;
    static const std::regex name("QN_ZAVE_[A-Za-z0-9_]+");
    while (std::getline(clauses, clause, ';')) {
        const Com kind = Has(clause, "set it up") || Has(clause, "sets it up") ? Com::SetsUp
                         : Has(clause, "not need") || Has(clause, "none of")   ? Com::NotNeeded
                                                                                : Com::Needed;
        bool named = false;
        for (std::sregex_iterator it(clause.begin(), clause.end(), name), end; it != end; ++it) {
            summary[it->str()] = kind;
            named = true;
        }
        if (Has(clause, "the others") || Has(clause, "none of")) rest = kind;
        else if (!named) h->problems.push_back(header + ": the clause \"" + clause + "\" names no export");
    }
    for (const std::string& e : h->families[header])
        if (!summary.count(e)) {
            if (rest) summary[e] = *rest;
            else h->problems.push_back(header + ": its COM paragraph does not cover " + e);
        }
}

Headers ReadHeaders() {
    Headers h;
    const std::string dir = std::string(ZAVE_PUBLIC_INCLUDE_DIR) + "/zave";
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 2 && n.compare(n.size() - 2, 2, ".h") == 0) names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::ifstream in(dir + "/" + n);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string s = buffer.str();
        const std::string header = "zave/" + n;
        std::string top, last;
        std::size_t pos = 0;
        for (;;) {
            const std::size_t c = s.find("/*", pos);
            const std::size_t d = s.find("ZAVE_API", pos);
            if (c == std::string::npos && d == std::string::npos) break;
            if (c < d) {
                const std::size_t end = s.find("*/", c);
                last = Collapse(s.substr(c + 2, end - c - 2));
                if (top.empty()) top = last;
                pos = end + 2;
                continue;
            }
            pos = d + 8;
            const std::size_t paren = s.find('(', d);
            if (paren == std::string::npos || paren > s.find(';', d)) continue;
            std::size_t b = paren;
            while (b > d && s[b - 1] == ' ') --b;
            std::size_t a = b;
            while (a > d && (std::isalnum(static_cast<unsigned char>(s[a - 1])) || s[a - 1] == '_')) --a;
            const std::string name = s.substr(a, b - a);
            if (name.rfind("QN_ZAVE_", 0) != 0) continue;
            h.exports[name] = ParseStatement(header, last);
            h.families[header].push_back(name);
        }
        if (n != "common.h") ParseSummary(header, top, &h);
    }
    return h;
}

const Headers& TheHeaders() {
    static const Headers h = ReadHeaders();
    return h;
}

// ---- Calling every export ---------------------------------------------------------------------

// Arguments that pass every export's guards, so that each sends its request (where it has one).
struct Args {
    std::vector<char> out = std::vector<char>(1 << 20);  // room for any reply
    std::vector<char> text = std::vector<char>(ZAVE_GUID_TEXT_CAPACITY);
    char id[ZAVE_TOUR_GROUP_ID_SIZE] = {};
    int32_t num = 0, count = 0;
    AreaInfo area{};
    AdminInfo admin{};
    DomainInfo domain;
    std::vector<DomainInfo> domains;
    PuidInfo pu{};
    std::vector<PuidInfo> pus = std::vector<PuidInfo>(ZAVE_PU_LIST_MAX);
    GuidInfo gu{};
    std::vector<GuidInfo> gus = std::vector<GuidInfo>(ZAVE_GU_LIST_MAX);
    std::vector<std::string> items;
    std::string item = "item";
    std::vector<ExtraInfoItem> extra = {{"name", "text"}};
    MsuInfo msu{};
    MduInfo mdu{};
    std::vector<MsuInfo> msus = std::vector<MsuInfo>(ZAVE_SERVER_LIST_MAX);
    std::vector<MduInfo> mdus = std::vector<MduInfo>(ZAVE_SERVER_LIST_MAX);
    ClientInfo client{};
    UserInfo user{};
    UserGuidRight guidRight{};
    UserSecuInfo secu{};
    TvwallInfo tv{};
    TourInfo tour{};
    std::unique_ptr<GroupInfo> group = std::make_unique<GroupInfo>();
    GroupEx groupEx;
    GroupStepEx step;
    std::list<DoorSysInfo> systems;
    DoorSysInfo sys;
    DoorAreaInfo doorArea;
    DoorServerInfo server;
    DoorInfo door;
    CardPerson person;
    CardInfo card;
    std::list<CardPerson> persons;
    std::list<CardInfo> cards;
    std::list<DoorRightItem> rights;
    std::list<DoorRelationItem> relations;

    Args() {
        using ztest::Set;
        Set(area.DomainID, "d1");
        Set(area.DomainName, "n1");
        Set(admin.User, "u1");
        Set(guidRight.User, "u1");
        Set(guidRight.GUID, "g1");
        Set(secu.User, "u1");
        Set(secu.DefenseID, "f1");
        Set(tv.DomainID, "d1");
        Set(tv.Name, "n1");
        Set(tv.ID, "t1");
        Set(tour.DomainID, "d1");
        Set(tour.Name, "n1");
        Set(tour.TourID, "t1");
        Set(group->DomainID, "d1");
        Set(group->GroupID, "g1");
        Set(group->Name, "n1");
        text[0] = '\0';
        sys.DoorSysID = "s1";
        doorArea.DoorSys = &sys;
        server.DoorSys = &sys;
        door.DoorSys = &sys;
    }
};

struct Row {
    const char* name;
    std::function<int64_t(ZaveHandle, Args&)> call;
};

#define ROW(name, ...) Row{#name, [](ZaveHandle h, Args& a) -> int64_t { (void)a; return static_cast<int64_t>(name(h, __VA_ARGS__)); }}
#define ROW0(name) Row{#name, [](ZaveHandle h, Args&) -> int64_t { return static_cast<int64_t>(name(h)); }}

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        // Session (QN_ZAVE_Login is the login of every run).
        Row{"QN_ZAVE_Login", nullptr},
        Row{"QN_ZAVE_Logout", nullptr},
        ROW0(QN_ZAVE_ReceiveRequ),
        ROW0(QN_ZAVE_KeepAlive),
        ROW(QN_ZAVE_QueryServiceVersion, "admin", a.out.data()),
        // Domains, areas, administrators.
        ROW(QN_ZAVE_AddAreaInfo, 1, &a.area),
        ROW(QN_ZAVE_DeleAreaInfo, 1, "d1", "admin", a.out.data()),
        ROW(QN_ZAVE_PropAreaInfo, 1, &a.area, a.out.data()),
        ROW(QN_ZAVE_QuerAreaInfo, 0, "d1", nullptr, a.out.data(), 0, 0),
        ROW(QN_ZAVE_QuerNextAreaInfo, 0, 0, 0, 0),
        ROW(QN_ZAVE_AddAdminInfo, &a.admin),
        ROW(QN_ZAVE_DeleAdminInfo, "u1", "admin", "d1", nullptr),
        ROW(QN_ZAVE_PropAdminInfo, &a.admin),
        ROW(QN_ZAVE_QuerAdminInfo, "d1", nullptr, "admin", a.out.data()),
        ROW(QN_ZAVE_QuerNextAdminInfo, 0, 0, 0, 0),
        ROW(QN_ZAVE_QueryDomainList, &a.domains),
        ROW(QN_ZAVE_AddDomain, &a.domain),
        ROW(QN_ZAVE_ModifyDomain, &a.domain),
        ROW(QN_ZAVE_DeleteDomain, "d1"),
        // PUs and GUs.
        ROW(QN_ZAVE_AddPuidInfo, &a.pu, a.out.data()),
        ROW(QN_ZAVE_DelePuidInfo, "p1", "d1", a.out.data()),
        ROW(QN_ZAVE_PropPuidInfo, &a.pu, a.out.data()),
        ROW(QN_ZAVE_QuerPuidInfo, "d1", "a1", a.pus.data(), 0, &a.count),
        ROW(QN_ZAVE_QuerNextPuidInfo, 0, 0, 0, 0),
        ROW(QN_ZAVE_ModifyPUArea, &a.pu, &a.area),
        ROW(QN_ZAVE_AddGuidInfo, &a.gu, &a.num),
        ROW(QN_ZAVE_DeleGuidInfo, "g1", "d1"),
        ROW(QN_ZAVE_PropGuidInfo, &a.gu, &a.num),
        ROW(QN_ZAVE_QuerGuidInfo, "d1", "a1", a.gus.data(), 0, &a.count),
        ROW(QN_ZAVE_QuerNextGuidInfo, 0, 0, 0, 0, 0),
        // Information items, extra information, recording plans.
        ROW(QN_ZAVE_QueryInfoItemList, &a.items, 0),
        ROW(QN_ZAVE_AddInfoItem, &a.item, 0),
        ROW(QN_ZAVE_DelInfoItem, &a.item, 0),
        ROW(QN_ZAVE_AddExtraInfo, "p1", &a.extra, 0),
        ROW(QN_ZAVE_QueryExtraInfo, "p1", &a.extra, 0),
        ROW(QN_ZAVE_AddRecordPlan, "<plan/>", a.out.data()),
        ROW(QN_ZAVE_AddRecPlanGuidList, "<list/>", 0),
        ROW(QN_ZAVE_DeleRecordPlan, "g1", a.out.data()),
        ROW(QN_ZAVE_PropRecordPlan, 0, 0),
        ROW(QN_ZAVE_QuerRecordPlan, "g1", "d1", "m1", a.out.data(), 0, 0),
        ROW(QN_ZAVE_QuerNextRecordPlan, 0, 0, 0, 0),
        // MSUs, MDUs, routes.
        ROW(QN_ZAVE_AddMsuInfo, &a.msu),
        ROW(QN_ZAVE_DeleMsuInfo, "m1"),
        ROW(QN_ZAVE_PropMsuInfo, &a.msu, &a.num),
        ROW(QN_ZAVE_QuerMsuInfo, "d1", 0, a.msus.data(), 0, &a.count),
        ROW(QN_ZAVE_QuerNextMsuInfo, 0, 0, 0, 0),
        ROW(QN_ZAVE_AddMduInfo, &a.mdu),
        ROW(QN_ZAVE_DeleMduInfo, "m1"),
        ROW(QN_ZAVE_PropMduInfo, &a.mdu, &a.num),
        ROW(QN_ZAVE_QuerMduInfo, "d1", 0, a.mdus.data(), 0, &a.count),
        ROW(QN_ZAVE_QuerNextMduInfo, 0, 0, 0, 0),
        ROW(QN_ZAVE_AddRouteInfo, ZAVE_ROUTE_MDU, "m1", "10.0.0.1", "10.0.0.2"),
        ROW(QN_ZAVE_PropRouteInfo, ZAVE_ROUTE_MSU, "m1", "10.0.0.1", "10.0.0.2"),
        ROW(QN_ZAVE_DeleRouteInfo, ZAVE_ROUTE_MDU, "m1", "10.0.0.1", "10.0.0.2"),
        ROW(QN_ZAVE_QuerRouteInfo, ZAVE_ROUTE_MSU, "m1", a.out.data()),
        // Clients, users, rights, TV information.
        ROW(QN_ZAVE_AddClientInfo, &a.client, a.out.data()),
        ROW(QN_ZAVE_DeleClientInfo, "c1", a.out.data()),
        ROW(QN_ZAVE_PropClientInfo, &a.client, a.out.data()),
        ROW(QN_ZAVE_QuerClientInfo, "d1", nullptr, a.out.data(), 0, 0),
        ROW(QN_ZAVE_QuerNextClientInfo, 0, 0, 0, 0, 0),
        ROW(QN_ZAVE_AddUserInfo, &a.user),
        ROW(QN_ZAVE_DeleUserInfo, "u1"),
        ROW(QN_ZAVE_PropUserInfo, &a.user),
        ROW(QN_ZAVE_QuerUserInfo, "c1", a.out.data(), 0, 0),
        ROW(QN_ZAVE_QuerNextUserInfo, 0, 0, 0),
        ROW(QN_ZAVE_AddTvInfo, 0, 0),
        ROW(QN_ZAVE_DeleTvInfo, 0, 0),
        ROW(QN_ZAVE_PropTvInfo, 0, 0),
        ROW(QN_ZAVE_QuerTvInfo, 0, 0, 0, 0),
        ROW(QN_ZAVE_QuerNextTvInfo, 0, 0, 0, 0),
        Row{"QN_ZAVE_AddGuidToIni",
            [](ZaveHandle h, Args& a) -> int64_t {
                return QN_ZAVE_AddGuidToIni(h, a.text.data(), &a.guidRight, 0, 1, 0) != nullptr ? 1 : 0;
            }},
        ROW(QN_ZAVE_AddSecuInfosToIni, 0, a.text.data(), &a.secu, 0, 1, 0),
        ROW(QN_ZAVE_AddUserSecurity, "bFirst=1&User=u1", a.out.data()),
        ROW(QN_ZAVE_AddSecuInfosToSmu, 0, "bFirst=1&User=u1", a.out.data()),
        ROW(QN_ZAVE_PropUserSecurity, "bFirst=1&User=u1", a.out.data()),
        ROW(QN_ZAVE_DeleUserSecurity, "u1", "g1", a.out.data()),
        ROW(QN_ZAVE_QuerUserSecurityOneArea, "u1", "a1", "d1", a.out.data()),
        ROW(QN_ZAVE_QuerUserSecuInfos, 0, "u1", "a1", "d1", a.out.data()),
        // Defence maps, alarm relations, NVS alarm cases, events.
        ROW(QN_ZAVE_DeleDefeInfo, "f1", a.out.data()),
        ROW(QN_ZAVE_QuerAreaDefeInfos, "d1", "a1", a.out.data(), 0, 0),
        ROW(QN_ZAVE_QuerOneDefeInfo, "f1", a.out.data(), 0, 0),
        ROW(QN_ZAVE_DeleDefeGuid, "f1", "g1", "d1", a.out.data()),
        ROW(QN_ZAVE_PropDefeGuid, "f1", "g1", "d1", 1, 2, a.out.data()),
        ROW(QN_ZAVE_QuerDefeGuid, "f1", a.out.data(), 0, 0),
        ROW(QN_ZAVE_RequstDefe, 0, "f1", "d1", "a1", "", a.out.data()),
        ROW(QN_ZAVE_RequDefeGuid, 0, "f1", "g1", "d1", a.out.data()),
        ROW(QN_ZAVE_RequLnk, 0, "f1", "g1", "d1", a.out.data()),
        ROW(QN_ZAVE_QuerLnkInfo, "f1", "g1", "d1", a.out.data(), 0, 0),
        ROW(QN_ZAVE_QuerAllMaps, a.out.data()),
        ROW(QN_ZAVE_AddDefeInfo, "<defence/>", 0),
        ROW(QN_ZAVE_PropOneDefeInfo, "<defence/>", 0),
        ROW(QN_ZAVE_AddDefeGuid, "<icon/>", 0),
        ROW(QN_ZAVE_AddLnkInfo, "<link/>", 0),
        ROW(QN_ZAVE_AddLnkAllInfo, "<relation/>", a.out.data()),
        ROW(QN_ZAVE_QuerLnkAllInfo, "g1", 0, "d1", a.out.data(), 0, 0),
        ROW(QN_ZAVE_AddNVSAlarmCaseInfo, "<case/>", a.out.data()),
        ROW(QN_ZAVE_QueryNVSAlarmCaseInfo, "s1", "d1", a.out.data()),
        ROW(QN_ZAVE_DeleteNVSAlarmCaseInfo, "s1", "d1"),
        ROW(QN_ZAVE_QuerySubDefeIcon, "f1", a.out.data(), 0, 0),
        ROW(QN_ZAVE_QueryEventCodeDef, "e1", a.out.data()),
        ROW(QN_ZAVE_AddEventFilter, "e1", "g1", a.out.data()),
        ROW(QN_ZAVE_DeleteEventFilter, "e1", "g1", a.out.data()),
        ROW(QN_ZAVE_QueryEventFilter, "g1", a.out.data()),
        // TV walls and window layouts.
        ROW(QN_ZAVE_GetTvwallID, "d1", "a1", "n1", 1, a.id),
        ROW(QN_ZAVE_AddTvwallBase, &a.tv),
        ROW(QN_ZAVE_AddTvwallInfos, &a.tv),
        ROW(QN_ZAVE_PropTvwallBase, &a.tv),
        ROW(QN_ZAVE_PropTvwallCont, &a.tv),
        ROW(QN_ZAVE_QuerOneAreaTvwallInfos, "d1", "a1", a.out.data()),
        ROW(QN_ZAVE_QuerOneTvwallInfos, "t1", &a.tv),
        ROW(QN_ZAVE_DeleteTvwall, &a.tv),
        // Tours and groups.
        ROW(QN_ZAVE_GetTourID, "d1", "a1", "n1", 1, 0, a.id),
        ROW(QN_ZAVE_AddTourBase, &a.tour),
        ROW(QN_ZAVE_AddTourInfos, &a.tour),
        ROW(QN_ZAVE_PropTourBase, &a.tour),
        ROW(QN_ZAVE_PropTourCont, "t1"),
        ROW(QN_ZAVE_QuerOneAreaTourInfos, "d1", "a1", a.out.data()),
        ROW(QN_ZAVE_QuerOneTourInfos, "t1", &a.tour),
        ROW(QN_ZAVE_DeleteTour, "t1"),
        ROW(QN_ZAVE_QuerOneAreaGroupInfos, "d1", "a1", a.out.data()),
        ROW(QN_ZAVE_GetGroupID, "d1", "a1", "n1", 1, a.id),
        ROW(QN_ZAVE_AddGroupBase, a.group.get()),
        ROW(QN_ZAVE_PropGroupBase, a.group.get()),
        ROW(QN_ZAVE_PropGroupCont, "g1"),
        ROW(QN_ZAVE_AddGroupInfos, a.group.get()),
        ROW(QN_ZAVE_DeleteGroup, "g1"),
        // Groups of strings, their steps, run states.
        ROW(QN_ZAVE_AMDGroup, &a.groupEx, 0),
        ROW(QN_ZAVE_AMDGroupStep, &a.groupEx, &a.step, 0),
        ROW(QN_ZAVE_QuerOneGroupInfos, &a.groupEx),
        ROW(QN_ZAVE_QuerGroupOneStep, &a.step),
        ROW(QN_ZAVE_QueryRunStatus, 1, "t1"),
        // Door access control.
        ROW(QN_ZAVE_QueryDoorSysList, &a.systems),
        ROW(QN_ZAVE_QueryDoorServerList, &a.sys),
        ROW(QN_ZAVE_QuerySysADList, &a.sys),
        ROW(QN_ZAVE_QueryAreaADList, &a.doorArea),
        ROW(QN_ZAVE_QueryCardPersonList, &a.persons),
        ROW(QN_ZAVE_QueryCardList, &a.cards),
        ROW(QN_ZAVE_QueryDoorUserSecurity, "u1", &a.rights),
        ROW(QN_ZAVE_QueryDoorRelation, &a.door),
        ROW(QN_ZAVE_AMDDoorSysInfo, &a.sys, 1),
        ROW(QN_ZAVE_AMDDoorAreaInfo, &a.doorArea, 1),
        ROW(QN_ZAVE_AMDDoorServerInfo, &a.server, 1),
        ROW(QN_ZAVE_AMDDoorInfo, &a.door, 1),
        ROW(QN_ZAVE_AMDCardPerson, &a.person, 1),
        ROW(QN_ZAVE_AMDCardInfo, &a.card, 1),
        ROW(QN_ZAVE_AddDoorUserSecurity, "u1", &a.rights),
        ROW(QN_ZAVE_AddDoorRelation, &a.door, &a.relations),
        ROW(QN_ZAVE_AddDoorAlarmRelation, "<relation/>", a.out.data()),
        ROW(QN_ZAVE_QueryDoorAlarmRelation, "door1", 0, a.out.data()),
        ROW(QN_ZAVE_DeleteAlarmDoorRelation, "door1", 0),
    };
    return rows;
}

// ---- One run of one export ---------------------------------------------------------------------

enum class Apartment { None, SingleThreaded, Multithreaded };

const std::string kReplyXml = "<response command=\"x\"><result code=\"0\">Success!</result></response>";
// A message of the server's own, as an exchange awaits it: larger than any buffer it is read
// into, since its size must not matter.
const std::string kServerMessage =
    "POST /Request HTTP/1.0\r\nContent-Length:4000\r\nSeq:20002\r\n\r\n" + std::string(4000, 'm');

struct ExportRun {
    Observed seen;
    int64_t result = 0;
    std::vector<std::string> messages;  // what the export sent, message by message
};

std::vector<std::string> SplitMessages(std::string_view bytes) {
    std::vector<std::string> out;
    while (!bytes.empty()) {
        const std::size_t whole = ztest::WholeMessageLength(bytes);
        if (whole == 0) {
            out.emplace_back(bytes);
            break;
        }
        out.emplace_back(bytes.substr(0, whole));
        bytes.remove_prefix(whole);
    }
    return out;
}

// Logs in on a fresh thread of the given apartment, answers the export's request with `reply`
// followed by a message of the server's own (which an exchange awaits), runs the export while
// observing it, and logs out.
ExportRun RunExport(const Row& row, Apartment apartment, const std::string& reply) {
    ExportRun run;
    std::thread thread([&] {
        if (apartment == Apartment::SingleThreaded) zplat::CoInitialize(nullptr);
        if (apartment == Apartment::Multithreaded) zplat::CoInitializeEx(nullptr, zplat::COINIT_MULTITHREADED);
        const bool login = std::string(row.name) == "QN_ZAVE_Login";
        const bool receive = std::string(row.name) == "QN_ZAVE_ReceiveRequ";
        auto args = std::make_unique<Args>();
        ztest::ScriptedServer server;
        server.ExpectRequest().Send(login ? reply : ztest::HttpReply(kReplyXml));
        if (receive) {
            // The message comes while the export waits (one already waiting would be drained).
            server.Delay(300).Send(kServerMessage);
        } else if (!login) {
            server.ExpectRequest().Send(reply).Send(kServerMessage);
        }
        server.Start();
        const int32_t port = server.Port();
        char loginReply[1024] = {};
        auto observe = [&](bool on) {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (on) g_observed[std::this_thread::get_id()] = Observed{};
            else {
                run.seen = g_observed[std::this_thread::get_id()];
                g_observed.erase(std::this_thread::get_id());
            }
        };
        if (login) observe(true);
        ZaveHandle handle = QN_ZAVE_Login("127.0.0.1", &port, "admin", "secret", loginReply);
        if (login) {
            observe(false);
            run.result = handle != nullptr ? 1 : 0;
        } else if (handle != nullptr) {
            observe(true);
            if (std::string(row.name) == "QN_ZAVE_Logout") {
                run.result = QN_ZAVE_Logout(handle);
                handle = nullptr;
            } else {
                run.result = row.call(handle, *args);
            }
            observe(false);
        }
        if (handle != nullptr) QN_ZAVE_Logout(handle);
    });
    thread.join();
    run.messages = SplitMessages(run.seen.sent);
    return run;
}

// Runs `f(row)` for every row, a few rows at a time.
void ForEachRow(const std::function<void(const Row&)>& f) {
    const auto& rows = Rows();
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    const unsigned n = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < n; ++i)
        workers.emplace_back([&] {
            for (std::size_t k; (k = next++) < rows.size();) f(rows[k]);
        });
    for (std::thread& t : workers) t.join();
}

// ---- The tests ---------------------------------------------------------------------------------

TEST(Statements, EveryExportHasOneAndEveryFamilySaysWhatNeedsCom) {
    const Headers& h = TheHeaders();
    for (const std::string& p : h.problems) ADD_FAILURE() << p;
    EXPECT_EQ(h.exports.size(), 150u);
    std::set<std::string> rows;
    for (const Row& r : Rows()) rows.insert(r.name);
    for (const auto& [name, st] : h.exports) {
        EXPECT_TRUE(rows.count(name)) << name << " (" << st.header << ") has no row here: add one";
        EXPECT_FALSE(st.text.empty()) << name << " (" << st.header << "): its comment has no \"Limits: ...\" line";
        EXPECT_NE(st.com, Com::Unknown) << name << " (" << st.header << "): no \"COM: ...\" in \"" << st.text << "\"";
        const int kinds = (st.rooms.empty() ? 0 : 1) + (st.noReply ? 1 : 0) + (st.nothingSent ? 1 : 0) +
                          (st.anySize ? 1 : 0);
        EXPECT_EQ(kinds, 1) << name << ": states the room of its reply, \"no reply is read\", \"nothing is sent\""
                            << " or that the server's message may be of any size, one of them: \"" << st.text << "\"";
        // The family's summary says the same as the export's own comment.
        const auto family = h.summaries.find(st.header);
        if (family == h.summaries.end()) continue;
        const auto said = family->second.find(name);
        if (said == family->second.end()) continue;
        const Com own = st.com == Com::SetsUpAnyApartment ? Com::SetsUp : st.com;
        EXPECT_EQ(ComText(said->second), std::string(ComText(own)))
            << name << ": the COM paragraph of " << st.header << " and the export's own comment differ";
    }
    for (const Row& r : Rows()) EXPECT_TRUE(h.exports.count(r.name)) << r.name << ": no such export in the headers";
}

// The wrappers see the library's calls (a check that the --wrap options of the link still name
// the functions that the library calls).
TEST(Statements, TheLibrarysCallsAreSeen) {
    const Row* keepAlive = nullptr;
    for (const Row& r : Rows())
        if (std::string(r.name) == "QN_ZAVE_KeepAlive") keepAlive = &r;
    ASSERT_NE(keepAlive, nullptr);
    const ExportRun run = RunExport(*keepAlive, Apartment::SingleThreaded, ztest::HttpReply("ok"));
    EXPECT_EQ(run.result, 1);
    ASSERT_EQ(run.seen.reads.size(), 1u) << "zave::RecvMessageEx is no longer redirected: see CMakeLists.txt here";
    ASSERT_EQ(run.messages.size(), 1u) << "zplat::SocketSend is no longer redirected: see CMakeLists.txt here";
    EXPECT_EQ(run.messages[0], ztest::Get("Heart", "Heart=Heart"));
}

// The room: a whole reply of exactly N bytes is taken, one of N + 1 bytes is read to its end and
// dropped. And what the export sends, reads and awaits is what its waits name.
TEST(Statements, RoomsAndWaitsAreWhatTheExportsDo) {
    const Headers& h = TheHeaders();
    std::mutex failures;
    ForEachRow([&](const Row& row) {
        const auto it = h.exports.find(row.name);
        if (it == h.exports.end()) return;
        const Statement& st = it->second;
        const std::size_t room = st.rooms.empty() ? 0 : st.rooms.front();
        std::vector<std::string> problems;
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok) problems.push_back(what);
        };
        const std::string fitting = room != 0 ? ztest::PaddedReply(kReplyXml, room) : ztest::HttpReply(kReplyXml);
        expect(!fitting.empty(), "no reply of " + std::to_string(room) + " bytes can be made");
        const ExportRun fit = RunExport(row, Apartment::SingleThreaded, fitting);

        std::set<std::size_t> rooms;
        bool serverMessage = false;
        for (const Read& r : fit.seen.reads) {
            if (r.toBuffer) rooms.insert(r.capacity);
            else serverMessage = true;
        }
        const bool reads = !rooms.empty();
        const std::set<std::size_t> stated(st.rooms.begin(), st.rooms.end());
        expect(rooms == stated, "the room of its reply is " +
                                    (rooms.empty() ? std::string("none") : std::to_string(*rooms.begin())) +
                                    " bytes (" + std::to_string(rooms.size()) + " rooms)");
        const bool login = std::string(row.name) == "QN_ZAVE_Login";
        expect(st.connect == login, "\"connect 3 s\" belongs to the login alone");
        const std::size_t sent = fit.messages.size();
        const std::string sentText = "it sends " + std::to_string(sent) + " messages";
        expect(st.send == (sent >= 1), sentText);
        expect(st.replyWaits == reads, reads ? "it reads a reply" : "it reads no reply");
        expect(st.serverMessage == serverMessage,
               serverMessage ? "it awaits a message of the server's own" : "it awaits no message of the server's own");
        expect(st.answer == (serverMessage && sent >= 2),
               serverMessage && sent >= 2 ? "it answers the server's message" : "it sends no answer");
        expect(st.noReply == (sent >= 1 && !reads && !serverMessage), "it sends and reads nothing");
        expect(st.nothingSent == (sent == 0 && fit.seen.reads.empty()), "nothing sent, nothing read");
        expect(st.anySize == (sent == 0 && serverMessage), "it awaits a message without sending");
        // The server's message here is larger than any buffer it is read into: it still counts.
        if (serverMessage && sent == 0) expect(fit.result == 1, "a server message of 4,000 bytes did not count");
        if (serverMessage && sent >= 1) expect(sent >= 2, "after a server message of 4,000 bytes no answer went out");
        // Nothing was waiting when the export began: a read before its send would be a drain.
        if (reads) expect(fit.seen.sentBeforeFirstRead, "it read before it sent");

        if (room != 0 && reads) {
            const Read& first = *std::find_if(fit.seen.reads.begin(), fit.seen.reads.end(),
                                              [](const Read& r) { return r.toBuffer; });
            expect(first.result == static_cast<int32_t>(room) && !first.overflow,
                   "a whole reply of exactly " + std::to_string(room) + " bytes was not taken (result " +
                       std::to_string(first.result) + ")");
            const ExportRun over = RunExport(row, Apartment::SingleThreaded, ztest::PaddedReply(kReplyXml, room + 1));
            const auto large = std::find_if(over.seen.reads.begin(), over.seen.reads.end(),
                                            [](const Read& r) { return r.toBuffer; });
            expect(large != over.seen.reads.end() && large->overflow && large->result == 0,
                   "a reply of " + std::to_string(room + 1) + " bytes was not dropped as too large");
        }
        if (!problems.empty()) {
            std::lock_guard<std::mutex> lock(failures);
            for (const std::string& p : problems)
                ADD_FAILURE() << row.name << " (" << st.header << "): " << p << "; its comment says \"" << st.text << "\"";
        }
    });
}

// COM: on a thread without COM, an export that needs it asks for a document with COM not
// initialised (and fails); one that sets it up asks with COM initialised; the others ask for
// none. On a thread of the multithreaded apartment, the set-up of the single-threaded apartment
// fails, and an export that cannot go on without it asks for no document.
TEST(Statements, ComIsWhatTheExportsNeed) {
    const Headers& h = TheHeaders();
    std::mutex failures;
    ForEachRow([&](const Row& row) {
        const auto it = h.exports.find(row.name);
        if (it == h.exports.end()) return;
        const Statement& st = it->second;
        const ExportRun bare = RunExport(row, Apartment::None, ztest::HttpReply(kReplyXml));
        Com seen = Com::NotNeeded;
        if (bare.seen.creates > 0) seen = bare.seen.comAtFirstCreate ? Com::SetsUp : Com::Needed;
        if (seen == Com::SetsUp) {
            const ExportRun mta = RunExport(row, Apartment::Multithreaded, ztest::HttpReply(kReplyXml));
            if (mta.seen.creates > 0) seen = Com::SetsUpAnyApartment;
        }
        if (seen != st.com) {
            std::lock_guard<std::mutex> lock(failures);
            ADD_FAILURE() << row.name << " (" << st.header << "): COM " << ComText(seen) << ", but its comment says \""
                          << st.text << "\"";
        }
    });
}

// ---- The timed waits ------------------------------------------------------------------------

// connect 3 s: a listening socket whose queue of connections is full takes no more; a login to
// it gives up after 3 seconds.
TEST(Waits, TheLoginsConnectGivesUpAfterThreeSeconds) {
    int32_t port = 0;
    const int listener = ztest::ListenLoopback(0, &port);
    // A backlog of 0 still queues one connection; the next ones are left unanswered.
    std::vector<int> queued;
    for (int i = 0; i < 2; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        queued.push_back(fd);
    }
    char reply[1024] = {};
    const auto start = std::chrono::steady_clock::now();
    ZaveHandle h = QN_ZAVE_Login("127.0.0.1", &port, "admin", "secret", reply);
    const double seconds = ztest::SecondsSince(start);
    EXPECT_EQ(h, nullptr);
    EXPECT_GE(seconds, 2.9);
    EXPECT_LT(seconds, 5.0);
    if (h != nullptr) QN_ZAVE_Logout(h);
    for (int fd : queued) ::close(fd);
    ::close(listener);
}

// send 10 s: a server that stops reading holds a large message back; the send gives up after
// 10 seconds, and the export fails.
TEST(Waits, ASendGivesUpAfterTenSeconds) {
    ztest::ScriptedServer server;
    std::promise<void> done;
    std::shared_future<void> finished = done.get_future().share();
    server.ExpectRequest().Reply(kReplyXml).Do([finished] { finished.wait(); });
    server.Start();
    const int32_t port = server.Port();
    char reply[1024] = {};
    ZaveHandle h = QN_ZAVE_Login("127.0.0.1", &port, "admin", "secret", reply);
    ASSERT_NE(h, nullptr);
    // Far more than the connection's buffers hold: the send cannot finish while nobody reads.
    const std::string list = "<list>" + std::string(32 << 20, 'g') + "</list>";
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = QN_ZAVE_AddRecPlanGuidList(h, list.c_str(), 0);
    const double seconds = ztest::SecondsSince(start);
    done.set_value();
    EXPECT_EQ(result, 0);
    EXPECT_GE(seconds, 9.9);
    EXPECT_LT(seconds, 13.0);
    QN_ZAVE_Logout(h);
}

}  // namespace
