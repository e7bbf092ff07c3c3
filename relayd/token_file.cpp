/*
 * Reads a secret from a file after checking who may reach it, and handles the bearer token that a
 * request carries. secretFromFile() returns at the first rule that fails, with a refusal and no
 * token; bearerToken() takes the token out of a header value, in the form that tokenMatches()
 * compares.
 */
#include "relayd/token_file.h"

#include <sys/stat.h>
#include <QFile>

namespace relay::relayd {

TokenReading secretFromFile(const QString& path, const QString& what) {
    struct stat status {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {{},
                QStringLiteral("o arquivo %2 %1 não existe ou não é um arquivo").arg(path, what)};
    }
    const unsigned mode = status.st_mode & 07777;
    // Any permission bit of group or others refuses the file: 0640 leaves 040, while 0600 and 0400
    // leave 0.
    if ((mode & 077) != 0) {
        return {{},
                QStringLiteral("o arquivo %3 %1 tem modo %2: outros podem lê-lo; "
                               "use chmod 600")
                    .arg(path)
                    .arg(mode, 4, 8, QChar(u'0'))
                    .arg(what)};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {{},
                QStringLiteral("não foi possível ler o arquivo %3 %1: %2")
                    .arg(path, file.errorString(), what)};
    }
    const QByteArray token = file.read(4096).trimmed();
    if (token.isEmpty()) {
        return {{}, QStringLiteral("o arquivo %2 %1 está vazio").arg(path, what)};
    }
    return {token, {}};
}

TokenReading tokenFromFile(const QString& path) {
    return secretFromFile(path, QStringLiteral("do token"));
}

bool tokenMatches(const QByteArray& expected, const QByteArray& given) {
    // Differences are gathered without an early exit, and the loop's length depends on the
    // expected token only. An empty expected token matches nothing, not even an empty one.
    unsigned char difference = expected.size() == given.size() ? 0 : 1;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const char other = i < given.size() ? given[i] : '\0';
        difference |= static_cast<unsigned char>(expected[i] ^ other);
    }
    return difference == 0 && !expected.isEmpty();
}

QByteArray bearerToken(const QByteArray& authorization) {
    const QByteArray value = authorization.trimmed();
    static const QByteArray scheme = "bearer ";
    // The scheme's name is compared in lower case, but the token keeps its case. "Bearer " alone
    // is trimmed to six characters and gives no token.
    if (value.size() <= scheme.size() || value.left(scheme.size()).toLower() != scheme) {
        return {};
    }
    return value.mid(scheme.size()).trimmed();
}

}  // namespace relay::relayd
