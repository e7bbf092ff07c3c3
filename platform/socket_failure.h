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
#include <QtGlobal>

namespace relay::platform {

QString socketFailure(int socket);

// Whether the system holds received bytes (or the stream's end) that the socket's owner has
// not read yet. Qt reads a socket only from its notifier or from a wait, and a wait that
// finds nothing counts as a socket error, so a reader asks first. On Unix the socket is
// polled; elsewhere the answer is false, and bytes are read when Qt's notifier fires.
bool socketHoldsBytes(qintptr socket);

}  // namespace relay::platform
