#include "ui/port_number_box.h"

#include <QAbstractItemView>

#include "port/device_name.h"
#include "port/setting_entries.h"

namespace relay::ui {
namespace {

constexpr int kDeviceRole = Qt::UserRole;

int entryCount() {
    return int(port::portEntries().size());
}

}  // namespace

PortNumberBox::PortNumberBox(QWidget* parent)
    : QComboBox(parent), listDevices_([] { return port::serialDevices(); }) {}

void PortNumberBox::fillPortEntries() {
    clear();
    addItems(port::portEntries());
    nameEntriesDevices();
}

void PortNumberBox::refreshFoundDevices() {
    const QString text = currentText();
    while (count() > entryCount()) {
        removeItem(count() - 1);
    }
    for (const port::SerialDevice& device : listDevices_()) {
        addItem(device.name(), device.name());
        setItemData(count() - 1, device.description, Qt::ToolTipRole);
    }
    // Tooltips again too: what RELAY_PANEL_COM<N> names is read when the box opens.
    nameEntriesDevices();
    setCurrentIndex(findText(text));
    setEditText(text);
    widenListToItsEntries();
}

// Each "Com N" entry's tooltip names the device it opens here.
void PortNumberBox::nameEntriesDevices() {
    for (int index = 0; index < entryCount(); ++index) {
        setItemData(index, port::deviceForPort(index + 1), Qt::ToolTipRole);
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
    refreshFoundDevices();
    QComboBox::showPopup();
}

// The box is narrow and by-id names are long: the list opens as wide as its entries.
void PortNumberBox::widenListToItsEntries() {
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + 8);
}

}  // namespace relay::ui
