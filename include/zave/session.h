/* Session exports: login, logout, keepalive, service version and the wait for a server
   request. Every export but QN_ZAVE_Login first discards whatever whole messages are already
   waiting on the session's connection (the drain, zave/common.h). A null handle gives the
   failure result.

   COM on the calling thread (zplat/com.h): none of these exports needs it. */
#ifndef ZAVE_SESSION_H
#define ZAVE_SESSION_H

#include "zave/common.h"

/* Connects to host:port (only the low 16 bits of *port count), sends the login and copies
   the reply body into `reply`, NUL-terminated and followed by zero bytes, as many bytes in
   all as the whole reply (at most 1,024): `reply` must have room for 1,024 bytes. Returns
   the session handle whenever a whole reply came, whatever the server's verdict in it, else
   null with nothing left open: a refused or unreachable host, no connection within 3 s, a
   send that did not finish, no whole reply or one of more than 1,024 bytes.
   Limits: reply 1,024 bytes; connect 3 s, send 10 s, reply 10 s per wait and 5 s per header
   line. COM: not needed. */
ZAVE_API ZaveHandle QN_ZAVE_Login(const char* host, const int32_t* port, const char* user, const char* password,
                                  char* reply);

/* Drains the connection, closes it and frees the session; nothing goes to the server. Returns 1.
   Limits: nothing is sent. COM: not needed. */
ZAVE_API int32_t QN_ZAVE_Logout(ZaveHandle handle);

/* Waits for one message from the server and discards it: 1 when one came, else 0. A message
   that was already waiting when the call began is taken by the drain, and the call waits for
   the next one.
   Limits: the server's message may be of any size; the server's message 10 s per wait and 5 s
   per header line. COM: not needed. */
ZAVE_API int32_t QN_ZAVE_ReceiveRequ(ZaveHandle handle);

/* Sends the keepalive ("Heart"): 1 when a whole reply came, whatever it says, else 0 (also for
   a reply of more than 128 bytes).
   Limits: reply 128 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_KeepAlive(ZaveHandle handle);

/* Queries the service version; the reply body goes into `reply` (room for the whole reply as
   received, at most 819,200 bytes). 1 when a whole reply came, else 0.
   Limits: reply 819,200 bytes; send 10 s, reply 10 s per wait and 5 s per header line.
   COM: not needed. */
ZAVE_API int32_t QN_ZAVE_QueryServiceVersion(ZaveHandle handle, const char* user, char* reply);

#endif
