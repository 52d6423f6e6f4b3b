// The receive path: RecvMessageEx (one message, or message after message), the drain,
// WaitForRequest and the session's reads into its kept receive buffer, over a socket pair whose
// other end writes the fuzz input in pieces that the input chooses, each one only once
// everything before it has been taken, and may close early.
//
// Input: byte 0 the operation, byte 1 the buffer size, byte 2 the number of pieces (up to 15)
// and one byte for each: its length (0: close the connection here). The rest is the stream.
//
// Checked beyond the sanitizers: a read that reports a whole message took exactly that
// message's bytes off the connection (never a byte of the next one), and what it stored is
// those bytes; a read that took any bytes reports that it took something. The drain takes
// every whole message that was waiting when it began, and leaves no whole message behind on
// a connection that has nothing more to come; the wait for a server's request takes exactly
// the first message when it is whole. A read into the session's receive buffer, which holds
// the bytes of a longer message from before, hands over exactly the message it read: its
// bytes, its length and its body, never a byte of what lay behind it.
//
// Where the messages of the stream begin and end is taken from reads of the whole stream on
// a closed connection, message after message, each to its end whatever it gave (the reading
// rules themselves are what operations 0, 1 and 4 check).
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/session/client_session.h"
#include "client/session/transport.h"
#include "fuzz_support.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) zfuzz::Fail("recv", what);
}

// Capacities around the library's own buffers: login, keepalive, waits, the usual replies.
constexpr std::size_t kCapacities[] = {0, 1, 16, 64, 128, 256, 512, 1024, 4096, 409600, 819200};

int Pending(int fd) {
    int n = 0;
    ioctl(fd, FIONREAD, &n);
    return n;
}

struct Stream {
    const uint8_t* data;
    std::size_t size;
    std::vector<int> pieces;  // lengths; 0 closes
    int reader = -1;
    int writer = -1;
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> written{0};

    void WriteAll(std::size_t from, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::send(writer, data + from, n, MSG_NOSIGNAL);
            if (w <= 0) return;
            from += static_cast<std::size_t>(w);
            n -= static_cast<std::size_t>(w);
            written += static_cast<std::size_t>(w);
        }
    }

    // Each piece goes out once the reader has taken everything before it; the rest of the
    // input goes out behind the last piece; then the connection is closed.
    // Waits until the reader has taken everything written so far (or the run is over): a
    // short spin, then short sleeps, so that a busy machine still runs the reader.
    void WaitTaken() {
        for (int i = 0; Pending(reader) > 0 && !stop; ++i) {
            if (i < 64) {
                sched_yield();
            } else {
                usleep(20);
            }
        }
    }

    void Run() {
        std::size_t at = 0;
        for (int piece : pieces) {
            if (piece == 0 || at >= size) break;
            WaitTaken();
            if (stop) break;
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(piece), size - at);
            WriteAll(at, n);
            at += n;
        }
        const bool closeEarly = !pieces.empty() && pieces.back() == 0;
        if (!closeEarly && at < size && !stop) {
            WaitTaken();
            WriteAll(at, size - at);
        }
        ::close(writer);
    }
};

// The read took exactly the message it reported.
void CheckExact(const zave::Received& rec, std::size_t consumedBefore, std::size_t consumedAfter,
                const uint8_t* stream, const char* out, std::size_t capacity) {
    if (rec.result <= 0 && !rec.overflow) return;
    const std::size_t taken = consumedAfter - consumedBefore;
    if (rec.result > 0) {
        Check(taken == static_cast<std::size_t>(rec.result), "a whole message read took a different number of bytes");
        Check(static_cast<std::size_t>(rec.result) <= capacity, "a message larger than the buffer was reported whole");
        if (out != nullptr)
            Check(std::memcmp(out, stream + consumedBefore, taken) == 0, "stored bytes differ from those received");
    }
}

// One read of the stream: where it ended and whether it gave a whole message.
struct Read {
    std::size_t end;
    bool whole;
};

// The reads of the whole stream, message after message, on a closed connection, until a read
// takes nothing.
std::vector<Read> ReadsOf(const uint8_t* stream, std::size_t size) {
    std::vector<Read> reads;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return reads;
    const int big = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    const bool sent = size == 0 || ::send(fds[1], stream, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    ::close(fds[1]);
    Check(sent, "the reference stream could not be written");
    zplat::SocketSetNonBlocking(fds[0], true);
    std::size_t before = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        const zave::Received rec = zave::RecvMessageEx(fds[0], nullptr, 819200);
        const std::size_t after = size - static_cast<std::size_t>(Pending(fds[0]));
        if (!rec.TookSomething() || after == before) break;
        reads.push_back({after, rec.result > 0 || rec.overflow});
        before = after;
    }
    ::close(fds[0]);
    return reads;
}

// The end of the last whole message that lies within the first `waiting` bytes (0: none).
std::size_t LastWholeWithin(const std::vector<Read>& reads, std::size_t waiting) {
    std::size_t end = 0;
    for (const Read& r : reads)
        if (r.end <= waiting && r.whole) end = r.end;
    return end;
}

// True when reads from the connection's current position find a whole message, on a
// connection whose writer has closed.
bool WholeMessageLeft(int reader) {
    for (int i = 0; i < 1 << 15; ++i) {
        const int before = Pending(reader);
        const zave::Received rec = zave::RecvMessageEx(reader, nullptr, 819200);
        if (rec.result > 0 || rec.overflow) return true;
        if (!rec.TookSomething() || Pending(reader) == before) return false;
    }
    return false;
}

// The session whose receive buffer is kept between runs, as a console keeps its session
// between calls. Before each run its buffer is filled with a long message of '~', so that
// bytes of an earlier message lie behind whatever the run reads.
zave::ClientSession& KeptSession() {
    static zave::ClientSession* const session = [] {
        auto* s = new zave::ClientSession;
        if (!s->ReserveReceive(819200)) zfuzz::Fail("recv", "the receive buffer could not be had");
        return s;
    }();
    return *session;
}

const std::string& FillMessage() {
    static const std::string message = "HTTP/1.1 200 OK\r\nContent-Length:20000\r\n\r\n" + std::string(20000, '~');
    return message;
}

// Fills the kept buffer with FillMessage(); returns the buffer.
const char* FillKeptBuffer() {
    const std::string& message = FillMessage();
    const std::string_view body = std::string_view(message).substr(message.size() - 20000);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) zfuzz::Fail("recv", "socketpair");
    const int big = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    const bool sent = ::send(fds[1], message.data(), message.size(), MSG_NOSIGNAL) ==
                      static_cast<ssize_t>(message.size());
    ::close(fds[1]);
    zave::ClientSession& session = KeptSession();
    session.Socket = fds[0];
    zave::ReplyBytes reply;
    const zave::Received rec = session.ReceiveReply(*session.ReserveReceive(819200), &reply);
    session.Socket = zplat::kInvalidSocket;
    ::close(fds[0]);
    Check(sent && rec.result == static_cast<int32_t>(message.size()) && reply.Body() == body,
          "the long message did not fill the receive buffer");
    return reply.bytes;
}

// A whole read into the session's buffer handed over exactly the message it took.
void CheckReply(const zave::Received& rec, const zave::ReplyBytes& reply, const uint8_t* message) {
    if (rec.result <= 0) {
        Check(reply.length == 0 && reply.Body().empty(), "a read that gave no whole message handed bytes over");
        return;
    }
    const std::size_t length = static_cast<std::size_t>(rec.result);
    Check(reply.length == rec.result && reply.headerLength == rec.headerLength && reply.bytes != nullptr,
          "the reply's length is not the message's");
    Check(std::memcmp(reply.bytes, message, length) == 0, "the reply's bytes differ from those received");
    const std::size_t bodyAt = static_cast<std::size_t>(rec.headerLength);
    const char* body = reinterpret_cast<const char*>(message) + bodyAt;
    const std::string_view text(body, strnlen(body, length - bodyAt));
    Check(reply.Body() == text, "the reply's body is not the text of the message's body");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::QuietDebugOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int op = data[0] % 5;
    const std::size_t capacity = kCapacities[data[1] % std::size(kCapacities)];
    const std::size_t pieceCount = std::min<std::size_t>(data[2] % 16, size - 3);
    Stream s;
    for (std::size_t i = 0; i < pieceCount; ++i) s.pieces.push_back(data[3 + i]);
    s.data = data + 3 + pieceCount;
    s.size = size - 3 - pieceCount;

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    s.reader = fds[0];
    s.writer = fds[1];
    const int big = 1 << 20;
    setsockopt(s.writer, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(s.reader, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    zplat::SocketSetNonBlocking(s.reader, true);

    std::thread writer;
    if (s.pieces.empty() && s.size < 128 * 1024) {
        s.Run();  // fits the socket's buffer: written whole before the read
    } else {
        writer = std::thread([&] { s.Run(); });
    }

    // Buffers as small as the input are allocated to their size, so that AddressSanitizer sees
    // a write past them; the large ones (which no input of the run's length can fill) are one
    // buffer kept between runs.
    static char* const large = new char[kCapacities[std::size(kCapacities) - 1]];
    std::unique_ptr<char[]> small(capacity > 0 && capacity <= 16384 ? new char[capacity] : nullptr);
    char* const buffer = capacity > 16384 ? large : small.get();
    const auto consumed = [&] { return s.written.load() - static_cast<std::size_t>(Pending(s.reader)); };
    const auto finish = [&] {
        s.stop = true;
        if (writer.joinable()) writer.join();
    };

    // What was waiting on the connection just before the drain or the wait began: at least
    // these bytes had arrived (a writer only adds to them).
    std::size_t waiting = 0;
    const char* const kept = op == 4 ? FillKeptBuffer() : nullptr;

    switch (op) {
    case 0: {  // one message into a buffer of the chosen size
        const zave::Received rec = zave::RecvMessageEx(s.reader, buffer, capacity);
        finish();
        CheckExact(rec, 0, consumed(), s.data, buffer, capacity);
        break;
    }
    case 1:    // message after message, as the drain reads them, until a read takes nothing
    case 4: {  // the same through the session's receive buffer
        zave::ClientSession& session = KeptSession();
        session.Socket = s.reader;
        // Within the room reserved at the start: nothing is allocated here.
        const zave::ReplyRoom room = session.ReserveReceive(capacity).value();
        zave::ReplyBytes reply;
        std::size_t before = 0;
        for (int i = 0; i < 64; ++i) {
            const zave::Received rec =
                op == 1 ? zave::RecvMessageEx(s.reader, buffer, capacity) : session.ReceiveReply(room, &reply);
            const char* const stored = op == 1 ? buffer : reply.bytes;
            // Where the read began is known while nothing else is written, and for the first.
            if (op == 4 && (!writer.joinable() || i == 0)) CheckReply(rec, reply, s.data + before);
            // A read that took bytes says so: a drain that stopped there would leave the rest
            // of the connection (perhaps a whole stray message) to pass for the next reply.
            if (!writer.joinable() && !rec.TookSomething())
                Check(consumed() == before, "a read took bytes but reported that it took nothing");
            if (!rec.TookSomething()) break;
            if (rec.result > 0 || rec.overflow) {
                // Only a message that came whole says where the next one begins.
                if (writer.joinable()) {
                    if (i == 0) {
                        finish();
                        CheckExact(rec, before, consumed(), s.data, stored, capacity);
                    }
                    break;
                }
                const std::size_t after = consumed();
                CheckExact(rec, before, after, s.data, stored, capacity);
                before = after;
            } else {
                before = consumed();
            }
        }
        session.Socket = zplat::kInvalidSocket;
        finish();
        // Nothing was written into the kept buffer past the capacity of the reads.
        const std::string& fill = FillMessage();
        if (kept != nullptr && capacity < fill.size())
            Check(std::memcmp(kept + capacity, fill.data() + capacity, fill.size() - capacity) == 0,
                  "a read wrote past its capacity");
        break;
    }
    case 2:    // the drain of an export's frame
    case 3: {  // the wait for a server's request in an exchange
        zave::ClientSession session;
        session.Socket = s.reader;
        waiting = static_cast<std::size_t>(Pending(s.reader));
        const bool closedBefore = !writer.joinable();  // the whole stream came before the call
        int32_t waited = 0;
        if (op == 2) {
            session.DrainInput();
        } else {
            waited = session.WaitForRequest();
        }
        session.Socket = zplat::kInvalidSocket;
        finish();
        const std::size_t taken = consumed();
        const std::vector<Read> reads = ReadsOf(s.data, s.size);
        if (op == 2) {
            Check(taken >= LastWholeWithin(reads, waiting), "the drain left a whole message that was waiting");
            if (closedBefore) Check(!WholeMessageLeft(s.reader), "a whole message was left after the drain");
        } else if (!reads.empty() && reads[0].whole && reads[0].end <= waiting) {
            Check(waited == 1, "the wait did not take the whole message that was waiting");
            Check(taken == reads[0].end, "the wait took other than the first message");
        } else if (closedBefore) {
            Check(waited == 0, "the wait reported a message that did not come whole");
        }
        break;
    }
    }
    ::close(s.reader);
    return 0;
}
