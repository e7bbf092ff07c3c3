// The serial devices found on the machine, as the listing of port/ gives them and as the box
// "Número da Porta" offers them after its 26 entries. A folder made by the test stands in
// for /dev/serial/by-id, its links leading to real pseudo-terminals: the box lists them when
// it is opened, keeps its 26 entries first, names where each "Com N" goes, and a chosen
// device is the one "Abrir" opens. A thousand links are listed in linear time, off the
// window's thread; a long text stays readable in the list and the tooltip.

#include <sys/stat.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <memory>

#include "link/exchange.h"
#include "platform/serial_devices.h"
#include "support/window_fixture.h"
#include "ui/Unit1.h"
#include "ui/application_setup.h"
#include "ui/port_number_box.h"

using relay::platform::SerialDevice;
using relay::pty::PtyBoard;
using relay::ui::Form1;
using relay::ui::PortNumberBox;
using relay::ui::TForm1;

namespace {

constexpr int kEntries = 26;

const SerialDevice* findByName(const QList<SerialDevice>& devices, const QString& name) {
    for (const SerialDevice& device : devices) {
        if (device.name() == name) {
            return &device;
        }
    }
    return nullptr;
}

QStringList foundEntries(const QComboBox& box) {
    QStringList texts;
    for (int index = kEntries; index < box.count(); ++index) {
        texts << box.itemText(index);
    }
    return texts;
}

// What the operator does: opens the list, which lists the devices afresh, waits for the
// listing, and closes it.
void openAndCloseTheList(PortNumberBox& box) {
    QSignalSpy listed(&box, &PortNumberBox::foundDevicesListed);
    box.showPopup();
    QVERIFY(listed.wait(10000));
    box.hidePopup();
}

// The CPU time this thread has used, in seconds: what a listing costs whatever the load.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

}  // namespace

class PortBoxTest : public relay::testing::WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listingTakesTheLinksThatLeadToADevice();
    void boxListsFoundDevicesAfterItsEntriesWhenOpened();
    void eachEntrysTooltipNamesItsDevice();
    void aChosenFoundDeviceIsTheOneOpened();
    void manyLinksAreListedInLinearTime();
    void theWindowStaysLiveWhileTheListingRuns();
    void longTextIsReadableInTheListAndTheTooltip();

private:
    QString link(const QString& name, const QString& target);

    QTemporaryDir byId_;
    std::unique_ptr<PtyBoard> other_;
};

void PortBoxTest::initTestCase() {
    relay::ui::setUpApplication(*qApp);
}

void PortBoxTest::init() {
    QVERIFY(byId_.isValid());
    other_ = std::make_unique<PtyBoard>();
    const QString folder = byId_.path();
    setUpWindow(Board::Pty, Shown::Exposed, [folder](TForm1& window) {
        window.portNumberBox()->replaceDeviceLister(
            [folder] { return relay::platform::serialDevices(folder); });
    });
}

void PortBoxTest::cleanup() {
    tearDownWindow();
    other_.reset();
    for (const QString& name : QDir(byId_.path()).entryList(QDir::System | QDir::Files)) {
        QFile::remove(byId_.filePath(name));
    }
}

QString PortBoxTest::link(const QString& name, const QString& target) {
    const QString path = byId_.filePath(name);
    if (!QFile::link(target, path)) {
        qWarning("cannot link %s", qPrintable(path));
    }
    return path;
}

// Only links that lead to a device count: not one whose target is gone, not one to a plain
// file, not a file that is no link.
void PortBoxTest::listingTakesTheLinksThatLeadToADevice() {
    const QString adapter =
        link(QStringLiteral("usb-FTDI_FT232R_A1B2C3-if00-port0"), board_->slavePath());
    const QString second =
        link(QStringLiteral("usb-Prolific_PL2303-if00-port0"), other_->slavePath());
    link(QStringLiteral("usb-gone-if00-port0"), byId_.filePath(QStringLiteral("nothing")));
    QFile plain(byId_.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    link(QStringLiteral("usb-to-a-file"), plain.fileName());

    const QList<SerialDevice> devices = relay::platform::serialDevices(byId_.path());

    const SerialDevice* listed = findByName(devices, adapter);
    QVERIFY(listed != nullptr);
    QCOMPARE(listed->path, QFileInfo(board_->slavePath()).canonicalFilePath());
    QCOMPARE(listed->byIdName, adapter);
    QVERIFY(findByName(devices, second) != nullptr);
    for (const SerialDevice& device : devices) {
        QVERIFY2(!device.name().contains(QStringLiteral("gone")) &&
                     !device.name().contains(QStringLiteral("file")) &&
                     !device.name().endsWith(QStringLiteral("/plain")),
                 qPrintable(device.name()));
    }
    for (qsizetype index = 1; index < devices.size(); ++index) {
        QVERIFY(devices.at(index - 1).path <= devices.at(index).path);
    }
    // A folder that does not exist adds nothing.
    QVERIFY(findByName(relay::platform::serialDevices(byId_.filePath(QStringLiteral("none"))),
                       adapter) == nullptr);
}

// Positions 1 to 26 keep their port numbers whatever is plugged in; an adapter plugged in or
// pulled out while the window is up shows at the next opening; the box's text stays.
void PortBoxTest::boxListsFoundDevicesAfterItsEntriesWhenOpened() {
    PortNumberBox& box = *window_->portNumberBox();
    const QString adapter =
        link(QStringLiteral("usb-FTDI_FT232R_A1B2C3-if00-port0"), board_->slavePath());
    QCOMPARE(box.count(), kEntries);

    openAndCloseTheList(box);
    QVERIFY2(foundEntries(box).contains(adapter), qPrintable(foundEntries(box).join(u'|')));
    QCOMPARE(box.itemText(0), QStringLiteral("Com 1"));
    QCOMPARE(box.itemText(24), QStringLiteral("Com 25"));
    QCOMPARE(box.itemText(25), QString());
    QCOMPARE(box.currentText(), QStringLiteral("Com 7"));
    QCOMPARE(box.currentIndex(), 6);

    const QString second =
        link(QStringLiteral("usb-Prolific_PL2303-if00-port0"), other_->slavePath());
    openAndCloseTheList(box);
    QVERIFY(foundEntries(box).contains(second));
    QFile::remove(adapter);
    box.setCurrentIndex(box.findText(second));
    openAndCloseTheList(box);
    QVERIFY(!foundEntries(box).contains(adapter));
    QCOMPARE(foundEntries(box).count(second), 1);
    QCOMPARE(box.currentText(), second);
    QCOMPARE(box.itemText(6), QStringLiteral("Com 7"));
}

void PortBoxTest::eachEntrysTooltipNamesItsDevice() {
    PortNumberBox& box = *window_->portNumberBox();
    qputenv("RELAY_PANEL_COM7", board_->slavePath().toLocal8Bit());
    const auto unset = qScopeGuard([] { qunsetenv("RELAY_PANEL_COM7"); });
    box.replaceDeviceLister([] {
        return QList<SerialDevice>{{QStringLiteral("/dev/ttyUSB0"),
                                    QStringLiteral("/dev/serial/by-id/usb-FTDI-if00-port0"),
                                    QStringLiteral("FT232R USB UART")},
                                   {QStringLiteral("/dev/ttyACM0"), {}, {}}};
    });

    openAndCloseTheList(box);

    QCOMPARE(box.itemData(2, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyS2"));
    QCOMPARE(box.itemData(6, Qt::ToolTipRole).toString(), board_->slavePath());
    QCOMPARE(box.itemData(25, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyS25"));
    QCOMPARE(foundEntries(box),
             (QStringList{"/dev/serial/by-id/usb-FTDI-if00-port0", "/dev/ttyACM0"}));
    QCOMPARE(box.itemData(kEntries, Qt::ToolTipRole).toString(), QStringLiteral("FT232R USB UART"));
}

// Found by its link, opened through it; "Com 7" chosen again means what it always did.
void PortBoxTest::aChosenFoundDeviceIsTheOneOpened() {
    PortNumberBox& box = *window_->portNumberBox();
    const QString adapter =
        link(QStringLiteral("usb-FTDI_FT232R_A1B2C3-if00-port0"), board_->slavePath());
    qputenv("RELAY_PANEL_COM7", other_->slavePath().toLocal8Bit());
    const auto unset = qScopeGuard([] { qunsetenv("RELAY_PANEL_COM7"); });
    openAndCloseTheList(box);
    box.setCurrentIndex(box.findText(adapter));
    QCOMPARE(box.foundDevice(), adapter);

    click(window_->openButton());
    QVERIFY2(window_->port().Active(), qPrintable(messages_.join(u'\n')));
    click(window_->switchOffButton(2));
    QVERIFY(board_->waitForCommands(1, std::chrono::seconds(5)));
    QCOMPARE(board_->commands(), QList<QByteArray>{"3;2;D;\r"});
    click(window_->closeButton());

    box.setCurrentIndex(6);
    QVERIFY(box.foundDevice().isEmpty());
    click(window_->openButton());
    QVERIFY2(window_->port().Active(), qPrintable(messages_.join(u'\n')));
    click(window_->switchOffButton(3));
    QVERIFY(other_->waitForCommands(1, std::chrono::seconds(5)));
    QCOMPARE(other_->commands(), QList<QByteArray>{"3;3;D;\r"});
    QCOMPARE(board_->commands().size(), 1);
    QVERIFY(messages_.isEmpty());
}

// 2,000 links, each to a FIFO of its own (a node that is no file and no folder, as a device
// is): a listing that compares every link with every device takes about 8 s of CPU here, a
// linear one some tens of milliseconds. The bound lies far from both.
void PortBoxTest::manyLinksAreListedInLinearTime() {
    constexpr int kLinks = 2000;
    QTemporaryDir nodes;
    for (int number = 0; number < kLinks; ++number) {
        const QString node = nodes.filePath(QStringLiteral("tty%1").arg(number));
        QCOMPARE(::mkfifo(QFile::encodeName(node).constData(), 0600), 0);
        link(QStringLiteral("usb-adapter-%1-if00-port0").arg(number), node);
    }

    const double start = threadCpuSeconds();
    const QList<SerialDevice> devices = relay::platform::serialDevices(byId_.path());
    const double spent = threadCpuSeconds() - start;

    QVERIFY(devices.size() >= kLinks);
    QVERIFY(findByName(devices, byId_.filePath(QStringLiteral("usb-adapter-1999-if00-port0"))));
    QVERIFY2(spent < 1.5, qPrintable(QStringLiteral("%1 s of CPU").arg(spent)));
}

// A listing that takes its time (a slow driver, a thousand devices): the list opens at
// once, the window keeps serving its events, and the devices come when the listing ends.
void PortBoxTest::theWindowStaysLiveWhileTheListingRuns() {
    PortNumberBox& box = *window_->portNumberBox();
    auto release = std::make_shared<QSemaphore>();
    auto ended = std::make_shared<QAtomicInt>(0);
    box.replaceDeviceLister([release, ended] {
        release->tryAcquire(1, 10000);
        ended->storeRelease(1);
        return QList<SerialDevice>{{QStringLiteral("/dev/ttyUSB0"), {}, {}}};
    });
    QSignalSpy listed(&box, &PortNumberBox::foundDevicesListed);

    box.showPopup();
    QCOMPARE(ended->loadAcquire(), 0);
    QVERIFY(box.view()->isVisible());
    bool served = false;
    QTimer::singleShot(0, &box, [&served] { served = true; });
    QTRY_VERIFY(served);
    QCOMPARE(foundEntries(box), QStringList());

    release->release();
    QVERIFY(listed.wait(10000));
    QCOMPARE(foundEntries(box), QStringList{"/dev/ttyUSB0"});
    box.hidePopup();
}

// The box keeps the size it was drawn with; its list is as wide as its longest entry, and
// its tooltip holds the whole text typed into it.
void PortBoxTest::longTextIsReadableInTheListAndTheTooltip() {
    PortNumberBox& box = *window_->portNumberBox();
    const QSize drawn = box.size();
    const QString longest =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0");
    box.replaceDeviceLister([longest] {
        return QList<SerialDevice>{{QStringLiteral("/dev/ttyUSB0"), longest, {}},
                                   {QStringLiteral("/dev/ttyACM0"), {}, {}}};
    });
    QSignalSpy listed(&box, &PortNumberBox::foundDevicesListed);

    box.showPopup();
    QVERIFY(listed.wait(10000));
    QAbstractItemView* list = box.view();
    const int textWidth = list->fontMetrics().horizontalAdvance(longest);
    QVERIFY2(list->viewport()->width() >= textWidth,
             qPrintable(QStringLiteral("%1 < %2").arg(list->viewport()->width()).arg(textWidth)));
    box.hidePopup();
    QCOMPARE(box.size(), drawn);

    const QString address = QStringLiteral("rfc2217://127.0.0.1:4001");
    box.lineEdit()->selectAll();
    QTest::keyClicks(box.lineEdit(), address);
    QCOMPARE(box.currentText(), address);
    QCOMPARE(box.toolTip(), address);
    QCOMPARE(box.size(), drawn);
    box.setCurrentIndex(box.findText(longest));
    QCOMPARE(box.toolTip(), longest);
}

QTEST_MAIN(PortBoxTest)
#include "ui_port_box_test.moc"
