// A saved traffic log ends each of its lines, the cut marker's too, as the system's text
// files do: CR LF on Windows, where a lone LF shows as one long line in the system's
// editors, and LF elsewhere; no line holds a stray CR or LF of its own.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ui/traffic_log_file.h"

using relay::ui::TrafficLog;

class TrafficLogFileTest : public QObject {
    Q_OBJECT

private slots:
    void linesEndAsTheSystemsTextFiles_data();
    void linesEndAsTheSystemsTextFiles();
};

void TrafficLogFileTest::linesEndAsTheSystemsTextFiles_data() {
    QTest::addColumn<QByteArray>("lineEnd");  // empty: the system's own, by default
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("LF") << QByteArray("\n") << QByteArray("\n");
    QTest::newRow("CR LF") << QByteArray("\r\n") << QByteArray("\r\n");
#ifdef Q_OS_WIN
    QTest::newRow("this system") << QByteArray() << QByteArray("\r\n");
#else
    QTest::newRow("this system") << QByteArray() << QByteArray("\n");
#endif
}

void TrafficLogFileTest::linesEndAsTheSystemsTextFiles() {
    QFETCH(QByteArray, lineEnd);
    QFETCH(QByteArray, expected);
    // A log cut by its bound, so that the marker leads the file; a command with its CR and
    // bytes with a LF, which the file shows escaped.
    TrafficLog log(TrafficLog::Bound{3, 1'000});
    log.append("[>] 3;1;L;500;\r", 1'000);
    log.append("[<] OK;\r", 1'100, 100);
    log.append("[<] \n\r\n", 1'200);
    log.append("[>] 2;1;\r", 1'300);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("registro.txt"));

    const QString failure = lineEnd.isEmpty() ? relay::ui::saveTrafficLog(log, path)
                                              : relay::ui::saveTrafficLog(log, path, lineEnd);

    QCOMPARE(failure, QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY2(bytes.endsWith(expected), bytes.constData());
    QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.size(), 1 + log.size());
    QCOMPARE(QString::fromUtf8(lines.first().chopped(expected.size() - 1)), TrafficLog::kCutMarker);
    for (const QByteArray& line : lines) {
        const QByteArray text = line.chopped(expected.size() - 1);
        QVERIFY2(line.endsWith(expected.chopped(1)), line.constData());
        QVERIFY2(!text.contains('\r'), line.constData());
    }
}

QTEST_GUILESS_MAIN(TrafficLogFileTest)
#include "traffic_log_file_test.moc"
