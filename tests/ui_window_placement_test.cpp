// Where the window stands: at its drawn place when the whole frame fits the screen there,
// and moved inside the screen's available area when it would not.

#include <QTest>

#include "ui/window_placement.h"

using relay::ui::placeWithin;

// Each row keeps the drawn place (296, 150) and the frame size 816 x 518 and varies only the
// available area, so every expected point follows from those numbers by hand.
class WindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void windowStaysWhollyOnTheScreen_data();
    void windowStaysWhollyOnTheScreen();
};

void WindowPlacementTest::windowStaysWhollyOnTheScreen_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("full HD: the drawn place") << QRect(0, 0, 1920, 1040) << QPoint(296, 150);
    // 296 + 816 = 1112 and 150 + 518 = 668, so the frame's right and bottom edges touch the area's
    // and nothing has to move.
    QTest::newRow("exactly fits at the drawn place") << QRect(0, 0, 1112, 668) << QPoint(296, 150);
    QTest::newRow("1024 x 768: moved left to the edge")
        << QRect(0, 0, 1024, 728) << QPoint(208, 150);
    QTest::newRow("taskbar on the left") << QRect(60, 0, 964, 768) << QPoint(208, 150);
    QTest::newRow("short screen: moved up") << QRect(0, 0, 1280, 600) << QPoint(296, 82);
    // 800 - 816 = -16 would lie left of the area, so its left edge wins.
    QTest::newRow("narrower than the window: its left edge")
        << QRect(0, 0, 800, 600) << QPoint(0, 82);
    QTest::newRow("second screen right of the first")
        << QRect(1920, 0, 1024, 768) << QPoint(1920, 150);
    QTest::newRow("nothing known of the screen") << QRect() << QPoint(296, 150);
}

void WindowPlacementTest::windowStaysWhollyOnTheScreen() {
    QFETCH(QRect, available);
    QFETCH(QPoint, expected);
    QCOMPARE(placeWithin(QPoint(296, 150), QSize(816, 518), available), expected);
}

// Only value types are computed here, so no display is needed.
QTEST_GUILESS_MAIN(WindowPlacementTest)
#include "ui_window_placement_test.moc"
