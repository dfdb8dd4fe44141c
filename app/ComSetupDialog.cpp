/*
 * Lets the user edit serial port settings in a modal form and hands back a changed copy. The
 * constructor fills the combo boxes, keeping the setting's value as item data for all but the
 * port, and selects the entries that match the given settings. result() starts from those initial
 * settings and overlays what the boxes hold, so fields the form does not show survive.
 * runSetupDialog writes to the caller's settings only after OK.
 */
#include "app/ComSetupDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSerialPortInfo>

namespace {
const int rates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                     19200, 38400, 56000, 57600, 115200, 128000, 256000};

// A value without an entry leaves the box as it is, on the first item added: data bits of 9 would
// show as 5.
void select(QComboBox* c, const QVariant& v) {
    const int i = c->findData(v);
    if (i >= 0) c->setCurrentIndex(i);
}
} // namespace

TComSetupFrm::TComSetupFrm(const ComSettings& settings, QWidget* parent)
    : QDialog(parent), initial_(settings) {
    setWindowTitle(QStringLiteral("Setup"));
    setObjectName(QStringLiteral("TComSetupFrm"));
    auto* form = new QFormLayout;

    portCombo = new QComboBox(this);
    portCombo->setEditable(true); // a pseudo-terminal or an unlisted device can be typed in
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports << info.systemLocation();
    // The configured port stays selectable even when its adapter is not among the available ports
    // at the moment.
    if (!ports.contains(settings.port)) ports.prepend(settings.port);
    portCombo->addItems(ports);
    portCombo->setCurrentText(settings.port);

    baudCombo = new QComboBox(this);
    for (int r : rates)
        baudCombo->addItem(QString::number(r), r);
    // An unlisted rate such as 250000 is appended after the standard ones. Otherwise select()
    // would find nothing, the box would stay on 110 and OK would change the rate unasked.
    if (baudCombo->findData(settings.baudRate) < 0)
        baudCombo->addItem(QString::number(settings.baudRate), settings.baudRate);
    select(baudCombo, settings.baudRate);

    dataBitsCombo = new QComboBox(this);
    for (int b = 5; b <= 8; ++b)
        dataBitsCombo->addItem(QString::number(b), b);
    select(dataBitsCombo, settings.dataBits);

    stopBitsCombo = new QComboBox(this);
    stopBitsCombo->addItem(QStringLiteral("1"), int(StopBits::One));
    stopBitsCombo->addItem(QStringLiteral("1.5"), int(StopBits::OneAndHalf));
    stopBitsCombo->addItem(QStringLiteral("2"), int(StopBits::Two));
    select(stopBitsCombo, int(settings.stopBits));

    parityCombo = new QComboBox(this);
    parityCombo->addItem(QStringLiteral("None"), int(Parity::None));
    parityCombo->addItem(QStringLiteral("Odd"), int(Parity::Odd));
    parityCombo->addItem(QStringLiteral("Even"), int(Parity::Even));
    parityCombo->addItem(QStringLiteral("Mark"), int(Parity::Mark));
    parityCombo->addItem(QStringLiteral("Space"), int(Parity::Space));
    select(parityCombo, int(settings.parity));

    flowCombo = new QComboBox(this);
    flowCombo->addItem(QStringLiteral("None"), int(FlowControl::None));
    flowCombo->addItem(QStringLiteral("Hardware"), int(FlowControl::Hardware));
    flowCombo->addItem(QStringLiteral("Software"), int(FlowControl::Software));
    // Custom is offered only when it is already set, so that OK keeps it; it cannot be newly
    // chosen here.
    if (settings.flowControl == FlowControl::Custom)
        flowCombo->addItem(QStringLiteral("Custom"), int(FlowControl::Custom));
    select(flowCombo, int(settings.flowControl));

    form->addRow(QStringLiteral("Port"), portCombo);
    form->addRow(QStringLiteral("Baud rate"), baudCombo);
    form->addRow(QStringLiteral("Data bits"), dataBitsCombo);
    form->addRow(QStringLiteral("Stop bits"), stopBitsCombo);
    form->addRow(QStringLiteral("Parity"), parityCombo);
    form->addRow(QStringLiteral("Flow control"), flowCombo);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    setLayout(form);
}

ComSettings TComSetupFrm::result() const {
    ComSettings s = initial_;
    const QString port = parsePortName(portCombo->currentText());
    // When parsePortName returns an empty name, the initial port is kept.
    if (!port.isEmpty()) s.port = port;
    const int baud = baudCombo->currentData().toInt();
    // customBaud is cleared only when another rate was picked. OK with the rate untouched keeps
    // both the rate and the flag as they came in.
    if (baud != initial_.baudRate) {
        s.baudRate = baud;
        s.customBaud = false;
    }
    s.dataBits = dataBitsCombo->currentData().toInt();
    s.stopBits = StopBits(stopBitsCombo->currentData().toInt());
    s.parity = Parity(parityCombo->currentData().toInt());
    s.flowControl = FlowControl(flowCombo->currentData().toInt());
    return s;
}

bool runSetupDialog(QWidget* parent, ComSettings& settings) {
    TComSetupFrm dlg(settings, parent);
    if (dlg.exec() != QDialog::Accepted) return false;
    settings = dlg.result();
    return true;
}
