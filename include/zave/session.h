/* Session exports: login, logout, keepalive, service version and the wait for a server
   request. Every export but QN_ZAVE_Login first discards whatever whole messages are already
   waiting on the session's connection. A null handle gives the failure result. */
#ifndef ZAVE_SESSION_H
#define ZAVE_SESSION_H

#include "zave/common.h"

/* Connects to host:port (only the low 16 bits of *port count), sends the login and copies
   the reply body into `reply`, NUL-terminated and followed by zero bytes, as many bytes in
   all as the whole reply (at most 1,024): `reply` must have room for 1,024 bytes. Returns
   the session handle whenever a whole reply came, whatever the server's verdict in it, else
   null with nothing left open. */
ZAVE_API ZaveHandle QN_ZAVE_Login(const char* host, const int32_t* port, const char* user, const char* password,
                                  char* reply);

/* Closes the session's connection and frees the session. Returns 1. */
ZAVE_API int32_t QN_ZAVE_Logout(ZaveHandle handle);

/* Waits up to 10 seconds for one message from the server and discards it: 1 when one came. */
ZAVE_API int32_t QN_ZAVE_ReceiveRequ(ZaveHandle handle);

/* Sends the keepalive: 1 when a whole reply came. */
ZAVE_API int32_t QN_ZAVE_KeepAlive(ZaveHandle handle);

/* Queries the service version; the reply body goes into `reply` (room for the whole reply as
   received, at most 819,200 bytes). 1 when a whole reply came. */
ZAVE_API int32_t QN_ZAVE_QueryServiceVersion(ZaveHandle handle, const char* user, char* reply);

#endif
