#pragma once
// A board served over the network (by ser2net or a server like it), as typed in the port
// box or given to relayctl --port:
//
//   rfc2217://HOST:PORT[?wait=MS]   telnet with the COM-PORT-OPTION: the panel sets the
//                                   remote port's rate and framing at opening
//   tcp://HOST:PORT[?wait=MS]       raw bytes; no setting is sent, the server's own hold
//
// HOST is a name or an IPv4 address, or an IPv6 address in brackets ("[::1]:4001"); PORT is
// 1 to 65535. `wait` is the reply wait in milliseconds (0 to 60000, 1000 when not given):
// how long a reply's first byte is awaited before the 100 ms silence rule applies, since a
// network's round trip can take longer than that silence; it may be given once. The scheme
// and `wait` are taken in any case; blanks at both ends are dropped before the text comes
// here.

#include <QString>
#include <chrono>
#include <optional>

namespace relay::port {

inline constexpr std::chrono::milliseconds kDefaultReplyWait{1000};
inline constexpr std::chrono::milliseconds kMaxReplyWait{60000};

struct NetworkAddress {
    enum class Protocol { Rfc2217, Tcp };

    Protocol protocol = Protocol::Rfc2217;
    QString host;  // an IPv6 address without its brackets
    quint16 port = 0;
    std::chrono::milliseconds replyWait = kDefaultReplyWait;
    bool replyWaitTyped = false;  // "?wait=" was in the text

    // "rfc2217://[::1]:4001", without the wait.
    QString text() const;
    // How messages name it: "porta rfc2217://host:4001 (servidor host, porta TCP 4001)".
    QString phrase() const;
};

}  // namespace relay::port
