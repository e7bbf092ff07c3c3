#pragma once
// Which HTTP requests relayd serves at all, as pure checks on a request's headers. relayd
// listens on loopback with no token by default, and every web page the operator opens can
// reach loopback: a page from another origin must not switch a relay nor read the board.
//
//   Host          must name the address relayd is reached at: 127.0.0.1, [::1] or localhost,
//                 the address listened on (0.0.0.0 too, as curl http://0.0.0.0:PORT sends)
//                 or the one the connection came in at (an IP literal), or a name of
//                 [server] host_names; each with relayd's port (none
//                 when it is 80). A name that merely resolves to this machine (DNS
//                 rebinding: a foreign page's own name, pointed at 127.0.0.1) is refused.
//                 A request without Host is refused.
//   Origin        absent (curl, relayctl, scripts: served), or the server's own (scheme http,
//                 host:port one of the accepted Host values), or one of [server]
//                 allowed_origins. A browser sends Origin with every POST and every
//                 WebSocket opening, so a foreign page's command never gets through.
//   Content-Type  a command needs application/json (parameters allowed), or no Content-Type
//                 at all with an empty body (curl -X POST, relayctl). A cross-site form or
//                 no-cors fetch can carry only text/plain, multipart/form-data or
//                 application/x-www-form-urlencoded; application/json from another origin
//                 needs a CORS preflight, which relayd never grants (it sends no CORS
//                 header, and OPTIONS is never served).
//   Method        each route takes its own: the page and the readings GET and HEAD, the
//                 commands POST alone (allowedMethods() is the Allow header of a 405).

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace relay::relayd {

enum class RouteKind {
    Page,     // the page's assets
    Reading,  // /api/boards, /api/boards/NAME, /api/boards/NAME/log
    Events,   // /api/events, the WebSocket
    Command,  // a command of a board, and the events' ticket (event_tickets.h)
    Unknown,
};

// The methods a route takes, as an Allow header's value ("GET, HEAD", "POST").
QByteArray allowedMethods(RouteKind kind);
// Whether a route takes a method ("GET", "POST", ...).
bool methodAllowed(RouteKind kind, const QByteArray& method);

// The host parts (without port) that a Host header may name: the loopback ones, the
// address listened on and the connection's own local address as literals ("[::1]" for
// IPv6), and `hostNames`; all lower case.
QStringList acceptedHostNames(const QStringList& hostNames, const QHostAddress& listened,
                              const QHostAddress& local);
// Whether a Host header's value names one of `names` with `port` (or with no port when
// `port` is 80). Empty (a request without Host) is refused.
bool hostAccepted(const QByteArray& host, const QStringList& names, quint16 port);

// An origin as compared: "scheme://host[:port]", lower case, without a default port; empty
// when the text is no http or https origin (a path, a user, "null", another scheme).
QString normalOrigin(const QString& text);
// Whether an Origin header's value may send to this server: none given, the server's own
// (scheme http, its host:port accepted as a Host value would be), or one of `allowed`
// (normal origins).
bool originAccepted(const QByteArray& origin, const QStringList& names, quint16 port,
                    const QStringList& allowed);

// Whether a command's Content-Type header (empty when absent) may come with a body of
// `bodySize` bytes.
bool contentTypeAccepted(const QByteArray& contentType, qsizetype bodySize);

// Whether a [server] host_names entry is a host name or an IP address (no port, no scheme).
bool isHostName(const QString& name);

}  // namespace relay::relayd
