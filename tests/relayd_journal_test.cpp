// relayd's log kept in a file (the Windows service's): bounded, the older lines kept in
// ".1", each line whole with its time, none lost at the change of file.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "relayd/journal.h"

using relay::relayd::keepJournalIn;
using relay::relayd::say;

namespace {

#ifdef Q_OS_WIN
constexpr bool kLinesEndInCrLf = true;
#else
constexpr bool kLinesEndInCrLf = false;
#endif

QByteArrayList linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArrayList lines = file.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

}  // namespace

class RelaydJournalTest : public QObject {
    Q_OBJECT

private slots:
    void aFullFileBeginsAgainKeepingItsLinesInTheOlderOne() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("relayd.log"));
        constexpr qint64 kBound = 300;
        keepJournalIn(path, kBound);
        for (int i = 0; i < 40; ++i) {
            say(QStringLiteral("linha %1 ação").arg(i, 2, 10, QChar(u'0')));
        }
        QVERIFY(QFile(path).size() <= kBound);
        QVERIFY(QFile(path + QStringLiteral(".1")).size() <= kBound);

        const QByteArrayList older = linesOf(path + QStringLiteral(".1"));
        const QByteArrayList newer = linesOf(path);
        QVERIFY(!older.isEmpty());
        QVERIFY(!newer.isEmpty());
        // The two files hold the latest lines in order, none missing between them.
        const QByteArrayList kept = older + newer;
        for (qsizetype i = 0; i < kept.size(); ++i) {
            const int number = 40 - int(kept.size()) + int(i);
            const QByteArray line = kept[i];
            QVERIFY2(line.contains(" relayd: linha " +
                                   QByteArray::number(number).rightJustified(2, '0') +
                                   QStringLiteral(" ação").toUtf8()),
                     line.constData());
            // "yyyy-MM-dd HH:mm:ss " in front of each line.
            QVERIFY2(QDateTime::fromString(QString::fromLatin1(line.left(19)),
                                           QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                         .isValid(),
                     line.constData());
            QCOMPARE(line.endsWith('\r'), kLinesEndInCrLf);
        }
        keepJournalIn({});
    }

    // A text that quotes a client (an MQTT topic, a payload) is one line however it is made.
    void aTextIsOneLineWhateverItHolds() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("relayd.log"));
        keepJournalIn(path);
        say(QStringLiteral("mqtt: \"ON\r\n2027-01-01 00:00:00 relayd: forjada\u2028\" ignorado"));
        keepJournalIn({});
        const QByteArrayList lines = linesOf(path);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains("ON\\x0D\\x0A2027-01-01 00:00:00 relayd: forjada\\x2028\""),
                 lines[0].constData());
    }
};

QTEST_GUILESS_MAIN(RelaydJournalTest)
#include "relayd_journal_test.moc"
