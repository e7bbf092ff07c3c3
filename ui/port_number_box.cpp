#include "ui/port_number_box.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QThread>
#include <memory>
#include <utility>

#include "platform/device_name.h"
#include "settings/setting_entries.h"
#include "ui/port_box_entries.h"

namespace relay::ui {
namespace {

constexpr int kDeviceRole = Qt::UserRole;

int entryCount() {
    return int(ui::portEntries().size());
}

}  // namespace

PortNumberBox::PortNumberBox(QWidget* parent)
    : QComboBox(parent), listDevices_([] { return platform::serialDevices(); }) {
    connect(this, &QComboBox::currentTextChanged, this, &QWidget::setToolTip);
}

void PortNumberBox::fillPortEntries() {
    clear();
    addItems(ui::portEntries());
    nameEntriesDevices();
}

void PortNumberBox::showFoundDevices(const QList<platform::SerialDevice>& devices) {
    const QString text = currentText();
    while (count() > entryCount()) {
        removeItem(count() - 1);
    }
    for (const platform::SerialDevice& device : devices) {
        addItem(device.name(), device.name());
        setItemData(count() - 1, device.description, Qt::ToolTipRole);
    }
    addRelaydBoards();
    // Tooltips again too: what RELAY_PANEL_COM<N> names is read when the box opens.
    nameEntriesDevices();
    setCurrentIndex(findText(text));
    setEditText(text);
    widenListToItsEntries();
    // An open list takes its new width and length.
    if (view()->isVisible()) {
        QComboBox::showPopup();
    }
}

void PortNumberBox::listRelaydBoards(const QStringList& addresses) {
    const QString text = currentText();
    for (const QString& old : std::as_const(relaydBoards_)) {
        if (const int index = findText(old); index >= entryCount()) {
            removeItem(index);
        }
    }
    relaydBoards_ = addresses;
    addRelaydBoards();
    setCurrentIndex(findText(text));
    setEditText(text);
    widenListToItsEntries();
}

void PortNumberBox::addRelaydBoards() {
    for (const QString& address : std::as_const(relaydBoards_)) {
        addItem(address);
    }
}

// Each "Com N" entry's tooltip names the device it opens here.
void PortNumberBox::nameEntriesDevices() {
    for (int index = 0; index < entryCount(); ++index) {
        setItemData(index, platform::deviceForPort(index + 1), Qt::ToolTipRole);
    }
}

QString PortNumberBox::foundDevice() const {
    const int index = findText(currentText());
    return index >= entryCount() ? itemData(index, kDeviceRole).toString() : QString();
}

void PortNumberBox::replaceDeviceLister(ListDevices listDevices) {
    listDevices_ = std::move(listDevices);
}

void PortNumberBox::showPopup() {
    widenListToItsEntries();
    QComboBox::showPopup();
    startListing();
}

// One listing at a time; an opening during one lists again when it ends. The thread ends
// by itself; the devices come back through its finished signal, queued to this box, and
// are dropped if the box is gone by then.
void PortNumberBox::startListing() {
    if (listing_) {
        listAgain_ = true;
        return;
    }
    listing_ = true;
    auto found = std::make_shared<QList<platform::SerialDevice>>();
    QThread* thread = QThread::create([found, list = listDevices_] { *found = list(); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, found] {
        listing_ = false;
        showFoundDevices(*found);
        emit foundDevicesListed();
        if (std::exchange(listAgain_, false)) {
            startListing();
        }
    });
    thread->start();
}

// The box is narrow and by-id names and addresses are long: the list opens as wide as its
// longest entry, the frame and a scroll bar beside it included, and never narrower than the
// box.
void PortNumberBox::widenListToItsEntries() {
    QAbstractItemView* list = view();
    const int frame = 2 * list->frameWidth();
    const int scrollBar = list->verticalScrollBar()->sizeHint().width();
    list->setMinimumWidth(std::max(width(), list->sizeHintForColumn(0) + frame + scrollBar));
}

}  // namespace relay::ui
