#include "ui/traffic_log_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

#include "link/system_text.h"
#include "link/traffic_text.h"
#include "platform/text_line_end.h"
#include "ui/traffic_line_text.h"

namespace relay::ui {
namespace {

// Lines are gathered into pieces of about this size before they are written.
constexpr qsizetype kPieceBytes = 256 * 1024;

QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

// Something that exists under the name and is not a file to replace: a device, a FIFO or a
// socket (also through a link). The file is put in place by a rename, which would replace
// the node itself: over /dev/null, for an operator running the panel as root.
bool isNodeNotFile(const QString& path) {
    const QFileInfo file(path);
    return file.exists() && !file.isFile() && !file.isDir();
}

// The reason for the system's errno of a failed write, with the value's name, for the
// values a write or its putting in place meets; empty for the others.
QString reasonForWriteErrno(int systemError) {
    switch (systemError) {
        case ENOSPC:
            return QStringLiteral("o disco está cheio (não há espaço livre: ENOSPC)");
#ifdef EDQUOT
        case EDQUOT:
            return QStringLiteral("a cota de disco do usuário acabou (EDQUOT)");
#endif
        case EFBIG:
            return QStringLiteral("o arquivo passaria do tamanho permitido (EFBIG)");
        case EROFS:
            return QStringLiteral("o disco só permite leitura (EROFS)");
        case EIO:
            return QStringLiteral("erro de entrada e saída no disco (EIO)");
        default:
            break;
    }
    return {};
}

// Why the file could not be written, from what the file system shows now.
QString reasonNotWritten(const QString& path, QFileDevice::FileError error) {
    const QFileInfo file(path);
    const QFileInfo folder(folderOf(path));
    if (file.isDir()) {
        return QStringLiteral("é uma pasta, não um arquivo");
    }
    if (!folder.exists()) {
        return QStringLiteral("a pasta %1 não existe")
            .arg(QDir::toNativeSeparators(folder.filePath()));
    }
    if (!folder.isDir()) {
        return QStringLiteral("%1 não é uma pasta")
            .arg(QDir::toNativeSeparators(folder.filePath()));
    }
    if (!folder.isWritable() || (file.exists() && !file.isWritable())) {
        return QStringLiteral("sem permissão para gravar ali (escolha outra pasta)");
    }
    if (error == QFileDevice::WriteError || error == QFileDevice::ResourceError) {
        return QStringLiteral("a gravação falhou (o disco pode estar cheio)");
    }
    return QStringLiteral("o sistema não deixou gravar o arquivo");
}

QString failure(const QString& path, const QString& reason) {
    return QStringLiteral("Não foi possível salvar o registro em \"%1\": %2.")
        .arg(QDir::toNativeSeparators(path), reason);
}

// The errno of the write or commit that failed names the reason where it is one of the
// write's own; otherwise the file system is looked at, and Qt's words follow in brackets.
QString failure(const QString& path, const QSaveFile& file, int systemError) {
    if (const QString reason = reasonForWriteErrno(systemError); !reason.isEmpty()) {
        return failure(path, reason);
    }
    return failure(path,
                   link::withSystemText(reasonNotWritten(path, file.error()), file.errorString()));
}

bool writePiece(QSaveFile& file, const QByteArray& piece) {
    return file.write(piece) == piece.size();
}

bool writeLines(const TrafficLog& log, QSaveFile& file, QByteArrayView lineEnd) {
    QByteArray piece;
    piece.reserve(kPieceBytes + 1024);
    if (log.droppedLines() > 0) {
        piece.append(TrafficLog::kCutMarker.toUtf8()).append(lineEnd);
    }
    for (qint64 number = log.droppedLines(); number < log.endLine(); ++number) {
        const QByteArrayView bytes = log.bytesOf(number);
        const QString readable =
            link::readableLine(QByteArray::fromRawData(bytes.data(), bytes.size()));
        piece.append(savedLine(log.timesOf(number), readable).toUtf8()).append(lineEnd);
        if (piece.size() >= kPieceBytes) {
            if (!writePiece(file, piece)) {
                return false;
            }
            piece.truncate(0);
        }
    }
    return writePiece(file, piece);
}

}  // namespace

// Unbuffered, so that each piece reaches the system's write at once and errno, read right
// after a failed one, is that write's.
QString saveTrafficLog(const TrafficLog& log, const QString& path) {
    return saveTrafficLog(log, path, platform::textLineEnd());
}

QString saveTrafficLog(const TrafficLog& log, const QString& path, QByteArrayView lineEnd) {
    if (isNodeNotFile(path)) {
        return failure(path, QStringLiteral("não é um arquivo comum (é um dispositivo, um FIFO "
                                            "ou um socket) e não é substituído; escolha um "
                                            "arquivo"));
    }
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !writeLines(log, file, lineEnd) || !file.commit()) {
        return failure(path, file, errno);
    }
    return {};
}

}  // namespace relay::ui
