/*
 * Shows the port settings in a form of combo boxes and turns the choices back into settings. Apart
 * from the port, each box carries its values as item data, so reading back does not depend on the
 * text shown. Result starts from the settings first passed in, so whatever the form cannot express
 * is kept. The dialog runs through a replaceable function, whose default version changes the
 * caller's settings only on "OK".
 */
#include "link/ComSetupDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSerialPortInfo>

namespace {
// The settings file code has the same list; a rate offered only here would be stored as a custom
// one.
const int Rates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                     19200, 38400, 56000, 57600, 115200, 128000, 256000};

// A value without an item leaves the selection alone, which in a freshly filled box is the first
// item.
void Select(QComboBox* c, const QVariant& v) {
    const int i = c->findData(v);
    if (i >= 0) c->setCurrentIndex(i);
}
} // namespace

TComSetupFrm::TComSetupFrm(const ComSettings& settings, QWidget* parent)
    : QDialog(parent), Initial(settings) {
    setWindowTitle(QStringLiteral("Setup"));
    setObjectName(QStringLiteral("TComSetupFrm"));
    auto* form = new QFormLayout;

    PortCombo = new QComboBox(this);
    PortCombo->setEditable(true); // a pseudo-terminal or an unlisted device can be typed in
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports << info.systemLocation();
    // The configured port stays on offer even when the system does not list it, for instance while
    // an adapter is unplugged.
    if (!ports.contains(settings.Port)) ports.prepend(settings.Port);
    PortCombo->addItems(ports);
    PortCombo->setCurrentText(settings.Port);

    BaudCombo = new QComboBox(this);
    for (int r : Rates)
        BaudCombo->addItem(QString::number(r), r);
    // A rate such as 31250 needs an item of its own. Otherwise the box would stay on 110, and "OK"
    // would change the rate unasked.
    if (BaudCombo->findData(settings.BaudRate) < 0)
        BaudCombo->addItem(QString::number(settings.BaudRate), settings.BaudRate);
    Select(BaudCombo, settings.BaudRate);

    DataBitsCombo = new QComboBox(this);
    for (int b = 5; b <= 8; ++b)
        DataBitsCombo->addItem(QString::number(b), b);
    Select(DataBitsCombo, settings.DataBits);

    StopBitsCombo = new QComboBox(this);
    StopBitsCombo->addItem(QStringLiteral("1"), int(TStopBits::sbOneStopBit));
    StopBitsCombo->addItem(QStringLiteral("1.5"), int(TStopBits::sbOne5StopBits));
    StopBitsCombo->addItem(QStringLiteral("2"), int(TStopBits::sbTwoStopBits));
    Select(StopBitsCombo, int(settings.StopBits));

    ParityCombo = new QComboBox(this);
    ParityCombo->addItem(QStringLiteral("None"), int(TParityBits::prNone));
    ParityCombo->addItem(QStringLiteral("Odd"), int(TParityBits::prOdd));
    ParityCombo->addItem(QStringLiteral("Even"), int(TParityBits::prEven));
    ParityCombo->addItem(QStringLiteral("Mark"), int(TParityBits::prMark));
    ParityCombo->addItem(QStringLiteral("Space"), int(TParityBits::prSpace));
    Select(ParityCombo, int(settings.Parity));

    FlowCombo = new QComboBox(this);
    FlowCombo->addItem(QStringLiteral("None"), int(TFlowControl::fcNone));
    FlowCombo->addItem(QStringLiteral("Hardware"), int(TFlowControl::fcHardware));
    FlowCombo->addItem(QStringLiteral("Software"), int(TFlowControl::fcSoftware));
    // Offered only when already set: the form cannot describe a custom mix, but without the item
    // "OK" would turn it into "None".
    if (settings.FlowControl == TFlowControl::fcCustom)
        FlowCombo->addItem(QStringLiteral("Custom"), int(TFlowControl::fcCustom));
    Select(FlowCombo, int(settings.FlowControl));

    form->addRow(QStringLiteral("Port"), PortCombo);
    form->addRow(QStringLiteral("Baud rate"), BaudCombo);
    form->addRow(QStringLiteral("Data bits"), DataBitsCombo);
    form->addRow(QStringLiteral("Stop bits"), StopBitsCombo);
    form->addRow(QStringLiteral("Parity"), ParityCombo);
    form->addRow(QStringLiteral("Flow control"), FlowCombo);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    setLayout(form);
}

ComSettings TComSetupFrm::Result() const {
    ComSettings s = Initial;
    const QString port = ParsePortName(PortCombo->currentText());
    // Typed text that is not a port name is dropped and the earlier port stays.
    if (!port.isEmpty()) s.Port = port;
    const int baud = BaudCombo->currentData().toInt();
    // Leaving the rate alone also keeps the custom flag: a custom 9600 stays custom, while
    // choosing 19200 clears it.
    if (baud != Initial.BaudRate) {
        s.BaudRate = baud;
        s.CustomBaud = false;
    }
    s.DataBits = DataBitsCombo->currentData().toInt();
    s.StopBits = TStopBits(StopBitsCombo->currentData().toInt());
    s.Parity = TParityBits(ParityCombo->currentData().toInt());
    s.FlowControl = TFlowControl(FlowCombo->currentData().toInt());
    return s;
}

namespace {
bool RunRealDialog(QWidget* parent, ComSettings& settings) {
    TComSetupFrm dlg(settings, parent);
    if (dlg.exec() != QDialog::Accepted) return false;
    settings = dlg.Result();
    return true;
}
} // namespace

SetupDialogFn& SetupDialogRunner() {
    // Returned by reference, so assigning to the result replaces the dialog for later calls until
    // ResetSetupDialogRunner puts the real one back.
    static SetupDialogFn run = RunRealDialog;
    return run;
}

void ResetSetupDialogRunner() {
    SetupDialogRunner() = RunRealDialog;
}
