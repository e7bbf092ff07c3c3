#include <QtTest>
class PortTest : public QObject {
    Q_OBJECT
};
QTEST_GUILESS_MAIN(PortTest)
#include "port_test.moc"
