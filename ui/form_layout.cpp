// The window's stored layout: every control with its name, parent, place, size, caption
// and initial state, and the keyboard order. Places are in pixels of the parent's client
// area, as the panel was drawn; the window keeps one fixed size.

#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <limits>

#include "link/command_set.h"
#include "link/power_up_mode.h"
#include "ui/Unit1.h"
#include "ui/app_icon.h"
#include "ui/click_repaint.h"
#include "ui/enter_key.h"
#include "ui/port_boxes.h"
#include "ui/radio_group_focus.h"
#include "ui/relay_rows.h"
#include "ui/window_font.h"
#include "ui/window_placement.h"

namespace relay::ui {
namespace {

const QString kTitle = QStringLiteral("Velmoro, Relés Inteligentes, Versão 1.0.0.0");
constexpr QPoint kScreenPosition{296, 150};
// The outer size as drawn: the client area with the frame and the title bar of the
// operators' desktop.
constexpr QSize kOuterSize{816, 518};

// The drawn place, kept inside the screen it falls on.
QPoint screenPosition() {
    const QScreen* screen = QGuiApplication::screenAt(kScreenPosition);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    return placeWithin(kScreenPosition, kOuterSize, available);
}

constexpr int kRowHeight = 24;  // the relay rows are 24 pixels apart
constexpr int kListItemHeight = 13;

// A timing box keeps all the text typed or pasted into it: it goes to the board as it
// stands, and the box must not cut it at Qt's default of 32,767 characters without a word.
constexpr int kWholeText = std::numeric_limits<int>::max();

// The drop-down lists show their entries at a fixed height, one text line of the window's
// font, so that all 26 ports fit on the screen at once.
class FixedHeightItems : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(kListItemHeight, option.fontMetrics.height()));
        return size;
    }
};

template <typename Control>
Control* place(QWidget* parent, const QString& name, const QRect& geometry) {
    auto* control = new Control(parent);
    control->setObjectName(name);
    control->setGeometry(geometry);
    return control;
}

// A label sizes itself to its caption, from its place rightwards and downwards: the
// sizes drawn are those of the captions in the drawing's face, and a face with wider
// letters must not clip them.
QLabel* addLabel(QWidget* parent, const QString& name, const QRect& geometry,
                 const QString& caption) {
    auto* label = place<QLabel>(parent, name, geometry);
    label->setText(caption);
    const QSize needed = label->sizeHint();
    label->resize(std::max(geometry.width(), needed.width()),
                  std::max(geometry.height(), needed.height()));
    return label;
}

QPushButton* addButton(QWidget* parent, const QString& name, const QRect& geometry,
                       const QString& caption) {
    auto* button = place<QPushButton>(parent, name, geometry);
    button->setText(caption);
    button->setAutoDefault(false);
    pressOnEnter(*button);
    repaintAfterClicks(*button);
    // The classic style paints every pixel of such a button (its bevel and its face), so
    // what lies beneath need not be painted first when it repaints itself: on the press, and
    // on the release before it reports the click, the group box and its caption's layout
    // were most of the time from the release to the command handed to the line.
    if (button->style()->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0) {
        button->setAttribute(Qt::WA_OpaquePaintEvent);
    }
    return button;
}

// Drop-down list with an editable text field. Typed texts are never added as entries:
// the entries are fixed, and a text that matches none means "no chosen entry".
template <typename Box = QComboBox>
Box* addBox(QWidget* parent, const QString& name, const QRect& geometry) {
    auto* box = place<Box>(parent, name, geometry);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setFrame(false);
    box->setItemDelegate(new FixedHeightItems(box));
    box->setMaxVisibleItems(26);
    return box;
}

QGroupBox* addGroup(QWidget* parent, const QString& name, const QRect& geometry,
                    const QString& caption) {
    auto* group = place<QGroupBox>(parent, name, geometry);
    group->setTitle(caption);
    return group;
}

// Relay rows are numbered from 1; row n lies kRowHeight·(n−1) below row 1.
int rowTop(int firstRowTop, int relay) {
    return firstRowTop + kRowHeight * (relay - 1);
}

// The unnamed labels keep plain numbered names.
QString labelName(int number) {
    return QStringLiteral("Label%1").arg(number);
}

}  // namespace

void TForm1::buildLayout() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kTitle);
    setWindowIcon(relayPanelIcon());
    setFont(windowFont());
    setFixedSize(kClientWidth, kClientHeight);
    move(screenPosition());

    buildPortGroup();
    buildTrafficLog();
    buildPowerUpGroup();
    buildRelayGroup();
    buildSwitchOffColumn();
    setKeyboardOrder();
}

void TForm1::buildPortGroup() {
    GroupBox2 = addGroup(this, QStringLiteral("GroupBox2"), {10, 8, 463, 129},
                         QStringLiteral(" Configurações da Porta COM "));
    addLabel(GroupBox2, labelName(1), {10, 26, 80, 13}, QStringLiteral("Número da Porta"));
    addLabel(GroupBox2, labelName(2), {10, 58, 73, 13}, QStringLiteral("Taxa de Dados"));
    addLabel(GroupBox2, labelName(3), {10, 90, 66, 13}, QStringLiteral("Bits de Dados"));
    addLabel(GroupBox2, labelName(4), {191, 26, 64, 13}, QStringLiteral("Bit de Parada"));
    addLabel(GroupBox2, labelName(5), {191, 58, 42, 13}, QStringLiteral("Paridade"));
    addLabel(GroupBox2, labelName(6), {191, 90, 82, 13}, QStringLiteral("Controle de Fluxo"));

    cb_com_portnum =
        addBox<PortNumberBox>(GroupBox2, QStringLiteral("cb_com_portnum"), {98, 22, 79, 21});
    cb_com_baud = addBox(GroupBox2, QStringLiteral("cb_com_baud"), {98, 54, 79, 21});
    cb_com_databit = addBox(GroupBox2, QStringLiteral("cb_com_databit"), {98, 86, 79, 21});
    cb_com_stopbit = addBox(GroupBox2, QStringLiteral("cb_com_stopbit"), {282, 22, 79, 21});
    cb_com_parity = addBox(GroupBox2, QStringLiteral("cb_com_parity"), {282, 54, 79, 21});
    cb_com_flow = addBox(GroupBox2, QStringLiteral("cb_com_flow"), {282, 86, 79, 21});
    fillPortBoxes(portBoxes());
    cb_com_flow->setEnabled(false);

    bt_open =
        addButton(GroupBox2, QStringLiteral("bt_open"), {384, 40, 59, 25}, QStringLiteral("Abrir"));
    bt_close = addButton(GroupBox2, QStringLiteral("bt_close"), {384, 72, 59, 25},
                         QStringLiteral("Fechar"));
}

PortBoxes TForm1::portBoxes() const {
    return {cb_com_portnum, cb_com_baud,   cb_com_databit,
            cb_com_stopbit, cb_com_parity, cb_com_flow};
}

// An editable panel (the operator may annotate it) that wraps long lines; the log view
// bounds what it holds. Tab and Shift+Tab move on to the next control, as everywhere else
// in the window, rather than typing a tab into the notes. Undo is off: an undo step per
// append would keep a second copy of the log.
void TForm1::buildTrafficLog() {
    Memo1 = place<QPlainTextEdit>(this, QStringLiteral("Memo1"), {488, 16, 300, 409});
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setTabChangesFocus(true);
    Memo1->setUndoRedoEnabled(false);
    Memo1->setMaximumBlockCount(0);

    bt_clear =
        addButton(this, QStringLiteral("bt_clear"), {597, 440, 75, 25}, QStringLiteral("Limpar"));
}

void TForm1::buildPowerUpGroup() {
    GroupBox1 = addGroup(this, QStringLiteral("GroupBox1"), {8, 144, 465, 65},
                         QStringLiteral(" Estados dos Relés na Energização "));
    rb_UE = place<QRadioButton>(GroupBox1, QStringLiteral("rb_UE"), {8, 24, 105, 25});
    rb_UE->setText(link::powerUpCaption(link::PowerUpMode::RestoreLast));
    rb_UE->setChecked(true);
    rb_TL = place<QRadioButton>(GroupBox1, QStringLiteral("rb_TL"), {120, 24, 113, 25});
    rb_TL->setText(link::powerUpCaption(link::PowerUpMode::AllOn));
    rb_TD = place<QRadioButton>(GroupBox1, QStringLiteral("rb_TD"), {240, 24, 137, 25});
    rb_TD->setText(link::powerUpCaption(link::PowerUpMode::AllOff));
    for (QRadioButton* choice : {rb_UE, rb_TL, rb_TD}) {
        enterGroupAtCheckedButton(*choice);
    }

    // A child of the window lying over the right end of the group.
    bt_config = addButton(this, QStringLiteral("bt_config"), {376, 168, 75, 25},
                          QStringLiteral("Configura"));
}

void TForm1::buildRelayGroup() {
    GroupBox3 =
        addGroup(this, QStringLiteral("GroupBox3"), {8, 216, 465, 249}, QStringLiteral(" Relés "));
    addLabel(GroupBox3, labelName(7), {24, 24, 61, 13}, QStringLiteral("Identificação"));
    addLabel(GroupBox3, labelName(8), {112, 24, 89, 13}, QStringLiteral("Temporização (ms)"));

    for (int relay = 1; relay <= link::kRelayCount; ++relay) {
        const int index = relay - 1;
        addLabel(GroupBox3, labelName(8 + relay), {39, rowTop(52, relay), 31, 13},
                 link::relayCaption(relay));
        QLineEdit*& timing = this->*RelayRows::kTimingBoxes.at(index);
        timing = place<QLineEdit>(GroupBox3, QStringLiteral("edt_%1").arg(relay),
                                  {112, rowTop(48, relay), 89, 21});
        timing->setText(QStringLiteral("0"));
        timing->setMaxLength(kWholeText);
        this->*RelayRows::kSwitchOnButtons.at(index) =
            addButton(GroupBox3, QStringLiteral("bt_L%1").arg(relay),
                      {216, rowTop(48, relay), 65, 21}, QStringLiteral("Liga"));
        QLabel* state = addLabel(GroupBox3, QStringLiteral("status_RL%1").arg(relay),
                                 {384, rowTop(52, relay), 47, 13}, QStringLiteral("Desligado"));
        // Its captions are plain words: each one set is not searched for rich text first.
        state->setTextFormat(Qt::PlainText);
        this->*RelayRows::kStateLabels.at(index) = state;
    }
    // Two spaces before "Relés": the caption is exact, do not tidy it.
    addLabel(GroupBox3, labelName(16), {16, 220, 77, 13}, QStringLiteral("Todos os  Relés"));
    Button2 =
        addButton(GroupBox3, QStringLiteral("Button2"), {216, 216, 65, 21}, QStringLiteral("Liga"));
    bt_status = addButton(GroupBox3, QStringLiteral("bt_status"), {374, 216, 65, 21},
                          QStringLiteral("Estado"));
}

// Children of the window, not of GroupBox3: they lie over the group as a column at x 296
// of the group, the "Desliga" of relay n in the row of relay n and Button3 in the row of
// all relays.
void TForm1::buildSwitchOffColumn() {
    for (int relay = 1; relay <= link::kRelayCount; ++relay) {
        this->*RelayRows::kSwitchOffButtons.at(relay - 1) =
            addButton(this, QStringLiteral("bt_D%1").arg(relay), {304, rowTop(264, relay), 65, 21},
                      QStringLiteral("Desliga"));
    }
    Button3 =
        addButton(this, QStringLiteral("Button3"), {304, 432, 65, 21}, QStringLiteral("Desliga"));
}

// Port group, log, power-up group, relays group (timings, then "Liga" buttons), then the
// "Desliga" column.
void TForm1::setKeyboardOrder() {
    QList<QWidget*> order = {cb_com_portnum, cb_com_databit, cb_com_stopbit, cb_com_parity,
                             cb_com_flow,    cb_com_baud,    bt_open,        bt_close,
                             Memo1,          bt_clear,       rb_UE,          rb_TL,
                             rb_TD,          bt_config};
    for (int relay = 1; relay <= link::kRelayCount; ++relay) {
        order << timingBox(relay);
    }
    for (int relay = 1; relay <= link::kRelayCount; ++relay) {
        order << switchOnButton(relay);
    }
    order << Button2 << bt_status;
    for (int relay = 1; relay <= link::kRelayCount; ++relay) {
        order << switchOffButton(relay);
    }
    order << Button3;
    for (qsizetype i = 1; i < order.size(); ++i) {
        setTabOrder(order.at(i - 1), order.at(i));
    }
}

}  // namespace relay::ui
