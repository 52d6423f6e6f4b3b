// The routes of MDUs and MSUs: the kind picks the commands and the parameter names; add,
// modify and delete pass the server's code back, the query hands the reply over unchanged.
#include <cstdint>

#include "client/session/client_session.h"
#include "zave/servers.h"

namespace zave {

namespace {

constexpr std::size_t kParamSize = 512;
constexpr std::size_t kMessageSize = 1024;
constexpr std::size_t kQuerySize = 12288;  // the request, then the reply

// The commands and parameter texts of one kind of server.
struct RouteForms {
    const char* add;
    const char* edit;
    const char* remove;
    const char* query;
    const char* params;       // add, modify and delete: ID, address, CMU address
    const char* queryParams;  // query: ID
};

constexpr RouteForms kMduRoute = {
    "AddMDURoute", "EditMDURoute", "DeleteMDURoute", "QueryMDURoute", "MDUID=%s&MDUIP=%s&CMUIP=%s", "MDUID=%s"};
constexpr RouteForms kMsuRoute = {
    "AddMSURoute", "EditMSURoute", "DeleteMSURoute", "QueryMSURoute", "MSUID=%s&MSUIP=%s&CMUIP=%s", "MSUID=%s"};

// The forms of a kind; null for any kind but 1 (MDU) and 2 (MSU).
const RouteForms* FormsOf(int32_t kind) {
    if (kind == ZAVE_ROUTE_MDU) return &kMduRoute;
    if (kind == ZAVE_ROUTE_MSU) return &kMsuRoute;
    return nullptr;
}

bool Missing(const char* text) { return text == nullptr || *text == '\0'; }

int32_t SendRoute(ClientSession& session, Form form, const char* RouteForms::*command, CodeTable table, int32_t kind,
                  const char* id, const char* ip, const char* cmuIp) {
    if (Missing(id) || Missing(ip) || Missing(cmuIp)) return 0;
    const RouteForms* forms = FormsOf(kind);
    if (forms == nullptr) return 0;
    Request request(form, forms->*command, kSeqDefault, kParamSize, kMessageSize);
    if (!request.Format(forms->params, id, ip, cmuIp)) return 0;
    return session.CodedResult(request, table, 0);
}

}  // namespace

int32_t ClientSession::AddRouteInfo(int32_t kind, const char* id, const char* ip, const char* cmuIp) {
    return SendRoute(*this, Form::Post, &RouteForms::add, {{"0", 1}, {"3", 3}}, kind, id, ip, cmuIp);
}

int32_t ClientSession::PropRouteInfo(int32_t kind, const char* id, const char* ip, const char* cmuIp) {
    return SendRoute(*this, Form::Post, &RouteForms::edit, {{"0", 1}, {"3", 3}}, kind, id, ip, cmuIp);
}

int32_t ClientSession::DeleRouteInfo(int32_t kind, const char* id, const char* ip, const char* cmuIp) {
    return SendRoute(*this, Form::Get, &RouteForms::remove, {{"0", 1}}, kind, id, ip, cmuIp);
}

int32_t ClientSession::QuerRouteInfo(int32_t kind, const char* id, char* out) {
    if (Missing(id)) return 0;
    const RouteForms* forms = FormsOf(kind);
    if (forms == nullptr) return 0;
    Request request(Form::Get, forms->query, kSeqDefault, kParamSize, kQuerySize);
    if (!request.Format(forms->queryParams, id)) return 0;
    return RawReply(request, out);
}

}  // namespace zave

// ---- Exports -------------------------------------------------------------------------

using zave::ClientSession;
using zave::Framed;

ZAVE_API int32_t QN_ZAVE_AddRouteInfo(ZaveHandle handle, RouteKind kind, const char* id, const char* ip,
                                      const char* cmuIp) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddRouteInfo(kind, id, ip, cmuIp); });
}
ZAVE_API int32_t QN_ZAVE_PropRouteInfo(ZaveHandle handle, RouteKind kind, const char* id, const char* ip,
                                       const char* cmuIp) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropRouteInfo(kind, id, ip, cmuIp); });
}
ZAVE_API int32_t QN_ZAVE_DeleRouteInfo(ZaveHandle handle, RouteKind kind, const char* id, const char* ip,
                                       const char* cmuIp) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleRouteInfo(kind, id, ip, cmuIp); });
}
ZAVE_API int32_t QN_ZAVE_QuerRouteInfo(ZaveHandle handle, RouteKind kind, const char* id, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerRouteInfo(kind, id, out); });
}
