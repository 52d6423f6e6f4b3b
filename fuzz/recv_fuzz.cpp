// The receive path: RecvMessageEx (one message, or message after message), the drain and
// WaitForRequest, over a socket pair whose other end writes the fuzz input in pieces that the
// input chooses, each one only once everything before it has been taken, and may close early.
//
// Input: byte 0 the operation, byte 1 the buffer size, byte 2 the number of pieces (up to 15)
// and one byte for each: its length (0: close the connection here). The rest is the stream.
//
// Checked beyond the sanitizers: a read that reports a whole message took exactly that
// message's bytes off the connection (never a byte of the next one), and what it stored is
// those bytes; a read that took any bytes reports that it took something.
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::QuietDebugOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int op = data[0] % 4;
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

    switch (op) {
    case 0: {  // one message into a buffer of the chosen size
        const zave::Received rec = zave::RecvMessageEx(s.reader, buffer, capacity);
        finish();
        CheckExact(rec, 0, consumed(), s.data, buffer, capacity);
        break;
    }
    case 1: {  // message after message, as the drain reads them, until a read takes nothing
        std::size_t before = 0;
        for (int i = 0; i < 64; ++i) {
            const zave::Received rec = zave::RecvMessageEx(s.reader, buffer, capacity);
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
                        CheckExact(rec, before, consumed(), s.data, buffer, capacity);
                    }
                    break;
                }
                const std::size_t after = consumed();
                CheckExact(rec, before, after, s.data, buffer, capacity);
                before = after;
            } else {
                before = consumed();
            }
        }
        finish();
        break;
    }
    case 2:    // the drain of an export's frame
    case 3: {  // the wait for a server's request in an exchange
        zave::ClientSession session;
        session.Socket = s.reader;
        if (op == 2) {
            session.DrainInput();
        } else {
            session.WaitForRequest();
        }
        session.Socket = zplat::kInvalidSocket;
        finish();
        break;
    }
    }
    ::close(s.reader);
    return 0;
}
