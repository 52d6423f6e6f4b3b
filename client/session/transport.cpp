#include "client/session/transport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "client/session/codec.h"
#include "zplat/system.h"

namespace zave {

int32_t RecvTimed(zplat::Socket s, char* buffer, int32_t count, int32_t seconds) {
    int32_t got = 0;
    char scratch[16 * 1024];
    bool wait = false;  // what has already arrived is taken without a wait
    while (got < count) {
        if (wait && zplat::WaitReadable(s, seconds * 1000) <= 0) break;
        const int32_t want = count - got;
        char* into = buffer != nullptr ? buffer + got : scratch;
        const std::size_t n = buffer != nullptr ? static_cast<std::size_t>(want)
                                                : std::min<std::size_t>(want, sizeof scratch);
        const long r = zplat::SocketRecv(s, into, n, false, true);
        if (r < 0 && zplat::SocketLastError() == zplat::kWouldBlock) {
            wait = true;
            continue;
        }
        if (r <= 0) break;
        got += static_cast<int32_t>(r);
        wait = true;
    }
    return got;
}

namespace {

// RecvLine with the time at which the line's reading began: for the first line of a message
// that is the start of the whole read, so the wait for the message's first byte counts
// towards the line's five seconds as well.
// `*taken` (when given) counts the bytes of the line taken off the socket, also when the line
// is given up.
int32_t ReadLine(zplat::Socket s, char* line, bool* overlong, std::time_t start, std::size_t* taken = nullptr) {
    std::size_t stored = 0;  // bytes kept in `line`
    std::size_t length = 0;  // bytes of the line consumed so far
    char peek[4096];
    if (overlong != nullptr) *overlong = false;
    if (taken != nullptr) *taken = 0;
    for (;;) {
        if (zplat::WaitReadable(s, kRecvWaitSeconds * 1000) <= 0) return 0;
        const long avail = zplat::SocketRecv(s, peek, sizeof peek, true);
        if (avail <= 0) return 0;
        const void* lf = std::memchr(peek, '\n', static_cast<std::size_t>(avail));
        std::size_t take = lf != nullptr ? static_cast<const char*>(lf) - peek + 1 : static_cast<std::size_t>(avail);
        // The line is given up at the first byte other than LF that arrives once more than
        // five whole seconds have passed since the line began.
        const bool late = std::time(nullptr) - start > kLineGiveUpSeconds;
        if (late && !(take == 1 && peek[0] == '\n')) take = 1;
        const long r = zplat::SocketRecv(s, peek, take, false);
        if (r <= 0) return 0;
        take = static_cast<std::size_t>(r);
        const std::size_t room = kLineBufferSize - 1 - stored;
        const std::size_t keep = take < room ? take : room;
        std::memcpy(line + stored, peek, keep);
        stored += keep;
        length += take;
        if (taken != nullptr) *taken = length;
        line[stored] = '\0';
        if (keep < take && overlong != nullptr) *overlong = true;
        if (peek[take - 1] == '\n') {
            return static_cast<int32_t>(length);
        }
        if (late) return 0;
        if (length > kMaxHeaderBytes) return 0;
    }
}

}  // namespace

int32_t RecvLine(zplat::Socket s, char* line, bool* overlong) {
    return ReadLine(s, line, overlong, std::time(nullptr));
}

namespace {

// The header as it is read line by line: where it goes, its length and its Content-Length.
struct HeaderReader {
    char* out;
    std::size_t capacity;
    std::size_t length = 0;
    int32_t contentLength = 0;
    bool overflow = false;

    // Takes one line (`overlong`: only its first bytes are in `line`); true at the empty line.
    bool Take(const char* line, std::size_t n, bool overlong) {
        if (overlong || length + n > capacity) {
            // Read on to the end of the message, then drop it.
            overflow = true;
        } else if (out != nullptr && !overflow) {
            std::memcpy(out + length, line, n);
        }
        length += n;
        const std::string_view text(line, overlong ? kLineBufferSize - 1 : n);
        if (text.find("Content-Length:") != std::string_view::npos) {
            // Split at runs of colons, skipping leading ones; the second piece is the value.
            std::size_t pos = text.find_first_not_of(':');
            std::size_t sep = pos == std::string_view::npos ? pos : text.find(':', pos);
            if (sep != std::string_view::npos) {
                std::size_t valueStart = text.find_first_not_of(':', sep);
                if (valueStart != std::string_view::npos) {
                    std::string_view value = text.substr(valueStart);
                    contentLength = AtoiInt32(value.substr(0, value.find(':')));
                }
            }
        }
        return text == "\r\n";
    }
};

// When the whole header has already arrived, it is read from one peek and taken off the
// socket in one call, together with the part of the body that has arrived behind it; the
// line rules give the same result as reading it line by line. `*bodyTaken` tells how many
// body bytes were taken (stored behind the header when the message fits). `start` is when
// the read began: a first byte that comes more than five whole seconds after it is left to
// the line-by-line reading, which gives the first line up at it (unless it is LF).
enum class Arrived { Whole, Partly, Nothing };

Arrived ReadArrivedHeader(zplat::Socket s, HeaderReader* header, int32_t* bodyTaken, std::time_t start) {
    char peek[8192];
    *bodyTaken = 0;
    // Nothing within the wait, a closed connection or an error: no message comes.
    if (zplat::WaitReadable(s, kRecvWaitSeconds * 1000) <= 0) return Arrived::Nothing;
    const long avail = zplat::SocketRecv(s, peek, sizeof peek, true, true);
    if (avail <= 0) return Arrived::Nothing;
    if (std::time(nullptr) - start > kLineGiveUpSeconds) return Arrived::Partly;
    std::size_t end = 0;
    bool complete = false;
    while (!complete) {
        const void* lf = std::memchr(peek + end, '\n', static_cast<std::size_t>(avail) - end);
        if (lf == nullptr) return Arrived::Partly;
        const std::size_t next = static_cast<const char*>(lf) - peek + 1;
        if (next - end >= kLineBufferSize) return Arrived::Partly;
        complete = next - end == 2 && peek[end] == '\r';
        end = next;
    }
    HeaderReader trial = *header;
    for (std::size_t pos = 0; pos < end;) {
        const std::size_t next = static_cast<const char*>(std::memchr(peek + pos, '\n', end - pos)) - peek + 1;
        trial.Take(peek + pos, next - pos, false);
        pos = next;
    }
    std::size_t body = 0;
    if (trial.contentLength > 0 && trial.contentLength <= kMaxContentLength)
        body = std::min<std::size_t>(static_cast<std::size_t>(trial.contentLength), static_cast<std::size_t>(avail) - end);
    const std::size_t total = end + body;
    for (std::size_t taken = 0; taken < total;) {
        const long r = zplat::SocketRecv(s, peek + taken, total - taken, false);
        if (r <= 0) return Arrived::Nothing;
        taken += static_cast<std::size_t>(r);
    }
    const bool fits = trial.out != nullptr && !trial.overflow &&
                      trial.length + static_cast<std::size_t>(std::max(trial.contentLength, 0)) <= trial.capacity;
    if (fits) std::memcpy(trial.out + trial.length, peek + end, body);
    *header = trial;
    *bodyTaken = static_cast<int32_t>(body);
    return Arrived::Whole;
}

}  // namespace

Received RecvMessageEx(zplat::Socket s, char* out, std::size_t capacity) {
    Received rec;
    HeaderReader header{out, capacity};
    int32_t bodyTaken = 0;
    // The first line's reading begins with the read itself.
    std::time_t lineStart = std::time(nullptr);
    const Arrived arrived = ReadArrivedHeader(s, &header, &bodyTaken, lineStart);
    if (arrived == Arrived::Nothing) return rec;
    if (arrived == Arrived::Partly) {
        header = HeaderReader{out, capacity};
        char line[kLineBufferSize];
        std::memset(line, 0, sizeof line);
        for (;;) {
            bool overlong = false;
            std::size_t taken = 0;
            const int32_t n = ReadLine(s, line, &overlong, lineStart, &taken);
            lineStart = std::time(nullptr);
            // A header given up after some of it was taken: the caller learns that the
            // connection moved on (a drain goes on with what follows).
            if (n <= 0) {
                rec.headerGivenUp = header.length > 0 || taken > 0;
                return rec;
            }
            const bool done = header.Take(line, static_cast<std::size_t>(n), overlong);
            if (header.length > kMaxHeaderBytes) {
                rec.headerGivenUp = true;
                return rec;
            }
            if (done) break;
        }
    }
    const std::size_t headerLength = header.length;
    const int32_t contentLength = header.contentLength;
    bool overflow = header.overflow;
    rec.headerLength = static_cast<int32_t>(headerLength);
    if (contentLength < 0) {
        rec.result = contentLength;
        return rec;
    }
    if (contentLength > kMaxContentLength) return rec;
    if (contentLength > 0) {
        const bool fits = !overflow && headerLength + contentLength <= capacity;
        const int32_t rest = contentLength - bodyTaken;
        const int32_t got = RecvTimed(s, fits && out != nullptr ? out + headerLength + bodyTaken : nullptr, rest,
                                      kRecvWaitSeconds);
        if (got < rest) return rec;
        if (!fits) overflow = true;
    }
    const int64_t total = static_cast<int64_t>(headerLength) + contentLength;
    if (total > INT32_MAX) return rec;
    if (overflow) {
        rec.overflow = true;
        return rec;
    }
    rec.result = static_cast<int32_t>(total);
    return rec;
}

int32_t RecvMessage(zplat::Socket s, char* out, std::size_t capacity) {
    return RecvMessageEx(s, out, capacity).result;
}

void DebugTrace(const char* format, ...) {
    char buffer[kTraceBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    zplat::OutputDebugStringA(buffer);
}

}  // namespace zave
