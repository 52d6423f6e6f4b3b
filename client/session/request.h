// The parameter text and message of one request, with the limits of its buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zave {

enum class Form { Get, Post };

inline constexpr int32_t kSeqDefault = 20001;
inline constexpr int32_t kSeqResponse = 20002;
inline constexpr int32_t kSeqAlarmDelete = 20008;
inline constexpr int32_t kSeqAlarmQuery = 20009;
inline constexpr int32_t kSeqAlarmUpload = 20010;

// A value whose bytes go on the wire but never into the trace (passwords).
struct Secret {
    const char* text;
};

// One argument of Request::Format: a text, a secret text or a 32-bit integer.
class ParamArg {
public:
    ParamArg(const char* text) : text_(text) {}  // NOLINT(google-explicit-constructor)
    ParamArg(Secret secret) : text_(secret.text), secret_(true) {}  // NOLINT
    ParamArg(int32_t value) : isInt_(true), int_(value) {}  // NOLINT
    ParamArg(uint32_t value) : isInt_(true), int_(static_cast<int32_t>(value)) {}  // NOLINT

    bool IsInt() const { return isInt_; }
    bool IsSecret() const { return secret_; }
    const char* Text() const { return text_; }
    int32_t Int() const { return int_; }

private:
    const char* text_ = nullptr;
    bool secret_ = false;
    bool isInt_ = false;
    int32_t int_ = 0;
};

class Request {
public:
    // `paramCapacity` and `messageCapacity` are the sizes of the parameter and message
    // buffers, NUL included; `replyCapacity` the buffer the reply is read into (0: the
    // message buffer).
    Request(Form form, const char* command, int32_t seq, std::size_t paramCapacity, std::size_t messageCapacity,
            std::size_t replyCapacity = 0)
        : form_(form),
          command_(command),
          seq_(seq),
          paramCapacity_(paramCapacity),
          messageCapacity_(messageCapacity),
          replyCapacity_(replyCapacity != 0 ? replyCapacity : messageCapacity) {}

    // Appends to the parameter text in the manner of FormatParams ("%s" a text, "%d" an
    // integer, "%" and any other character nothing). Returns false, and spoils the request,
    // when a text argument is null, the arguments do not match the placeholders, or the text
    // with its NUL would not fit the parameter buffer.
    bool Format(const char* format, std::initializer_list<ParamArg> args);
    template <class... Args>
    bool Format(const char* format, Args... args) {
        return Format(format, {ParamArg(args)...});
    }
    // Appends raw text (no placeholders).
    bool Append(std::string_view text);

    // A note of the bytes sent, written to the trace as the note and the count ("%s%d\n")
    // right after the send, also when the send was incomplete, and before the reply is read.
    void NoteSent(const char* note) { sentNote_ = note; }
    const char* SentNote() const { return sentNote_; }

    bool Ok() const { return ok_; }
    void Spoil() { ok_ = false; }

    // The message to send and its copy for the trace (secret values left out). False when
    // the request is spoiled, a GET value would put CR or LF into the request line, or the
    // message with its NUL would not fit the message buffer.
    bool Build(std::string* message, std::string* trace) const;

    const std::string& Params() const { return params_; }
    Form form() const { return form_; }
    const char* Command() const { return command_; }
    int32_t Seq() const { return seq_; }
    std::size_t ReplyCapacity() const { return replyCapacity_; }

private:
    Form form_;
    const char* command_;
    int32_t seq_;
    std::size_t paramCapacity_;
    std::size_t messageCapacity_;
    std::size_t replyCapacity_;
    std::string params_;
    std::string traceParams_;
    const char* sentNote_ = nullptr;
    bool ok_ = true;
};

// Leaves out the value of every parameter named Password in a traced copy of a message:
// the characters after each "Password=" up to the next "&", blank, CR or the end.
std::string MaskPasswords(std::string_view message);

}  // namespace zave
