#include "relayd/journal.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "platform/text_line_end.h"

namespace relay::relayd {
namespace {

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
        if (!QFile::rename(journalFile.path, older)) {
            // Held open by another program without leave to rename it: begun again in
            // place, so that the bound holds all the same.
            QFile::resize(journalFile.path, 0);
        }
    }
}

// One line, whatever the text holds: a line break or another control character (from a
// client's message quoted in it) is written as \xHH, so that no text can forge a line.
QString oneLine(const QString& text) {
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            line += QStringLiteral("\\x") +
                    QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
        } else {
            line += c;
        }
    }
    return line;
}

void writeToFile(const QString& text) {
    QByteArray bytes =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
         QStringLiteral(" relayd: ") + oneLine(text))
            .toUtf8();
    bytes += platform::textLineEnd();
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
    const QByteArray bytes = (QStringLiteral("relayd: ") + oneLine(text) + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void keepJournalIn(const QString& path, qint64 mostBytes) {
    journalFile = {path, mostBytes};
}

}  // namespace relay::relayd
