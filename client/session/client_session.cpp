#include "client/session/client_session.h"

#include <cstring>

#include "client/session/codec.h"
#include "zplat/system.h"

namespace zave {

namespace {

constexpr std::size_t kLoginParamSize = 128;
constexpr std::size_t kLoginMessageSize = 1024;
constexpr int kConnectTimeoutMs = 3000;
constexpr uint32_t kSendBudgetMs = 10000;
constexpr std::size_t kDrainMessageSize = 819200;
constexpr uint32_t kDrainBudgetMs = 10000;
constexpr std::size_t kWaitRequestSize = 512;
constexpr std::size_t kUploadBufferSize = 409600;

// Gives null instead of throwing when memory runs out, so each caller must test the result. The
// bytes are not initialised.
std::unique_ptr<char[]> Allocate(std::size_t size) { return std::unique_ptr<char[]>(new (std::nothrow) char[size]); }

}  // namespace

std::string_view ReplyBytes::Body() const {
    if (bytes == nullptr || length <= headerLength) return {};
    const char* body = bytes + headerLength;
    return std::string_view(body, strnlen(body, static_cast<std::size_t>(length - headerLength)));
}

// For a reply of 200 bytes with a body of 50, copies 50 and clears the other 150. The destination
// therefore needs room for `reply.length` bytes, which this function cannot check.
void CopyReply(char* destination, const ReplyBytes& reply) {
    const std::string_view body = reply.Body();
    if (!body.empty()) std::memcpy(destination, body.data(), body.size());
    std::memset(destination + body.size(), 0, static_cast<std::size_t>(reply.length) - body.size());
}

zplat::XmlNode ResponseFirstChild(const zplat::XmlDocument& document) {
    zplat::XmlNode first =
        document.getElementsByTagName(zplat::Bstr::FromAnsi("response")).item(0).firstChild();
    // Raised as a ComError so that ReadReply turns a missing child into the operation's
    // `exception` failure.
    if (first.IsNull()) throw zplat::ComError(zplat::E_POINTER);
    return first;
}

namespace {
// The node that carries the code under `rule` (null when the reply holds no "result").
zplat::XmlNode CodeHolder(const zplat::XmlDocument& document, CodeRule rule) {
    return rule == CodeRule::FirstResult ? document.getElementsByTagName(zplat::Bstr::FromAnsi("result")).item(0)
                                         : ResponseFirstChild(document);
}
}  // namespace

zplat::Bstr ReadResultCode(const zplat::XmlDocument& document, CodeRule rule) {
    return CodeHolder(document, rule).attributes().getNamedItem(zplat::Bstr::FromAnsi("code")).text();
}

// The number is read from the code's characters (UTF-8), not from its narrow bytes: in a
// code page that writes escape bytes first (ISO-2022-KR) every code would read as 0, a success.
int32_t ReadNumericCode(const zplat::XmlDocument& document, CodeRule rule) {
    return AttrReader(CodeHolder(document, rule)).RequiredNumber("code");
}

int32_t MapCode(const zplat::Bstr& code, CodeTable table, int32_t otherwise) {
    // Compares text, not numbers: "00" does not match a row "0", though ReadNumericCode would read
    // both as 0. The first matching row wins.
    for (const CodeResult& row : table)
        if (BstrEquals(code, row.code)) return row.result;
    return otherwise;
}

// ---- Lifecycle -----------------------------------------------------------------------

int32_t ClientSession::Login(const char* host, const int32_t* port, const char* user, const char* password,
                             char* reply) {
    if (host == nullptr || port == nullptr || user == nullptr || password == nullptr || reply == nullptr) return 0;
    Request request(Form::Get, "AdminLogin", kSeqDefault, kLoginParamSize, kLoginMessageSize);
    if (!request.Format("User=%s&Password=%s", user, Secret{password})) return 0;
    std::string message;
    std::string trace;
    if (!request.Build(&message, &trace)) return 0;

    Socket = zplat::SocketCreate();
    if (Socket == zplat::kInvalidSocket) return 0;
    uint32_t address = 0;
    if (!zplat::ResolveIPv4(host, &address)) return 0;
    const uint16_t portValue = static_cast<uint16_t>(static_cast<uint32_t>(*port) & 0xFFFFu);
    if (zplat::SocketSetNonBlocking(Socket, true) != 0) return 0;
    if (zplat::SocketConnect(Socket, address, portValue) != 0) {
        if (zplat::WaitReadableOrWritable(Socket, kConnectTimeoutMs) <= 0) return 0;
        // A refused or failed connection ends the login at once.
        if (zplat::SocketConnectError(Socket) != 0) return 0;
    }
    if (zplat::SocketSetNonBlocking(Socket, false) != 0) return 0;

    ReplyBytes received;
    if (SendAndReceive(message, trace.c_str(), kLoginMessageSize, nullptr, &received) != CycleStage::Done) return 0;
    CopyReply(reply, received);
    return 1;
}

// May be called repeatedly. Resetting the field keeps a second call from closing a descriptor
// number that the system may have given out again.
int32_t ClientSession::Disconnect() {
    if (Socket != zplat::kInvalidSocket) zplat::SocketClose(Socket);
    Socket = zplat::kInvalidSocket;
    return 1;
}

// ---- Transport -----------------------------------------------------------------------

int32_t ClientSession::SendAll(const char* data, int32_t length, const char* trace) {
    if (data == nullptr || length < 0) return 0;
    // Without a trace the data itself is logged, so it must then be NUL-terminated, whatever
    // `length` says.
    DebugTrace("%s\n", MaskPasswords(trace != nullptr ? std::string_view(trace) : std::string_view(data)).c_str());
    int32_t sent = 0;
    int32_t remaining = length;
    const uint32_t start = zplat::GetTickCount();
    while (remaining > 0) {
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100
        // gives 512 ms.
        const uint32_t elapsed = zplat::GetTickCount() - start;
        // Also ends the loop after a wait that merely timed out, and keeps the remaining wait time
        // computed below above zero.
        if (elapsed >= kSendBudgetMs) break;
        const long n = zplat::SocketSend(Socket, data + sent, static_cast<std::size_t>(remaining), true);
        // A send may take only part: of 1000 bytes with 600 accepted, the next round sends 400
        // from offset 600.
        if (n > 0) {
            sent += static_cast<int32_t>(n);
            remaining -= static_cast<int32_t>(n);
        } else if (zplat::SocketLastError() != zplat::kWouldBlock) {
            break;
        } else if (zplat::WaitWritable(Socket, static_cast<int>(kSendBudgetMs - elapsed)) < 0) {
            // A full send buffer is waited out within the budget rather than in a blocking
            // send: a peer that stops reading must not hold the caller past the budget.
            break;
        }
    }
    // A short count is the only sign of failure; callers compare it with the length they passed.
    return sent;
}

std::optional<ReplyRoom> ClientSession::ReserveReceive(std::size_t capacity) {
    if (capacity > receiveSize_) {
        std::unique_ptr<char[]> larger = Allocate(capacity);
        if (!larger) return std::nullopt;
        receive_ = std::move(larger);
        receiveSize_ = capacity;
    }
    return ReplyRoom(capacity);
}

Received ClientSession::ReceiveReply(const ReplyRoom& room, ReplyBytes* reply) {
    *reply = ReplyBytes{};
    const Received rec = RecvMessageEx(Socket, receive_.get(), room.Capacity());
    if (rec.result > 0) {
        reply->bytes = receive_.get();
        reply->length = rec.result;
        reply->headerLength = rec.headerLength;
    }
    return rec;
}

// Framed calls this before each operation, so that a late reply to an earlier request is not taken
// for the answer to the next one. The zero timeout means that an idle socket costs no waiting.
void ClientSession::DrainInput() {
    const uint32_t start = zplat::GetTickCount();
    while (zplat::WaitReadable(Socket, 0) > 0) {
        const Received rec = RecvMessageEx(Socket, nullptr, kDrainMessageSize);
        // Only a read that gave nothing ends the drain; a message with a negative or an
        // oversize Content-Length was read (its header) and what follows it is looked at.
        if (!rec.TookSomething()) return;
        // A server that never stops sending cannot keep the caller here forever.
        if (zplat::GetTickCount() - start >= kDrainBudgetMs) return;
    }
}

int32_t ClientSession::WaitForRequest() {
    const Received rec = RecvMessageEx(Socket, nullptr, kWaitRequestSize);
    // Only the arrival counts, as the content is not kept. A message too big for the limit did
    // arrive, so overflow counts as success too.
    return rec.result > 0 || rec.overflow ? 1 : 0;
}

namespace {

// Loads synchronously, without validation or external resources; 1 when loaded and parsed.
// Nothing raised leaves: every failure is 0.
template <class Load>
int32_t LoadDocument(zplat::XmlDocument& document, Load&& load) {
    try {
        if (document.IsNull()) return 0;
        // Must be set before loading: an asynchronous load could return before parsing ends, and
        // parsed() would be asked too early.
        document.put_async(false);
        document.put_validateOnParse(false);
        document.put_resolveExternals(false);
        if (!load(document)) return 0;
        return document.parsed() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace

int32_t ClientSession::LoadXmlBytes(zplat::XmlDocument& document, std::string_view bytes) {
    // Parsed where the bytes are, as a byte-array variant of them would be.
    return LoadDocument(document, [&](zplat::XmlDocument& d) { return d.loadBytes(bytes.data(), bytes.size()); });
}

int32_t ClientSession::LoadXmlText(zplat::XmlDocument& document, int32_t fromFile, const char* text, int32_t,
                                   const char*) {
    // Checked before the text becomes a string_view, which must not be built from null.
    if (text == nullptr) return 0;
    // Zero means that `text` is the XML itself; otherwise it is handed to load() as the source to
    // read from.
    if (fromFile == 0) return LoadXmlBytes(document, text);
    return LoadDocument(document, [&](zplat::XmlDocument& d) { return d.load(zplat::Variant::FromAnsi(text)); });
}

// ---- Shapes --------------------------------------------------------------------------

int32_t StageFailure(CycleStage stage, const Failures& fail) {
    switch (stage) {
    case CycleStage::Done:
        return 0;
    case CycleStage::Refused:
        return fail.refused;
    case CycleStage::NoMemory:
        return fail.exception;
    case CycleStage::SendIncomplete:
        return fail.sendIncomplete;
    case CycleStage::NoReply:
    case CycleStage::TooLarge:
        return fail.noReply;
    }
    // Reached only by a value outside the enumeration.
    return fail.exception;
}

CycleStage ClientSession::SendAndReceive(const std::string& message, const char* trace, std::size_t replyCapacity,
                                         const char* sentNote, ReplyBytes* reply) {
    const std::optional<ReplyRoom> room = ReserveReceive(replyCapacity);
    if (!room) return CycleStage::NoMemory;
    const int32_t length = static_cast<int32_t>(message.size());
    const int32_t sent = SendAll(message.data(), length, trace);
    if (sentNote != nullptr) DebugTrace("%s%d\n", sentNote, sent);
    if (sent != length) return CycleStage::SendIncomplete;
    const Received rec = ReceiveReply(*room, reply);
    if (rec.overflow) return CycleStage::TooLarge;
    if (rec.result < 1) return CycleStage::NoReply;
    return CycleStage::Done;
}

CycleStage ClientSession::RunRequest(const Request& request, ReplyBytes* reply) {
    std::string message;
    std::string trace;
    if (!request.Build(&message, &trace)) return CycleStage::Refused;
    return SendAndReceive(message, trace.c_str(), request.ReplyCapacity(), request.SentNote(), reply);
}

bool ClientSession::RequestCycle(const Request& request, ReplyBytes* reply, const Failures& fail,
                                 int32_t* failure) {
    const CycleStage stage = RunRequest(request, reply);
    if (stage == CycleStage::Done) return true;
    *failure = StageFailure(stage, fail);
    return false;
}

int32_t ClientSession::SendAnswer(const ExchangeAnswer& answer, const std::string& text, int32_t success,
                                  const Failures& fail) {
    const std::string message = BuildMessageText("RESPONSE", kSeqResponse, answer.command, nullptr, text.c_str());
    // The extra byte counts a terminating NUL: a capacity of 409600 admits at most 409599 message
    // bytes.
    if (message.size() + 1 > answer.capacity) return fail.refused;
    const int32_t length = static_cast<int32_t>(message.size());
    return SendAll(message.data(), length) == length ? success : fail.sendIncomplete;
}

int32_t ClientSession::RawReply(const Request& request, char* out, int32_t success, const Failures& fail) {
    // Refused before anything is sent. `out` is written only after a complete cycle, so on failure
    // it keeps its old content.
    if (out == nullptr) return fail.refused;
    ReplyBytes reply;
    int32_t failure = 0;
    if (!RequestCycle(request, &reply, fail, &failure)) return failure;
    CopyReply(out, reply);
    return success;
}

// The reply is still received in full, since left on the socket it would precede the next one.
int32_t ClientSession::DropReply(const Request& request, int32_t success, const Failures& fail) {
    ReplyBytes reply;
    int32_t failure = 0;
    if (!RequestCycle(request, &reply, fail, &failure)) return failure;
    return success;
}

// `otherwise` covers codes that are present but not in the table; a missing code raises ComError
// and gives `fail.exception` instead.
int32_t ClientSession::CodedResult(const Request& request, CodeTable table, int32_t otherwise,
                                   const Failures& fail, CodeRule rule, const ReplyOptions& options) {
    return RecordQuery(request, fail, options, [&](zplat::XmlDocument& document) {
        return MapCode(ReadResultCode(document, rule), table, otherwise);
    });
}

int32_t ClientSession::PrepareDocument(const ReplyBytes& reply, const Failures& fail, const ReplyOptions& options,
                                       zplat::XmlDocument* document) {
    // COM that is already initialised on this thread in the same mode reports a success code, so
    // it does not count as a failure here.
    if (options.initializeCom && zplat::Failed(zplat::CoInitialize(nullptr)) && options.comFailureIsFatal)
        return fail.xmlCreate;
    if (zplat::Failed(zplat::XmlDocument::Create(kReplyDocumentProgId, document))) return fail.xmlCreate;
    if (options.preserveWhiteSpace) document->put_preserveWhiteSpace(true);
    // Loading is attempted in any case; where it need not succeed, a bad reply shows up later,
    // when reading the code raises.
    if (LoadXmlBytes(*document, reply.Body()) == 0 && options.loadMustSucceed) return fail.xmlLoad;
    // Marks success among the failure values, so no Failures field may be INT32_MIN.
    return kPrepared;
}

int32_t ClientSession::Upload(const char* command, int32_t seq, const char* xml, char* out, int32_t success,
                              const Failures& fail) {
    if (xml == nullptr || out == nullptr || command == nullptr) return fail.refused;
    const std::string message = BuildMessageText("RESPONSE", seq, command, nullptr, xml);
    if (message.size() + 1 > kUploadBufferSize) return fail.refused;
    ReplyBytes reply;
    const CycleStage stage = SendAndReceive(message, nullptr, kUploadBufferSize, nullptr, &reply);
    if (stage != CycleStage::Done) return StageFailure(stage, fail);
    CopyReply(out, reply);
    return success;
}

// Reads no reply; whatever the server sends back stays on the socket until the next drain or
// receive.
bool ClientSession::SendResponseForm(const char* command, int32_t seq, const char* xml, std::size_t capacity) {
    if (xml == nullptr || command == nullptr) return false;
    const std::string message = BuildMessageText("RESPONSE", seq, command, nullptr, xml);
    if (message.size() + 1 > capacity) return false;
    return SendAll(message.data(), static_cast<int32_t>(message.size())) == static_cast<int32_t>(message.size());
}

// ---- Session operations --------------------------------------------------------------

int32_t ClientSession::KeepAlive() {
    Request request(Form::Get, "Heart", kSeqDefault, 64, 128);
    if (!request.Format("Heart=%s", "Heart")) return 0;
    // Gives 1 only if the server answered, so it tests both directions of the connection.
    return DropReply(request);
}

int32_t ClientSession::QueryServiceVersion(const char* user, char* reply) {
    if (user == nullptr || reply == nullptr) return 0;
    Request request(Form::Get, "QueryServiceVesion", kSeqDefault, 512, 256, 819200);
    if (!request.Format("User=%s", user)) return 0;
    // `reply` must hold the whole message as received, header length included, because CopyReply
    // fills that many bytes.
    return RawReply(request, reply);
}

}  // namespace zave
