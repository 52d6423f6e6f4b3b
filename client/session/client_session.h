// The object behind a session handle and the shapes of its operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "client/session/request.h"
#include "client/session/transport.h"
#include "client/session/xml_helpers.h"
#include "ZaveClient.h"
#include "zplat/dom.h"
#include "zplat/sockets.h"

namespace zave {

// How an operation reads the server's result code.
enum class CodeRule {
    FirstResult,           // "code" of the first "result" element anywhere in the reply
    FirstChildOfResponse,  // "code" of the first child of the first "response" element
};

// One row of a code table: the code text, compared exactly, and the result it maps to.
struct CodeResult {
    const char* code;
    int32_t result;
};
using CodeTable = std::initializer_list<CodeResult>;

// The failure results of one operation, by the stage at which it failed.
struct Failures {
    int32_t refused;         // the parameter text or message does not fit, or an input is refused
    int32_t sendIncomplete;  // the request was not sent whole
    int32_t noReply;         // no whole reply came (or it did not fit its buffer)
    int32_t xmlCreate;       // the reply document could not be created (or COM not initialised)
    int32_t xmlLoad;         // the reply did not load (only where loading is checked)
    int32_t exception;       // a COM error or allocation failure while the reply was read
};

inline constexpr Failures FailWith(int32_t value) { return {value, value, value, value, value, value}; }
inline constexpr Failures kFailZero = FailWith(0);
// The operations that report 0 for success and an OperationError otherwise.
inline constexpr Failures kOperationErrors = {
    static_cast<int32_t>(ErrException),     static_cast<int32_t>(ErrSendIncomplete),
    static_cast<int32_t>(ErrNoReply),       static_cast<int32_t>(ErrXmlCreate),
    static_cast<int32_t>(ErrXmlLoad),       static_cast<int32_t>(ErrException),
};

// The alarm-case and alarm-relation queries report every failure as ErrServerCode.
inline constexpr Failures kAlarmQueryFailures = FailWith(static_cast<int32_t>(ErrServerCode));
// Their deletes: a request that cannot go out, is not sent whole or gets no reply is
// ErrServerCode; the reading of the reply has codes of its own.
inline constexpr Failures kAlarmDeleteFailures = {
    static_cast<int32_t>(ErrServerCode), static_cast<int32_t>(ErrServerCode), static_cast<int32_t>(ErrServerCode),
    static_cast<int32_t>(ErrXmlCreate),  static_cast<int32_t>(ErrXmlLoad),    static_cast<int32_t>(ErrException),
};

// How a reply document is prepared and loaded.
struct ReplyOptions {
    bool initializeCom = false;      // CoInitialize after the reply came, before the document
    bool comFailureIsFatal = true;   // ... and a failure of it ends the operation (xmlCreate)
    bool loadMustSucceed = false;    // LoadXmlText 0 is the xmlLoad failure; else reading goes on
    bool preserveWhiteSpace = false;
    // The result when the request went out whole and no reply came at all (a reply that came
    // but did not fit its buffer still fails); unset: the noReply failure.
    std::optional<int32_t> noReplyResult = std::nullopt;
};

// The answer of an exchange: its command (in the header and in the envelope), whether it
// still goes out when the server's message did not come, and the room of its message.
struct ExchangeAnswer {
    const char* command;
    bool answerWithoutRequest;
    std::size_t capacity = 409600;
};
// What the code check of an exchange returns to go on to the wait and the answer.
inline constexpr int32_t kExchangeGoOn = INT32_MIN + 1;

// How far a request cycle got.
enum class CycleStage { Done, Refused, NoMemory, SendIncomplete, NoReply, TooLarge };
int32_t StageFailure(CycleStage stage, const Failures& fail);

// The reply of a request cycle: the received bytes in the session's receive buffer (valid
// until the session's next read), with the header's length. Only the first `length` bytes are
// this reply's: what lies behind them in the kept buffer belongs to earlier, longer replies.
struct ReplyBytes {
    const char* bytes = nullptr;
    int32_t length = 0;        // header plus Content-Length
    int32_t headerLength = 0;
    // The body up to its first NUL within the reply (the text a reply parse would give).
    std::string_view Body() const;
};

// Room made in the session's receive buffer for one reply. Only ReserveReceive makes one, and
// the read takes its capacity from it: a cycle states the room of its reply once, so the read
// can never ask for more room than was made.
class ReplyRoom {
public:
    std::size_t Capacity() const { return capacity_; }

private:
    friend class ClientSession;
    explicit ReplyRoom(std::size_t capacity) : capacity_(capacity) {}
    std::size_t capacity_;
};

// Copies a reply to a caller's buffer: the body, NUL-terminated and followed by zero bytes,
// as many bytes in all as the whole reply as received.
void CopyReply(char* destination, const ReplyBytes& reply);

// The server's code in a loaded reply; raises ComError when the element or attribute is missing.
zplat::Bstr ReadResultCode(const zplat::XmlDocument& document, CodeRule rule = CodeRule::FirstResult);
// The server's code read as a decimal number in the manner of atoi: a text that is no
// number reads as 0, that is, as success. Raises like ReadResultCode.
int32_t ReadNumericCode(const zplat::XmlDocument& document, CodeRule rule = CodeRule::FirstResult);
// The first "response" element's first child (raises ComError when there is none).
zplat::XmlNode ResponseFirstChild(const zplat::XmlDocument& document);
int32_t MapCode(const zplat::Bstr& code, CodeTable table, int32_t otherwise);

class ClientSession {
public:
    // The connection to the server; kInvalidSocket when there is none.
    zplat::Socket Socket = zplat::kInvalidSocket;

    // Session lifecycle.
    int32_t Login(const char* host, const int32_t* port, const char* user, const char* password, char* reply);
    int32_t Disconnect();

    // Transport.
    int32_t SendAll(const char* data, int32_t length, const char* trace = nullptr);
    // Makes room for a reply of `capacity` bytes in the receive buffer; none when the memory
    // cannot be had. Called before the request goes out, so that a failure sends nothing.
    // The buffer only grows while the session lives, so a room stays valid.
    std::optional<ReplyRoom> ReserveReceive(std::size_t capacity);
    // Reads one message of at most the room's capacity into the receive buffer. When it came
    // whole and fit, `reply` refers to it until the session's next read; otherwise `reply` is
    // left empty.
    Received ReceiveReply(const ReplyRoom& room, ReplyBytes* reply);
    void DrainInput();
    int32_t WaitForRequest();
    int32_t LoadXmlText(zplat::XmlDocument& document, int32_t fromFile, const char* text, int32_t unused1 = 0,
                        const char* unused2 = nullptr);
    int32_t LoadXmlBytes(zplat::XmlDocument& document, std::string_view bytes);

    // Session operations.
    int32_t KeepAlive();
    int32_t QueryServiceVersion(const char* user, char* reply);

    // --- Operation shapes -------------------------------------------------------------
    // Sends the request and reads its reply. False (with `*failure` set from `fail`) when
    // the request is refused, not sent whole, or no whole reply came that fits its buffer.
    bool RequestCycle(const Request& request, ReplyBytes* reply, const Failures& fail, int32_t* failure);
    CycleStage RunRequest(const Request& request, ReplyBytes* reply);

    // Raw-reply shape: the reply body goes to `out` (a null `out` is refused).
    int32_t RawReply(const Request& request, char* out, int32_t success = 1, const Failures& fail = kFailZero);
    // Its variant that reads the whole reply and drops it.
    int32_t DropReply(const Request& request, int32_t success = 1, const Failures& fail = kFailZero);

    // Coded-result shape: the server's code mapped by the table.
    int32_t CodedResult(const Request& request, CodeTable table, int32_t otherwise,
                        const Failures& fail = kFailZero, CodeRule rule = CodeRule::FirstResult,
                        const ReplyOptions& options = {});

    // Record-query shape: `read(document)` gives the result; it reads the code itself
    // (ReadResultCode, MapCode) and the records. A ComError or allocation failure inside
    // gives `fail.exception`.
    template <class Reader>
    int32_t RecordQuery(const Request& request, const Failures& fail, const ReplyOptions& options, Reader&& read) {
        ReplyBytes reply;
        const CycleStage stage = RunRequest(request, &reply);
        if (stage == CycleStage::NoReply && options.noReplyResult) return *options.noReplyResult;
        if (stage != CycleStage::Done) return StageFailure(stage, fail);
        return ReadReply(reply, fail, options, std::forward<Reader>(read));
    }

    // Loads an already received reply into a new document and runs `read` on it.
    template <class Reader>
    int32_t ReadReply(const ReplyBytes& reply, const Failures& fail, const ReplyOptions& options, Reader&& read) {
        try {
            // One code page for every text of the reply.
            const zplat::CodePageScope codePage;
            zplat::XmlDocument document;
            const int32_t prepared = PrepareDocument(reply, fail, options, &document);
            if (prepared != kPrepared) return prepared;
            return read(document);
        } catch (const zplat::ComError&) {
            return fail.exception;
        } catch (const std::exception&) {
            return fail.exception;
        }
    }

    // Upload shape: the caller's XML in the response form, the reply copied to `out`.
    int32_t Upload(const char* command, int32_t seq, const char* xml, char* out, int32_t success = 1,
                   const Failures& fail = kFailZero);
    // Answer-only shape: the XML in the response form; true when every byte was sent.
    // Refused (false, nothing sent) when the message would not fit `capacity` bytes.
    bool SendResponseForm(const char* command, int32_t seq, const char* xml, std::size_t capacity = 409600);

    // Exchange shape: the request and its reply, read by `check` (which returns
    // kExchangeGoOn to go on, anything else as the result), then one message from the server
    // awaited without a drain, then the answer document that `build` fills behind the
    // envelope, sent in the response form with 20002; no reply is read. The answer's
    // failures: its document cannot be created (xmlCreate), filling it fails (exception), it
    // does not fit (refused), it is not sent whole (sendIncomplete); no server message when
    // one is required: noReply.
    template <class Check, class Build>
    int32_t Exchange(const Request& request, const Failures& fail, const ReplyOptions& options,
                     const ExchangeAnswer& answer, int32_t success, Check&& check, Build&& build) {
        const int32_t checked = RecordQuery(request, fail, options, std::forward<Check>(check));
        if (checked != kExchangeGoOn) return checked;
        if (WaitForRequest() == 0 && !answer.answerWithoutRequest) return fail.noReply;
        std::string text;
        try {
            BuiltDocument built;
            try {
                built = BuiltDocument::Create(answer.command);
            } catch (const zplat::ComError&) {
                return fail.xmlCreate;
            }
            build(built);
            text = built.Text();
        } catch (...) {
            return fail.exception;
        }
        return SendAnswer(answer, text, success, fail);
    }

private:
    // One cycle on the connection: makes room for a reply of `replyCapacity` bytes, sends
    // `message` (traced as `trace`, or as itself when null), writes the request's note of the
    // bytes sent (also when the send was incomplete) and reads the reply.
    CycleStage SendAndReceive(const std::string& message, const char* trace, std::size_t replyCapacity,
                              const char* sentNote, ReplyBytes* reply);

    // The receive buffer, kept from one operation to the next and released with the session:
    // a console's allocator would otherwise map and unmap up to 800 KB on every call, and the
    // freed block moves glibc's mmap and trim thresholds. It grows to the largest reply
    // capacity that an operation has asked for.
    std::unique_ptr<char[]> receive_;
    std::size_t receiveSize_ = 0;

    static constexpr int32_t kPrepared = INT32_MIN;
    int32_t SendAnswer(const ExchangeAnswer& answer, const std::string& text, int32_t success, const Failures& fail);
    int32_t PrepareDocument(const ReplyBytes& reply, const Failures& fail, const ReplyOptions& options,
                            zplat::XmlDocument* document);

public:
    // --- Family operations --------------------------------------------------------------
#include "client/session/family_methods.inc"
};

// Runs `body` with the session behind `handle`; a null handle gives `failure`, and nothing
// thrown ever leaves: it gives `failure` too.
template <class Body>
auto Framed(ZaveHandle handle, decltype(std::declval<Body>()(std::declval<ClientSession&>())) failure, Body&& body)
    -> decltype(body(std::declval<ClientSession&>())) {
    if (handle == nullptr) return failure;
    try {
        ClientSession& session = *static_cast<ClientSession*>(handle);
        session.DrainInput();
        return body(session);
    } catch (...) {
        return failure;
    }
}

}  // namespace zave
