// The message codec: any bytes parsed as a message, messages built from fuzzed parts and
// parsed back, the parameter formatter, the atoi-like reading and the password mask.
// The first input byte chooses which; the rest is its input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/session/codec.h"
#include "client/session/request.h"
#include "fuzz_support.h"

using namespace zave;

namespace {

void Check(bool ok, const char* what) {
    if (!ok) zfuzz::Fail("codec", what);
}

// The array reference lets N be deduced, so the search covers the declared width and can't run on
// into the next field; a plain pointer would not bind here.
template <std::size_t N>
bool Terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

// One message serves every parse in the process and is not freed. It holds the previous parse
// until ParseMessage writes to it, so parse first and read afterwards.
WireMessage& Parsed() {
    static WireMessage* message = new WireMessage;
    return *message;
}

// Every field of a parse is a NUL-terminated text within its width.
void CheckParsed(const WireMessage& m) {
    // Relies on KindGet being the lowest value and KindResponse the highest.
    Check(m.Kind >= KindGet && m.Kind <= KindResponse, "kind out of range");
    Check(Terminated(m.Command), "command not terminated");
    // The bound is the parse window plus its NUL, so a NUL found further on would not count.
    Check(std::memchr(m.Body, '\0', kParseWindow + 1) != nullptr, "body not terminated within the window");
    for (const ParamPair& p : m.Params) Check(Terminated(p.Key) && Terminated(p.Value), "parameter not terminated");
}

// The width counts the NUL: with 32, a 40-character command is compared by its first 31
// characters. A width of 0 would wrap and keep the whole text.
std::string Cut(const std::string& text, std::size_t width) { return text.substr(0, width - 1); }

void ParseAny(FuzzedDataProvider& in) {
    const std::string text = in.ConsumeRemainingBytesAsString();
    // The result is ignored on purpose: a parse that fails must leave terminated fields too.
    ParseMessage(text.c_str(), &Parsed());
    CheckParsed(Parsed());
    const std::string masked = MaskPasswords(text);
    Check(masked.size() <= text.size(), "mask made the text longer");
}

// A built message parses back to its kind, command, sequence number and body.
void BuildAndParse(FuzzedDataProvider& in) {
    static const char* const kKinds[] = {"GET", "POST", "RESPONSE", "OTHER"};
    const int kind = in.ConsumeIntegralInRange(0, 3);
    const int32_t seq = in.ConsumeIntegral<int32_t>();
    std::string command = in.ConsumeRandomLengthString(64);
    // BuildMessageText gets the string object but BuildMessage gets c_str(), so a NUL inside the
    // command could make the two texts differ. Without a NUL, find gives npos and the whole
    // command stays.
    command = command.substr(0, command.find('\0'));  // the command is a C text
    const std::string params = in.ConsumeRandomLengthString(512);
    const std::string body = in.ConsumeRemainingBytesAsString();
    const std::string text = BuildMessageText(kKinds[kind], seq, command, params.c_str(), body.c_str());
    // Comparing the two truths covers both directions: "OTHER" must give an empty text, and the
    // three known kinds must not.
    Check((kind == 3) == text.empty(), "unknown kind built something, or a known one nothing");
    if (kind == 3) return;

    // One byte more than the text leaves room for the NUL. The 'x' filling and the length of -1
    // make a result that was never written show up in the comparison.
    std::string buffer(text.size() + 1, 'x');
    int32_t length = -1;
    BuildMessage(kKinds[kind], seq, buffer.data(), &length, command.c_str(), params.c_str(), body.c_str());
    Check(length == static_cast<int32_t>(text.size()) && buffer.compare(0, text.size(), text) == 0,
          "BuildMessage differs from BuildMessageText");

    WireMessage& m = Parsed();
    const bool ok = ParseMessage(text.c_str(), &m);
    CheckParsed(m);
    const std::string& cleanCommand = command;
    // Parameters and body were passed as C texts, so what lies behind their first NUL never
    // reached the message and can't be expected back.
    const std::string cleanParams = params.substr(0, params.find('\0'));
    const std::string cleanBody = body.substr(0, body.find('\0'));
    const auto has = [](const std::string& s, const char* set) { return s.find_first_of(set) != std::string::npos; };
    // A line break in the command would split its line, and a "Seq:" in it could be taken for the
    // real one, so such commands are held to fewer checks.
    const bool plainCommand = !has(cleanCommand, "\r\n") && cleanCommand.find("Seq:") == std::string::npos;
    switch (kind) {
    case 0:
        Check(m.Kind == KindGet, "GET did not parse as GET");
        if (plainCommand && !has(cleanCommand, " ")) Check(ok, "GET with its \"?\" did not parse");
        // In a GET the parameters stand in front of the sequence number, so they need the same
        // exclusions as the command; the POST check below does without them.
        if (plainCommand && !has(cleanParams, "\r\n") && cleanParams.find("Seq:") == std::string::npos)
            Check(m.Seq == seq, "GET sequence number lost");
        if (plainCommand && !has(cleanCommand, " ?")) Check(Cut(cleanCommand, 32) == m.Command, "GET command lost");
        break;
    case 1:
        Check(m.Kind == KindPost, "POST did not parse as POST");
        if (plainCommand) Check(m.Seq == seq, "POST sequence number lost");
        if (plainCommand && !has(cleanCommand, " /")) Check(Cut(cleanCommand, 32) == m.Command, "POST command lost");
        break;
    case 2:
        Check(m.Kind == KindResponse, "RESPONSE did not parse as a reply");
        if (plainCommand) {
            Check(m.Seq == seq, "RESPONSE sequence number lost");
            Check(Cut(cleanCommand, 32) == m.Command, "RESPONSE command lost");
            Check(cleanBody == m.Body, "RESPONSE body lost");
        }
        break;
    }
}

// AtoiInt32 against strtol, clamped to the int32 range.
void Atoi(FuzzedDataProvider& in) {
    const std::string text = in.ConsumeRemainingBytesAsString();
    errno = 0;
    const long long reference = std::strtoll(text.c_str(), nullptr, 10);
    // For example, "3000000000" is expected as 2147483647 and "-3000000000" as -2147483648; a text
    // without leading digits gives 0.
    const long long clamped = reference > INT32_MAX ? INT32_MAX : reference < INT32_MIN ? INT32_MIN : reference;
    Check(AtoiInt32(text) == static_cast<int32_t>(clamped), "AtoiInt32 differs from a clamped strtol");
}

// A request built from fuzzed parts keeps its limits: a message that is built fits its
// buffer, and a GET request line never holds CR or LF.
void BuildRequest(FuzzedDataProvider& in) {
    const Form form = in.ConsumeBool() ? Form::Get : Form::Post;
    // Both ranges start at 0, so buffers with no room even for a NUL are tried as well.
    const std::size_t paramCapacity = in.ConsumeIntegralInRange<std::size_t>(0, 1024);
    const std::size_t messageCapacity = in.ConsumeIntegralInRange<std::size_t>(0, 2048);
    const std::string command = in.ConsumeRandomLengthString(40);
    const std::string format = in.ConsumeRandomLengthString(64);
    const std::string a = in.ConsumeRandomLengthString(256);
    const std::string b = in.ConsumeRandomLengthString(256);
    const int32_t number = in.ConsumeIntegral<int32_t>();
    Request request(form, command.c_str(), kSeqDefault, paramCapacity, messageCapacity);
    const int shape = in.ConsumeIntegralInRange(0, 3);
    // The format is fuzzed too, so it may ask for more arguments than it gets, or for other types.
    if (shape == 0) request.Format(format.c_str(), a.c_str(), Secret{b.c_str()});
    if (shape == 1) request.Format(format.c_str(), number, a.c_str());
    if (shape == 2) request.Format(format.c_str());
    if (shape == 3) request.Append(a);
    std::string message;
    std::string trace;
    // A refusal is a valid outcome; the limits below apply to messages that were built.
    if (!request.Build(&message, &trace)) return;
    Check(message.size() + 1 <= messageCapacity, "built message does not fit its buffer");
    Check(request.Params().size() + 1 <= paramCapacity, "parameter text does not fit its buffer");
    // The commands are the library's own literals; only the parameter values come from callers.
    if (form == Form::Get && command.find_first_of("\r\n") == std::string::npos) {
        // The first line break must also hold the first LF and the first CR. In "GET
        // /Heart?Heart=Heart HTTP/1.0" the CR is at 31, so the first LF must be at 32 and no CR
        // may stand at 30 or before.
        const std::size_t lineEnd = message.find("\r\n");
        Check(lineEnd != std::string::npos && message.find('\n') == lineEnd + 1 &&
                  message.rfind('\r', lineEnd - 1) == std::string::npos,
              "GET request line holds CR or LF");
    }
    ParseMessage(message.c_str(), &Parsed());
    CheckParsed(Parsed());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzedDataProvider in(data + 1, size - 1);
    // The remainder covers all four cases, so any byte selects a target: 6 gives 2, the integer
    // reading. The provider starts behind this byte, which keeps the choice out of the target's
    // input.
    switch (data[0] % 4) {
    case 0:
        ParseAny(in);
        break;
    case 1:
        BuildAndParse(in);
        break;
    case 2:
        Atoi(in);
        break;
    case 3:
        BuildRequest(in);
        break;
    }
    return 0;
}
