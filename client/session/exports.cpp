// The session exports. Every export but the login runs the same frame: drain what is
// waiting on the connection, then the session's method.
#include "client/session/client_session.h"
#include "zave/session.h"

using zave::ClientSession;
using zave::Framed;

ZAVE_API ZaveHandle QN_ZAVE_Login(const char* host, const int32_t* port, const char* user, const char* password,
                                  char* reply) {
    try {
        if (zplat::SocketStartup() != 0) return nullptr;
        ClientSession* session = new (std::nothrow) ClientSession();
        if (session != nullptr) {
            int32_t ok = 0;
            try {
                ok = session->Login(host, port, user, password, reply);
            } catch (...) {
                ok = 0;
            }
            if (ok == 1) return session;
            session->Disconnect();
            delete session;
        }
        // Each session pairs its own start-up with its own clean-up.
        zplat::SocketCleanup();
    } catch (...) {
    }
    return nullptr;
}

ZAVE_API int32_t QN_ZAVE_Logout(ZaveHandle handle) {
    if (handle == nullptr) return 1;
    ClientSession* session = static_cast<ClientSession*>(handle);
    try {
        session->DrainInput();
    } catch (...) {
    }
    session->Disconnect();
    zplat::SocketCleanup();
    delete session;
    return 1;
}

ZAVE_API int32_t QN_ZAVE_ReceiveRequ(ZaveHandle handle) {
    return Framed(handle, 0, [](ClientSession& s) { return s.WaitForRequest(); });
}

ZAVE_API int32_t QN_ZAVE_KeepAlive(ZaveHandle handle) {
    return Framed(handle, 0, [](ClientSession& s) { return s.KeepAlive(); });
}

ZAVE_API int32_t QN_ZAVE_QueryServiceVersion(ZaveHandle handle, const char* user, char* reply) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QueryServiceVersion(user, reply); });
}
