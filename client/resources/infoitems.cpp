// Information items and extra information of PUs and GUs. Every operation is its kind check,
// its guards, its parameter text, one request and its reply reading; storing extra
// information goes on with the server's request and the library's answer.
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "client/session/client_session.h"
#include "client/session/codec.h"
#include "zave/infoitems.h"

namespace zave {

using zplat::Bstr;
using zplat::Variant;
using zplat::XmlDocument;
using zplat::XmlNode;
using zplat::XmlNodeList;

namespace {

constexpr std::size_t kParamSize = 128;
constexpr std::size_t kQueryMessageSize = 4096;  // the request, then the reply
constexpr std::size_t kItemMessageSize = 512;    // the request, then the reply
constexpr std::size_t kAnswerMessageSize = 819200;

constexpr int32_t kBadSelector = static_cast<int32_t>(ErrBadSelector);
constexpr int32_t kXmlLoad = static_cast<int32_t>(ErrXmlLoad);
constexpr int32_t kServerCode = static_cast<int32_t>(ErrServerCode);
constexpr int32_t kServerCode3 = static_cast<int32_t>(ErrServerCode3);
// A null input, or a parameter text or message that does not fit: nothing is sent.
constexpr int32_t kRefused = kOperationErrors.refused;

// A reply that does not load as XML is ErrXmlLoad.
constexpr ReplyOptions kLoadedReply{.loadMustSucceed = true};
// The item list initialises COM itself and goes on when that fails.
constexpr ReplyOptions kItemListReply{.initializeCom = true, .comFailureIsFatal = false, .loadMustSucceed = true};

// The commands and the ID key of one kind.
struct KindNames {
    const char* key;
    const char* queryItemList;
    const char* addItem;
    const char* deleteItem;
    const char* addExtra;
    const char* addExtraAnswer;
    const char* queryExtra;
};

constexpr KindNames kKinds[] = {
    {"PUID", "QueryPUInfoItemList", "AddPUInfoItem", "DeletePUInfoItem", "AddPUExtraInfo", "AddPUExtraInfoDetail",
     "QueryPUExtraInfo"},
    {"GUID", "QueryGUInfoItemList", "AddGUInfoItem", "DeleteGUInfoItem", "AddGUExtraInfo", "AddGUExtraInfoDetail",
     "QueryGUExtraInfo"},
};

// 0 PUs, 1 GUs; any other kind has no names.
const KindNames* ForKind(int32_t kind) { return kind == 0 || kind == 1 ? &kKinds[kind] : nullptr; }

// Exactly "0" passes (0); any other code is ErrServerCode.
int32_t CodeZeroOrServerCode(const XmlDocument& document) {
    return BstrEquals(ReadResultCode(document), "0") ? 0 : kServerCode;
}

// Reads one record from each element of that name, at any depth, in document order, and
// puts them in place of the caller's entries. Nothing is changed while reading, so that a
// failure part-way leaves the caller's vector as it was; no element leaves it as it was too.
template <class Record, class Read>
void ReplaceFromElements(const XmlDocument& document, const char* name, std::vector<Record>* target, Read&& read) {
    const XmlNodeList elements = document.getElementsByTagName(Bstr::FromAnsi(name));
    const long count = elements.length();
    if (count == 0) return;
    std::vector<Record> records;
    records.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) records.push_back(read(elements.item(i)));
    target->resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) (*target)[i] = std::move(records[i]);
}

// The answer of the extra-information store, behind the envelope: "InfoList" with one "Info"
// per entry (the key with the ID, InfoItem, InfoText, in that order).
void FillExtraInfoAnswer(BuiltDocument& built, const KindNames& names, const char* id,
                         const std::vector<ExtraInfoItem>& info) {
    XmlNode list = built.Append(built.response, "InfoList");
    for (const ExtraInfoItem& entry : info) {
        XmlNode element = built.document.createElement(Bstr::FromAnsi("Info"));
        element.setAttribute(Bstr::FromAnsi(names.key), Variant::FromAnsi(id));
        element.setAttribute(Bstr::FromAnsi("InfoItem"), Variant::FromAnsi(entry.InfoItem.c_str()));
        element.setAttribute(Bstr::FromAnsi("InfoText"), Variant::FromAnsi(entry.InfoText.c_str()));
        list.appendChild(element);
    }
}

}  // namespace

// ---- Information items ---------------------------------------------------------------

// The code is read as a number: whatever reads as 0 is success.
int32_t ClientSession::QueryInfoItemList(std::vector<std::string>* items, int32_t kind) {
    const KindNames* names = ForKind(kind);
    if (names == nullptr) return kBadSelector;
    if (items == nullptr) return kRefused;
    Request request(Form::Get, names->queryItemList, kSeqDefault, kParamSize, kQueryMessageSize);
    if (!request.Append("param=param")) return kRefused;
    return RecordQuery(request, kOperationErrors, kItemListReply, [&](XmlDocument& document) {
        if (document.getElementsByTagName(Bstr::FromAnsi("response")).item(0).IsNull()) return kXmlLoad;
        if (ReadNumericCode(document) != 0) return kXmlLoad;
        ReplaceFromElements(document, "Item", items,
                            [](const XmlNode& node) { return AttrReader(node).Get("InfoItem"); });
        return int32_t{0};
    });
}

int32_t ClientSession::AddInfoItem(const std::string* item, int32_t kind) {
    const KindNames* names = ForKind(kind);
    if (names == nullptr) return kBadSelector;
    if (item == nullptr) return kRefused;
    Request request(Form::Post, names->addItem, kSeqDefault, kParamSize, kItemMessageSize);
    if (!request.Format("InfoItem=%s", item->c_str())) return kRefused;
    return CodedResult(request, {{"0", 0}, {"3", kServerCode3}}, kServerCode, kOperationErrors,
                       CodeRule::FirstResult, kLoadedReply);
}

int32_t ClientSession::DelInfoItem(const std::string* item, int32_t kind) {
    const KindNames* names = ForKind(kind);
    if (names == nullptr) return kBadSelector;
    if (item == nullptr) return kRefused;
    Request request(Form::Get, names->deleteItem, kSeqDefault, kParamSize, kItemMessageSize);
    if (!request.Format("InfoItem=%s", item->c_str())) return kRefused;
    return CodedResult(request, {{"0", 0}}, kServerCode, kOperationErrors, CodeRule::FirstResult, kLoadedReply);
}

// ---- Extra information ---------------------------------------------------------------

// The request and its code; on "0" the server sends a request of its own, which is awaited
// and discarded, and the entries go out in the answer whether or not that request came.
int32_t ClientSession::AddExtraInfo(const char* id, const std::vector<ExtraInfoItem>* info, int32_t kind) {
    const KindNames* names = ForKind(kind);
    if (names == nullptr) return kBadSelector;
    if (id == nullptr || info == nullptr) return kRefused;
    Request request(Form::Post, names->addExtra, kSeqDefault, kParamSize, kItemMessageSize);
    if (!request.Format("%s=%s", names->key, id)) return kRefused;
    // The answer goes out whether or not the server's request came.
    return Exchange(
        request, kOperationErrors, kLoadedReply, ExchangeAnswer{names->addExtraAnswer, true, kAnswerMessageSize}, 0,
        [](XmlDocument& document) {
            const int32_t code = CodeZeroOrServerCode(document);
            return code == 0 ? kExchangeGoOn : code;
        },
        [&](BuiltDocument& built) { FillExtraInfoAnswer(built, *names, id, *info); });
}

int32_t ClientSession::QueryExtraInfo(const char* id, std::vector<ExtraInfoItem>* info, int32_t kind) {
    const KindNames* names = ForKind(kind);
    if (names == nullptr) return kBadSelector;
    if (id == nullptr || info == nullptr) return kRefused;
    Request request(Form::Get, names->queryExtra, kSeqDefault, kParamSize, kQueryMessageSize);
    if (!request.Format("%s=%s", names->key, id)) return kRefused;
    return RecordQuery(request, kOperationErrors, kLoadedReply, [&](XmlDocument& document) {
        const int32_t code = CodeZeroOrServerCode(document);
        if (code != 0) return code;
        ReplaceFromElements(document, "Info", info, [](const XmlNode& node) {
            AttrReader attrs(node);
            return ExtraInfoItem{attrs.Get("InfoItem"), attrs.Get("InfoText")};
        });
        return int32_t{0};
    });
}

}  // namespace zave

// ---- Exports -------------------------------------------------------------------------

using zave::ClientSession;
using zave::Framed;

namespace {
constexpr int32_t kInfoFailure = zave::kOperationErrors.refused;
}

ZAVE_API int32_t QN_ZAVE_QueryInfoItemList(ZaveHandle handle, std::vector<std::string>* items, int32_t kind) {
    return Framed(handle, kInfoFailure, [&](ClientSession& s) { return s.QueryInfoItemList(items, kind); });
}
ZAVE_API int32_t QN_ZAVE_AddInfoItem(ZaveHandle handle, const std::string* item, int32_t kind) {
    return Framed(handle, kInfoFailure, [&](ClientSession& s) { return s.AddInfoItem(item, kind); });
}
ZAVE_API int32_t QN_ZAVE_DelInfoItem(ZaveHandle handle, const std::string* item, int32_t kind) {
    return Framed(handle, kInfoFailure, [&](ClientSession& s) { return s.DelInfoItem(item, kind); });
}
ZAVE_API int32_t QN_ZAVE_AddExtraInfo(ZaveHandle handle, const char* id, const std::vector<ExtraInfoItem>* info,
                                      int32_t kind) {
    return Framed(handle, kInfoFailure, [&](ClientSession& s) { return s.AddExtraInfo(id, info, kind); });
}
ZAVE_API int32_t QN_ZAVE_QueryExtraInfo(ZaveHandle handle, const char* id, std::vector<ExtraInfoItem>* info,
                                        int32_t kind) {
    return Framed(handle, kInfoFailure, [&](ClientSession& s) { return s.QueryExtraInfo(id, info, kind); });
}
