// Reading whole messages off the session's socket, and the debug trace.
//
// Reads are exact: header lines are found in what has already arrived (peeked) and exactly
// the bytes of each line are consumed; the body is received by its Content-Length. Nothing
// past the end of the current message is ever taken off the socket.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zplat/sockets.h"

namespace zave {

inline constexpr int kRecvWaitSeconds = 10;   // each wait for incoming bytes
inline constexpr int kLineGiveUpSeconds = 5;  // a header line is abandoned after more than this
inline constexpr std::size_t kLineBufferSize = 1024;
// A header of more than this many bytes is not a header of this protocol: the read fails
// at once (a server that never ends its header would otherwise hold the caller forever).
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// A Content-Length above this fails the read at once, without reading the body: no reply of
// this protocol comes near it, and reading it to its end would only stall the caller.
inline constexpr int32_t kMaxContentLength = 64 * 1024 * 1024;

// Receives up to `count` bytes, waiting up to `seconds` for each piece. Returns the number
// of bytes received (count when complete). A null buffer discards what it receives.
int32_t RecvTimed(zplat::Socket s, char* buffer, int32_t count, int32_t seconds);

// Reads one line up to and including its LF into `line` (kLineBufferSize bytes) and writes
// a NUL behind it. Returns the line's length, or 0 when no whole line came in time: each
// byte is waited for up to 10 seconds, and the line is given up at the first byte other
// than LF that comes more than five whole seconds after the call began. A line
// longer than the buffer is consumed to its LF; `line` then holds its first 1,023 bytes and
// `*overlong` is set.
int32_t RecvLine(zplat::Socket s, char* line, bool* overlong = nullptr);

struct Received {
    // Header length plus Content-Length when a whole message came; 0 (or the negative
    // Content-Length as it came) when not.
    int32_t result = 0;
    int32_t headerLength = 0;
    // A whole message came but did not fit the buffer: it was read to its end and dropped.
    bool overflow = false;
    // Bytes of a header were taken off the connection, but the header was given up (over
    // kMaxHeaderBytes, or no whole line in time): nothing was read, yet the connection moved on.
    bool headerGivenUp = false;
    // Some of a message was read (at least its header, or bytes of a header that was given
    // up), whether or not the message was whole.
    bool TookSomething() const { return result != 0 || overflow || headerLength > 0 || headerGivenUp; }
};

// Reads one whole message into `out` (room for `capacity` bytes; null discards). No NUL is
// written behind it. A message that does not fit is read to its end and reported as overflow.
// The header is read by the rules of RecvLine, the first line's five seconds counting from
// the start of the read (so a first byte other than LF that comes later than that fails it).
Received RecvMessageEx(zplat::Socket s, char* out, std::size_t capacity);

// The plain form: the length of a message that came whole and fit, else 0 or less.
int32_t RecvMessage(zplat::Socket s, char* out, std::size_t capacity);

inline constexpr std::size_t kTraceBufferSize = 10240;
// printf-style text to the debug output, cut to at most 10,239 characters.
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zave
