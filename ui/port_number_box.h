#pragma once
// The box "Número da Porta": the 26 entries "Com 1" to "Com 25" and the empty one for port
// 26, always first and in that order, so that an entry's position keeps its port number;
// then the serial devices found on this machine (platform/serial_devices.h), each by its
// by-id name when it has one, else its path, with the adapter's description as its tooltip.
// Each "Com N" entry's tooltip names the device it opens here.
//
// The found devices are listed afresh each time the box is opened, so an adapter plugged in
// while the window is up is there at the next look; until the box is first opened it holds
// the 26 entries only. The listing runs on a thread of its own (a machine can have a
// thousand devices, and a device's driver can be slow to answer): the list opens at once
// with what the last listing found, the window stays live, and the entries follow when the
// listing ends (foundDevicesListed()). The text in the box stays what it was across a
// refresh. Choosing a found device opens that device (foundDevice()); a typed text follows
// settings/port_choice.h.
//
// Once the window knows a relayd (it joined one of its boards), every board that relayd
// serves follows as an entry "http://HOST:PORT/BOARD" (listRelaydBoards()), kept across the
// refreshes.
//
// The box keeps the size it was drawn with; its list opens as wide as its longest entry,
// and its tooltip is the whole text in it, which a long address or by-id name does not fit.

#include <QComboBox>
#include <QList>
#include <functional>

#include "platform/serial_devices.h"

namespace relay::ui {

class PortNumberBox : public QComboBox {
    Q_OBJECT

public:
    using ListDevices = std::function<QList<platform::SerialDevice>()>;

    explicit PortNumberBox(QWidget* parent = nullptr);

    // The 26 entries with their tooltips, and nothing after them.
    void fillPortEntries();
    // The device of the chosen found entry: empty when the box's text is none of them.
    QString foundDevice() const;
    // Where the found devices come from (the system's, by default).
    void replaceDeviceLister(ListDevices listDevices);
    // The boards of the relayd known, as their addresses, after the devices found.
    void listRelaydBoards(const QStringList& addresses);

    void showPopup() override;

signals:
    // A listing started by opening the box has ended and its devices are in the box.
    void foundDevicesListed();

private:
    void startListing();
    void showFoundDevices(const QList<platform::SerialDevice>& devices);
    void nameEntriesDevices();
    void widenListToItsEntries();
    void addRelaydBoards();

    ListDevices listDevices_;
    bool listing_ = false;
    bool listAgain_ = false;
    QStringList relaydBoards_;
};

}  // namespace relay::ui
