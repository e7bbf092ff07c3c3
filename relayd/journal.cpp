#include "relayd/journal.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace relay::relayd {
namespace {

#ifdef Q_OS_WIN
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif

struct JournalFile {
    QString path;
    qint64 mostBytes = 0;
};

JournalFile journalFile;

// The file as it stands, begun again (its lines kept as ".1") when `more` bytes would
// take it past the bound.
void makeRoomFor(qint64 more) {
    const qint64 size = QFileInfo(journalFile.path).size();
    if (size > 0 && size + more > journalFile.mostBytes) {
        const QString older = journalFile.path + QStringLiteral(".1");
        QFile::remove(older);
        QFile::rename(journalFile.path, older);
    }
}

void writeToFile(const QString& text) {
    const QByteArray bytes =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
         QStringLiteral(" relayd: ") + text)
            .toUtf8() +
        kLineEnd;
    makeRoomFor(bytes.size());
    QFile file(journalFile.path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(bytes);
    }
}

}  // namespace

void say(const QString& text) {
    if (!journalFile.path.isEmpty()) {
        writeToFile(text);
        return;
    }
    const QByteArray bytes = (QStringLiteral("relayd: ") + text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void keepJournalIn(const QString& path, qint64 mostBytes) {
    journalFile = {path, mostBytes};
}

}  // namespace relay::relayd
