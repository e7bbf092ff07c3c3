#pragma once
// The bearer token that clients give as "Authorization: Bearer <token>" when relayd listens
// on an address other than a loopback one. It is read once from a file of the user relayd
// runs as, that only this owner may read or write (mode 0600 or stricter): a file of another
// user, one that its group or others can reach, or one that is missing, empty or a directory
// is refused with a message that names the file (and its mode), never the token. Blanks and
// line ends around the token are dropped; a token longer than 4096 bytes is refused, never
// cut.
//
// tokenMatches() compares in time independent of where the texts differ.

#include <QByteArray>
#include <QString>

namespace relay::relayd {

struct TokenReading {
    QByteArray token;  // when refusal is empty
    QString refusal;
};

TokenReading tokenFromFile(const QString& path);
// The same rules for another secret (the MQTT password): `what` names it in the refusal,
// as in "do token" or "da senha".
TokenReading secretFromFile(const QString& path, const QString& what);

bool tokenMatches(const QByteArray& expected, const QByteArray& given);

// The token of an Authorization header value ("Bearer abc" → "abc"); empty if none.
QByteArray bearerToken(const QByteArray& authorization);

}  // namespace relay::relayd
