// Runs a console program against the scripted server: the console must log in, send one
// keepalive and log out, all with success, and the server must see exactly those requests.
//   serve_console <console executable>...
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/scripted_server.h"

// POSIX leaves this declaration to the program; it is passed on so that the console runs in the
// caller's environment.
extern char** environ;

namespace {

// Returns 0 on success and 1 on any failure, so main can OR the results together. The replies are
// queued before the child exists, and the logout has no request of its own in the script.
int RunConsole(const char* path) {
    ztest::ScriptedServer server;
    server.ExpectRequest().Reply("<response><result code=\"0\"/></response>");
    server.ExpectRequest().Reply("ok");
    server.Start();
    const std::string port = std::to_string(server.Port());
    char* argv[] = {const_cast<char*>(path), const_cast<char*>("127.0.0.1"), const_cast<char*>(port.c_str()),
                    nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "%s: cannot start\n", path);
        return 1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s: exit status %d\n", path, status);
        return 1;
    }
    if (!server.WaitScriptDone(5000)) {
        std::fprintf(stderr, "%s: the server's script did not run to its end\n", path);
        return 1;
    }
    const auto requests = server.Requests();
    // rfind with position 0 is a prefix test, so the login's parameters are left open, while the
    // keepalive must match byte for byte, sequence number included.
    if (requests.size() != 2 || requests[0].rfind("GET /AdminLogin?", 0) != 0 ||
        requests[1] != "GET /Heart?Heart=Heart HTTP/1.0\r\nSeq:20001\r\n\r\n") {
        std::fprintf(stderr, "%s: unexpected requests (%zu)\n", path, requests.size());
        for (const auto& r : requests) std::fprintf(stderr, "  %s\n", r.c_str());
        return 1;
    }
    std::printf("%s: login, keepalive and logout succeeded\n", path);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int failed = argc < 2 ? 1 : 0;
    // The OR keeps a failure but still runs the remaining consoles. Without arguments the result
    // is already 1.
    for (int i = 1; i < argc; ++i) failed |= RunConsole(argv[i]);
    return failed;
}
