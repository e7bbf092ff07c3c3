#pragma once
// Whether a socket that another library drives (libmosquitto's, while its TLS handshake is
// under way) has already failed: a connection refused or reset (the socket's pending error),
// or closed by the other end (a read would find the end of the stream). A TLS library reads
// both as "try again" during its handshake, so without this question the socket stays
// readable and the handshake is retried at once, for ever. Nothing is consumed: bytes that
// have come stay for their reader.
//
// Returns the failure in the system's words, or an empty text while the socket is usable. A
// socket whose stream has ended says "o outro lado recusou ou fechou a conexão": a refusal
// that the TLS library has already read (and so taken from the socket) leaves only the end.
// On Unix the socket is asked (getsockopt SO_ERROR, recv with MSG_PEEK); elsewhere (and with
// the portable seams) the answer is always empty, and the caller's own bound on a connection
// attempt ends such an attempt.

#include <QString>

namespace relay::platform {

QString socketFailure(int socket);

}  // namespace relay::platform
