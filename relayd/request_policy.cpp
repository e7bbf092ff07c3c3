/*
 * Judges a request by its method, Host, Origin and Content-Type, without keeping any state.
 * acceptedHostNames() prepares the list that hostAccepted() and originAccepted() compare against.
 * Both sides of a comparison are first brought to one written form, by addressLiteral() and
 * hostPart() for hosts and by normalOrigin() for origins, so plain string equality is enough.
 */
#include "relayd/request_policy.h"

#include <QRegularExpression>
#include <QUrl>

namespace relay::relayd {
namespace {

// An address as a Host header writes it: IPv6 in brackets, without a scope; empty for a
// null address.
QString addressLiteral(const QHostAddress& address) {
    if (address.isNull()) {
        return {};
    }
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    if (mapped) {
        return QHostAddress(ipv4).toString();
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        QHostAddress unscoped = address;
        unscoped.setScopeId({});
        return u'[' + unscoped.toString() + u']';
    }
    return address.toString();
}

// A Host header's host part, lower case; a bracketed IPv6 address in its one written form.
QString hostPart(const QString& text) {
    // Parsing and writing the address again unifies its spellings: "[0:0:0:0:0:0:0:1]" becomes
    // "[::1]". Brackets around something that is no address give an empty string.
    if (text.startsWith(u'[') && text.endsWith(u']')) {
        const QHostAddress address(text.mid(1, text.size() - 2));
        return address.isNull() ? QString() : addressLiteral(address);
    }
    return text.toLower();
}

}  // namespace

QByteArray allowedMethods(RouteKind kind) {
    switch (kind) {
        case RouteKind::Page:
        case RouteKind::Reading:
        case RouteKind::Events:
            return "GET, HEAD";
        case RouteKind::Command:
            return "POST";
        case RouteKind::Unknown:
            break;
    }
    return {};
}

bool methodAllowed(RouteKind kind, const QByteArray& method) {
    // The Allow header's text is also the list checked here, so the two cannot disagree. The split
    // leaves a space before "HEAD", hence trimmed(); case matters in the comparison.
    for (const QByteArray& allowed : allowedMethods(kind).split(',')) {
        if (allowed.trimmed() == method) {
            return true;
        }
    }
    return false;
}

QStringList acceptedHostNames(const QStringList& hostNames, const QHostAddress& listened,
                              const QHostAddress& local) {
    QStringList names = {QStringLiteral("127.0.0.1"), QStringLiteral("[::1]"),
                         QStringLiteral("localhost")};
    for (const QString& literal : {addressLiteral(listened), addressLiteral(local)}) {
        if (!literal.isEmpty() && !names.contains(literal)) {
            names.append(literal);
        }
    }
    for (const QString& name : hostNames) {
        // A configured IPv6 address may come without brackets: "::1" is stored as "[::1]", the
        // form a Host header has. Other names are just lower-cased.
        const QHostAddress address(name);
        names.append(address.isNull() ? hostPart(name) : addressLiteral(address));
    }
    return names;
}

bool hostAccepted(const QByteArray& host, const QStringList& names, quint16 port) {
    // Outside brackets the host may hold no colon, so a bare "::1" does not match, while
    // "[::1]:8080" splits into "[::1]" and "8080". An empty header fails as well, since the host
    // needs a character.
    static const QRegularExpression shape(
        QStringLiteral(R"(^(\[[0-9A-Fa-f:.]+\]|[^:\[\]]+)(?::(\d{1,5}))?$)"));
    const QRegularExpressionMatch match = shape.match(QString::fromLatin1(host));
    if (!match.hasMatch()) {
        return false;
    }
    const QString portText = match.captured(2);
    // Kept as a uint so that five digits such as 99999 are compared whole, not cut down to 16 bits
    // where they could equal a real port.
    const uint given = portText.isEmpty() ? 80 : portText.toUInt();
    return given == port && names.contains(hostPart(match.captured(1)));
}

QString normalOrigin(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || !(url.path().isEmpty() || url.path() == u"/") ||
        url.hasQuery() || url.hasFragment()) {
        return {};
    }
    QString host = url.host().toLower();
    // QUrl gives an IPv6 host without its brackets, and without them the port could not be told
    // from the address.
    if (host.contains(u':')) {
        host = u'[' + host + u']';
    }
    const int defaultPort = scheme == u"http" ? 80 : 443;
    const int port = url.port(defaultPort);
    return scheme + QStringLiteral("://") + host +
           (port == defaultPort ? QString() : u':' + QString::number(port));
}

bool originAccepted(const QByteArray& origin, const QStringList& names, quint16 port,
                    const QStringList& allowed) {
    if (origin.isEmpty()) {
        return true;
    }
    const QString given = normalOrigin(QString::fromLatin1(origin));
    if (given.isEmpty()) {
        return false;
    }
    const QString ownScheme = QStringLiteral("http://");
    // normalOrigin() has removed a ":80", which hostAccepted() reads back as port 80. An https
    // origin never passes here and can match through the allowed list alone.
    if (given.startsWith(ownScheme) &&
        hostAccepted(given.mid(ownScheme.size()).toLatin1(), names, port)) {
        return true;
    }
    return allowed.contains(given);
}

bool contentTypeAccepted(const QByteArray& contentType, qsizetype bodySize) {
    if (contentType.trimmed().isEmpty()) {
        return bodySize == 0;
    }
    // Only the part before the first ';' counts, so "application/json; charset=utf-8" is accepted.
    const QByteArray mediaType = contentType.split(';').first().trimmed().toLower();
    return mediaType == "application/json";
}

bool isHostName(const QString& name) {
    // Each label has 1 to 63 characters (1 + 61 + 1) and neither starts nor ends with a hyphen.
    // The pattern does not bound the whole name, so the length of 253 is tested apart.
    static const QRegularExpression label(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    if (name.startsWith(u'[') && name.endsWith(u']')) {
        return !QHostAddress(name.mid(1, name.size() - 2)).isNull();
    }
    if (!QHostAddress(name).isNull()) {
        return true;
    }
    return label.match(name).hasMatch() && name.size() <= 253;
}

}  // namespace relay::relayd
