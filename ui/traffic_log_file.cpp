#include "ui/traffic_log_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "link/traffic_text.h"
#include "ui/traffic_line_text.h"

namespace relay::ui {
namespace {

// Lines are gathered into pieces of about this size before they are written.
constexpr qsizetype kPieceBytes = 256 * 1024;

QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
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

QString failure(const QString& path, const QSaveFile& file) {
    QString message =
        QStringLiteral("Não foi possível salvar o registro em \"%1\": %2")
            .arg(QDir::toNativeSeparators(path), reasonNotWritten(path, file.error()));
    if (!file.errorString().isEmpty()) {
        message += QStringLiteral(" [%1]").arg(file.errorString());
    }
    return message + u'.';
}

bool writeLines(const TrafficLog& log, QSaveFile& file) {
    QByteArray piece;
    piece.reserve(kPieceBytes + 1024);
    if (log.droppedLines() > 0) {
        piece += TrafficLog::kCutMarker.toUtf8() + '\n';
    }
    for (qint64 number = log.droppedLines(); number < log.endLine(); ++number) {
        const QByteArrayView bytes = log.bytesOf(number);
        const QString readable =
            link::readableLine(QByteArray::fromRawData(bytes.data(), bytes.size()));
        piece += savedLine(log.timesOf(number), readable).toUtf8() + '\n';
        if (piece.size() >= kPieceBytes) {
            if (file.write(piece) != piece.size()) {
                return false;
            }
            piece.truncate(0);
        }
    }
    return file.write(piece) == piece.size();
}

}  // namespace

QString saveTrafficLog(const TrafficLog& log, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !writeLines(log, file) || !file.commit()) {
        return failure(path, file);
    }
    return {};
}

}  // namespace relay::ui
