#include "settings/network_address_text.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrlQuery>

#include "settings/text_refusals.h"

namespace relay::settings {

using port::kMaxReplyWait;
using port::NetworkAddress;

namespace {

struct Scheme {
    const char* prefix;
    NetworkAddress::Protocol protocol;
};
// Each prefix includes "://", and readNetworkAddress() cuts off exactly its length. A scheme added
// here is recognised by both public functions that look for one.
constexpr Scheme kSchemes[] = {
    {"rfc2217://", NetworkAddress::Protocol::Rfc2217},
    {"tcp://", NetworkAddress::Protocol::Tcp},
};

std::optional<Scheme> schemeOf(const QString& text) {
    for (const Scheme& scheme : kSchemes) {
        if (text.startsWith(QLatin1String(scheme.prefix), Qt::CaseInsensitive)) {
            return scheme;
        }
    }
    return std::nullopt;
}

QString refusal(const QString& text, const QString& reason) {
    return refusalOf(TypedText::NetworkAddress, text, reason);
}

// "host:port" or "[v6]:port" into host and port text.
bool splitHostPort(const QString& authority, QString& host, QString& port) {
    // "[::1]:4000" gives "::1" and "4000". The plain form allows a single colon, so an IPv6
    // address without brackets fits neither form: where its port begins would be unclear. Empty
    // parts do pass, and are refused later by validHost() and portFromText().
    static const QRegularExpression bracketed(QStringLiteral("^\\[([^\\]]*)\\]:([^:]*)$"));
    static const QRegularExpression plain(QStringLiteral("^([^:\\[\\]]*):([^:]*)$"));
    for (const QRegularExpression* form : {&bracketed, &plain}) {
        if (const QRegularExpressionMatch match = form->match(authority); match.hasMatch()) {
            host = match.captured(1);
            port = match.captured(2);
            return true;
        }
    }
    return false;
}

bool validHost(const QString& host, bool bracketed) {
    if (bracketed) {
        return QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol;
    }
    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    return name.match(host).hasMatch();
}

std::optional<quint16> portFromText(const QString& text) {
    // Refuses signs and blanks, which toInt() would let through, and keeps the number within an
    // int: 99999 converts and then fails the range.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch()) {
        return std::nullopt;
    }
    const int port = text.toInt();
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return quint16(port);
}

}  // namespace

bool isNetworkAddressText(const QString& text) {
    return schemeOf(text).has_value();
}

std::optional<std::chrono::milliseconds> replyWaitFromText(const QString& text) {
    // Six digits at most keep toInt() from overflowing, so a larger wait is stopped by the
    // comparison with kMaxReplyWait. "0" is a valid wait.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    if (!digits.match(text).hasMatch()) {
        return std::nullopt;
    }
    const std::chrono::milliseconds wait{text.toInt()};
    if (wait > kMaxReplyWait) {
        return std::nullopt;
    }
    return wait;
}

AddressReading readNetworkAddress(const QString& text) {
    const std::optional<Scheme> scheme = schemeOf(text);
    if (!scheme) {
        return {std::nullopt, refusal(text, QStringLiteral("falta rfc2217:// ou tcp://"))};
    }
    const QString rest = text.mid(qsizetype(qstrlen(scheme->prefix)));
    // The options are cut off first, so that they do not end up in the port's text.
    const qsizetype queryAt = rest.indexOf(u'?');
    const QString authority = queryAt < 0 ? rest : rest.left(queryAt);
    NetworkAddress address;
    address.protocol = scheme->protocol;

    QString portText;
    if (!splitHostPort(authority, address.host, portText)) {
        return {std::nullopt, refusal(text, QStringLiteral("falta SERVIDOR:PORTA"))};
    }
    // splitHostPort() drops the brackets from the host, so whether there were any is read from the
    // authority.
    if (!validHost(address.host, authority.startsWith(u'['))) {
        return {std::nullopt,
                refusal(text, QStringLiteral("\"%1\" não é um nome de servidor nem um endereço")
                                  .arg(address.host))};
    }
    const std::optional<quint16> port = portFromText(portText);
    if (!port) {
        return {
            std::nullopt,
            refusal(text,
                    QStringLiteral("a porta \"%1\" não é um número de 1 a 65535").arg(portText))};
    }
    address.port = *port;

    if (queryAt >= 0) {
        // A "?" with nothing after it yields no items, and the address keeps its default wait.
        const QUrlQuery query(rest.mid(queryAt + 1));
        for (const auto& [key, value] : query.queryItems()) {
            if (key.compare(QLatin1String("wait"), Qt::CaseInsensitive) != 0) {
                return {std::nullopt,
                        refusal(text, QStringLiteral("\"%1\" não é uma opção do endereço (só "
                                                     "wait)")
                                          .arg(key))};
            }
            // Set by an earlier turn of this loop, so a second wait is refused even when it
            // repeats the same value.
            if (address.replyWaitTyped) {
                return {std::nullopt,
                        refusal(text, QStringLiteral("a espera (wait) foi dada mais de uma vez"))};
            }
            const std::optional<std::chrono::milliseconds> wait = replyWaitFromText(value);
            if (!wait) {
                return {std::nullopt,
                        refusal(text, QStringLiteral("a espera \"%1\" não é um número de 0 a "
                                                     "60000 milissegundos")
                                          .arg(value))};
            }
            address.replyWait = *wait;
            // Lets a wait that was typed be told from the default, even when the two are equal.
            address.replyWaitTyped = true;
        }
    }
    return {address, {}};
}

}  // namespace relay::settings
