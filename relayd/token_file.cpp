/*
 * Reads a secret from a file once its access rights pass, and picks out and compares bearer
 * tokens. secretFromFile() asks accessRefusal() first and opens the file only when that returns an
 * empty text; tokenFromFile() takes the same path with fixed wording. A failure leaves the token
 * empty and fills the refusal, so the refusal is what tells the outcome. bearerToken() and
 * tokenMatches() work on bytes alone and share no state with the reading.
 */
#include "relayd/token_file.h"

#include <QFile>

#include "link/system_text.h"
#include "platform/file_access.h"
#include "platform/system_seams.h"

namespace relay::relayd {
namespace {

// A secret longer than this is refused rather than cut: a cut token would never match.
constexpr qsizetype kLongestSecret = 4096;

// The order matters: owner and mode mean something only once `access` is known to hold a regular
// file.
QString accessRefusal(const QString& path, const QString& what) {
    const std::optional<platform::FileAccess> access = platform::fileAccess(path);
    if (!access || !access->regularFile) {
        return QStringLiteral("o arquivo %2 %1 não existe ou não é um arquivo").arg(path, what);
    }
    if (!access->ownedByThisUser) {
        return QStringLiteral(
                   "o arquivo %2 %1 pertence a outro usuário: o relayd só aceita um "
                   "arquivo do usuário com que ele roda; use %3")
            .arg(path, what, platform::kWindowsCalls ? u"takeown"_qs : u"chown"_qs);
    }
    // 077 masks the group's and others' bits: 0640 & 077 is 040 and is refused, while 0600 and
    // 0400 give 0 and pass.
    if ((access->mode & 077) != 0 && platform::kWindowsCalls) {
        return QStringLiteral(
                   "o arquivo %2 %1 pode ser lido por outros além do dono, do SYSTEM e dos "
                   "Administradores; use icacls \"%1\" /inheritance:r /grant:r "
                   "*S-1-5-18:F *S-1-5-32-544:F")
            .arg(path, what);
    }
    if ((access->mode & 077) != 0) {
        return QStringLiteral("o arquivo %3 %1 tem modo %2: outros podem lê-lo; use chmod 600")
            .arg(path)
            .arg(access->mode, 4, 8, QChar(u'0'))
            .arg(what);
    }
    return {};
}

}  // namespace

TokenReading secretFromFile(const QString& path, const QString& what) {
    if (const QString refusal = accessRefusal(path, what); !refusal.isEmpty()) {
        return {{}, refusal};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {{},
                link::withSystemText(
                    QStringLiteral("não foi possível ler o arquivo %2 %1").arg(path, what),
                    file.errorString())};
    }
    // Blanks around the secret may take some room of their own; past a bound the file is
    // no secret file at all.
    const QByteArray text = file.read(16 * kLongestSecret);
    const QByteArray token = text.trimmed();
    // Up to 65536 bytes are read, so bytes still left mean refusal even if the trimmed part is
    // short. A trimmed secret of 4096 bytes passes, one of 4097 does not.
    if (token.size() > kLongestSecret || !file.atEnd()) {
        return {{},
                QStringLiteral("o arquivo %2 %1 tem mais de %3 bytes: use um valor mais curto")
                    .arg(path, what)
                    .arg(kLongestSecret)};
    }
    if (token.isEmpty()) {
        return {{}, QStringLiteral("o arquivo %2 %1 está vazio").arg(path, what)};
    }
    return {token, {}};
}

TokenReading tokenFromFile(const QString& path) {
    return secretFromFile(path, QStringLiteral("do token"));
}

bool tokenMatches(const QByteArray& expected, const QByteArray& given) {
    // Without this, "abcd" would match an expected "abc", as the loop runs over the expected
    // length only.
    unsigned char difference = expected.size() == given.size() ? 0 : 1;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const char other = i < given.size() ? given[i] : '\0';
        // Differences pile up with no early exit; a byte missing from `given` counts as zero.
        difference |= static_cast<unsigned char>(expected[i] ^ other);
    }
    // An empty expected token matches nothing, not even an empty given one.
    return difference == 0 && !expected.isEmpty();
}

QByteArray bearerToken(const QByteArray& authorization) {
    const QByteArray value = authorization.trimmed();
    static const QByteArray scheme = "bearer ";
    // The scheme includes its blank, so "Bearerabc" gives none; a bare "Bearer " is trimmed to 6
    // bytes and fails the size test.
    if (value.size() <= scheme.size() || value.left(scheme.size()).toLower() != scheme) {
        return {};
    }
    return value.mid(scheme.size()).trimmed();
}

}  // namespace relay::relayd
