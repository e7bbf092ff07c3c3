/*
 * Writes to the two streams and remembers the first that fails, with its errno. Later writes to
 * that stream are dropped, while the other is still tried, so a lost stdout can be named on
 * stderr.
 */
#include "cli/output.h"

#include <cerrno>

#include "link/system_text.h"
#include "platform/console_text.h"

namespace relay::cli {
namespace {

QString lossReason(int error) {
    switch (error) {
        case ENOSPC:
            return QStringLiteral("não há espaço no disco ou no dispositivo");
        case EPIPE:
            return QStringLiteral("quem lia a saída já terminou");
        case EBADF:
            return QStringLiteral("a saída está fechada");
        default:
            break;
    }
    return QStringLiteral("erro do sistema");
}

}  // namespace

void Output::write(std::FILE* stream, const QByteArray& bytes) {
    if (stream == lostStream_) {
        return;
    }
    // Cleared so that a code left by an earlier call is not kept as this write's reason.
    errno = 0;
    if (!platform::writeText(stream, bytes)) {
        // The first loss stays on record, even if the other stream fails later.
        if (!lostStream_) {
            lostStream_ = stream;
            lostError_ = errno;
        }
        std::clearerr(stream);
    }
}

void Output::toStdout(const QByteArray& bytes) {
    write(stdout, bytes);
}

void Output::toStderr(const QByteArray& bytes) {
    write(stderr, bytes);
}

void Output::say(const QString& message) {
    toStderr(("relayctl: " + message + u'\n').toUtf8());
}

void Output::reportLoss() {
    // say() itself writes to stderr.
    if (!lostStream_ || lostStream_ == stderr) {
        return;
    }
    say(link::withSystemError(
            QStringLiteral("a saída padrão se perdeu: %1").arg(lossReason(lostError_)),
            lostError_) +
        QStringLiteral("; o resultado não chegou inteiro."));
}

}  // namespace relay::cli
