/*
 * Builds the serial port dialog, turns its widgets back into settings, and loads and stores the
 * trace setting. The constructor fills the widgets from the given settings, and a timer then
 * re-reads the ports while keeping the user's choice. OK passes through accept(), which holds the
 * dialog open until the port name parses and a trace that is on has a file. Only then does
 * runSetupDialog copy the results into the caller's variables; writing them to disk is left to the
 * caller.
 */
#include "app/common/ComSetupDialog.h"
#include "app/common/ChannelUnits.h"
#include "app/common/German.h"
#include "link/PortPlatform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {
const int rates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                     19200, 38400, 56000, 57600, 115200, 128000, 256000};

// Finds the entry by its data, not its label. A value that is not in the list leaves the current
// choice as it is, so values outside the list must be added before this is called.
void select(QComboBox* c, const QVariant& v) {
    const int i = c->findData(v);
    if (i >= 0) c->setCurrentIndex(i);
}

// Whether a stored port name stands for a device that is here now. The list holds every real
// port; the kernel makes /dev/ttyS0.. whether or not a UART is there, so of the other devices
// only those without a serial driver (pseudo-terminals and links to them) count by existing.
bool present(const QString& port, const std::vector<PortEntry>& ports) {
    // The stored name may be in the list's short form or a device path, so it is compared with
    // both the name and the location of each port.
    const QString device = systemPortName(port);
    for (const PortEntry& p : ports)
        if (p.name == port || p.systemLocation == port || p.systemLocation == device) return true;
    return QFileInfo::exists(device) && !hasSerialDriver(device);
}
} // namespace

// An empty lister falls back to the system's listPorts(); a caller can pass its own to control
// what the dialog sees. The settings are copied into initial_, which result() later starts from.
TComSetupFrm::TComSetupFrm(const ComSettings& settings, const SetupContext& context,
                           QWidget* parent, PortLister lister)
    : QDialog(parent), initial_(settings),
      listPorts_(lister ? std::move(lister) : [] { return listPorts(); }) {
    setWindowTitle(QStringLiteral("Schnittstelle einrichten"));
    setObjectName(QStringLiteral("TComSetupFrm"));
    auto* layout = new QVBoxLayout(this);

    intro = new QLabel(this);
    intro->setWordWrap(true);
    intro->setText(
        QStringLiteral("Wolkenbuch liest den Flugdatenlogger über eine serielle Schnittstelle. "
                       "Wählen Sie die Schnittstelle, an der der Logger hängt (meist ein "
                       "USB-Adapter), und die Baudrate des Loggers. Mit OK werden die "
                       "Einstellungen in %1 gespeichert; die Taste mit dem Rechner in der "
                       "Werkzeugleiste öffnet diesen Dialog wieder.")
            .arg(context.settingsFile.isEmpty() ? QStringLiteral("loggerc.ini")
                                                : QDir::toNativeSeparators(context.settingsFile)));
    intro->setVisible(context.firstStart);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    portCombo = new QComboBox(this);
    portCombo->setEditable(true); // a pseudo-terminal or an unlisted device can be typed in
    // Without this, pressing Enter on typed text would add it to the list as an entry of its own.
    portCombo->setInsertPolicy(QComboBox::NoInsert);
    // Wide enough for a /dev/serial/by-id name with the adapter's description.
    portCombo->setMinimumContentsLength(60);
    portCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    refreshButton = new QPushButton(QStringLiteral("Aktualisieren"), this);
    refreshButton->setToolTip(QStringLiteral("Die Liste der Schnittstellen neu lesen"));
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(portCombo, 1);
    portRow->addWidget(refreshButton);
    form->addRow(QStringLiteral("Schnittstelle"), portRow);
    note = new QLabel(this);
    note->setWordWrap(true);
    // One label serves both the preselection message below and the complaints of accept(); it
    // takes no room until one of them has something to say.
    note->hide();
    form->addRow(QString(), note);

    ports_ = listPorts_();
    // Replaced only when the stored port is absent and onlyUsbAdapter gives an entry. Otherwise
    // the stored name stays, and fillPorts shows it as text if the list lacks it, so opening the
    // dialog does not by itself lose it.
    QString port = settings.port;
    if (!present(port, ports_))
        if (const PortEntry* only = onlyUsbAdapter(ports_)) {
            port = only->name;
            note->setText(QStringLiteral("Die eingestellte Schnittstelle %1 gibt es nicht; "
                                         "vorgewählt ist der einzige USB-Adapter. Gespeichert "
                                         "wird er erst mit OK.")
                              .arg(settings.port));
            note->show();
        }
    fillPorts(port);

    baudCombo = new QComboBox(this);
    for (int r : rates)
        baudCombo->addItem(QString::number(r), r);
    // A stored rate outside the table gets an entry of its own at the end. With 31250, for
    // example, findData gives -1, the entry is added and select() then finds it, so OK does not
    // change the rate.
    if (baudCombo->findData(settings.baudRate) < 0)
        baudCombo->addItem(QString::number(settings.baudRate), settings.baudRate);
    select(baudCombo, settings.baudRate);

    dataBitsCombo = new QComboBox(this);
    for (int b = 5; b <= 8; ++b)
        dataBitsCombo->addItem(QString::number(b), b);
    select(dataBitsCombo, settings.dataBits);

    stopBitsCombo = new QComboBox(this);
    // The entries of this list and the next two carry the enum value as an int, which result()
    // casts back. Labels and order can change without changing what is stored.
    stopBitsCombo->addItem(QStringLiteral("1"), int(StopBits::One));
    stopBitsCombo->addItem(QStringLiteral("1,5"), int(StopBits::OneAndHalf));
    stopBitsCombo->addItem(QStringLiteral("2"), int(StopBits::Two));
    select(stopBitsCombo, int(settings.stopBits));

    parityCombo = new QComboBox(this);
    parityCombo->addItem(QStringLiteral("Keine"), int(Parity::None));
    parityCombo->addItem(QStringLiteral("Ungerade"), int(Parity::Odd));
    parityCombo->addItem(QStringLiteral("Gerade"), int(Parity::Even));
    parityCombo->addItem(QStringLiteral("Immer 1 (Mark)"), int(Parity::Mark));
    parityCombo->addItem(QStringLiteral("Immer 0 (Space)"), int(Parity::Space));
    select(parityCombo, int(settings.parity));

    flowCombo = new QComboBox(this);
    flowCombo->addItem(QStringLiteral("Keine"), int(FlowControl::None));
    flowCombo->addItem(QStringLiteral("Hardware (RTS/CTS)"), int(FlowControl::Hardware));
    flowCombo->addItem(QStringLiteral("Software (XON/XOFF)"), int(FlowControl::Software));
    // Offered only when it is already stored, so that OK keeps it; it cannot be newly chosen here.
    if (settings.flowControl == FlowControl::Custom)
        flowCombo->addItem(QStringLiteral("Eigene, wie gespeichert"), int(FlowControl::Custom));
    select(flowCombo, int(settings.flowControl));

    form->addRow(QStringLiteral("Baudrate"), baudCombo);
    form->addRow(QStringLiteral("Datenbits"), dataBitsCombo);
    form->addRow(QStringLiteral("Stoppbits"), stopBitsCombo);
    form->addRow(QStringLiteral("Parität"), parityCombo);
    form->addRow(QStringLiteral("Flusssteuerung"), flowCombo);
    layout->addLayout(form);

    // The trace, for when an adapter misbehaves: appended to the file while it is on.
    traceBox = new QCheckBox(QStringLiteral("Übertragung protokollieren"), this);
    traceBox->setToolTip(QStringLiteral(
        "Schreibt jedes Byte der Leitung mit seiner Zeit in eine Textdatei, für Fragen zu einem "
        "Adapter oder Kabel. Die Datei wird fortgesetzt, nicht ersetzt."));
    traceFile = new QLineEdit(this);
    traceFile->setPlaceholderText(QStringLiteral("Datei für das Protokoll"));
    traceChoose = new QPushButton(QStringLiteral("Datei …"), this);
    auto* traceRow = new QHBoxLayout;
    traceRow->addWidget(traceBox);
    traceRow->addWidget(traceFile, 1);
    traceRow->addWidget(traceChoose);
    layout->addLayout(traceRow);
    const auto enableTrace = [this] {
        traceFile->setEnabled(traceBox->isChecked());
        traceChoose->setEnabled(traceBox->isChecked());
    };
    // The home folder's file is proposed only when the field is blank, so a name given earlier
    // survives switching the trace off and on.
    connect(traceBox, &QCheckBox::toggled, this, [this, enableTrace](bool on) {
        enableTrace();
        if (on && traceFile->text().trimmed().isEmpty())
            traceFile->setText(QDir::home().filePath(QStringLiteral("wolkenbuch-protokoll.txt")));
    });
    connect(traceChoose, &QPushButton::clicked, this, [this] {
        // The file is appended to: choosing one that exists is no question of replacing it.
        QFileDialog dlg(this, QStringLiteral("Datei für das Übertragungsprotokoll"),
                        traceFile->text());
        germanFileDialog(dlg);
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setNameFilters(
            {QStringLiteral("Textdateien (*.txt)"), QStringLiteral("Alle Dateien (*)")});
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            traceFile->setText(dlg.selectedFiles().constFirst());
    });
    // The box starts unchecked and toggled fires only on a change, so the first state of the field
    // and button must be set by hand.
    enableTrace();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    // accept() is virtual, so this runs the override in this class with its checks, not the plain
    // closing of QDialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(refreshButton, &QPushButton::clicked, this, &TComSetupFrm::refreshPorts);
    connect(&refreshTimer_, &QTimer::timeout, this, &TComSetupFrm::refreshPorts);
    // Every 1000 ms. The timer is a member, so it ends with the dialog.
    refreshTimer_.start(1000);
}

// clear() drops the selection and the text, so callers must fetch keep beforehand. A name in the
// list is selected by its data; any other is put into the edit field as if typed, while the
// current index may still point at a real entry.
void TComSetupFrm::fillPorts(const QString& keep) {
    portCombo->clear();
    for (const PortEntry& p : ports_)
        portCombo->addItem(p.label(), p.name);
    const int i = portCombo->findData(keep);
    if (i >= 0)
        portCombo->setCurrentIndex(i);
    else
        portCombo->setEditText(keep);
}

void TComSetupFrm::refreshPorts() {
    std::vector<PortEntry> now = listPorts_();
    // An unchanged list is not filled in again, so the timer does not disturb an open list or the
    // cursor in the middle of typing.
    if (now == ports_) return;
    // What the user chose or typed stays, whatever comes and goes around it.
    const QString keep = chosenPort();
    ports_ = std::move(now);
    fillPorts(keep);
}

// Typing does not move the current index, so the index alone does not show what was chosen. Only
// when the text still equals that entry's label is its port name returned. If the first adapter is
// current and the user types /dev/pts/3, the texts differ and /dev/pts/3 is returned.
QString TComSetupFrm::chosenPort() const {
    const int i = portCombo->currentIndex();
    return i >= 0 && portCombo->currentText() == portCombo->itemText(i)
               ? portCombo->itemData(i).toString()
               : portCombo->currentText();
}

void TComSetupFrm::setTrace(const TraceSetting& trace) {
    // The file goes in before the box is checked, because checking it fills a blank field with the
    // default name. A trace that is on without a file thus gets that name; in the other order the
    // empty text would wipe it out again.
    traceFile->setText(trace.file);
    traceBox->setChecked(trace.on);
}

// Trimmed as in accept(), so a name of blanks alone counts as none. The file is returned even when
// the trace is off, and so can be remembered.
TraceSetting TComSetupFrm::traceResult() const {
    return {traceBox->isChecked(), traceFile->text().trimmed()};
}

void TComSetupFrm::accept() {
    // The file matters only while the trace is on. Returning without calling QDialog::accept() is
    // what keeps the dialog open, here and for the port below.
    if (traceBox->isChecked() && traceFile->text().trimmed().isEmpty()) {
        note->setText(QStringLiteral("Für das Protokoll fehlt eine Datei."));
        note->show();
        adjustSize();
        traceFile->setFocus();
        return;
    }
    // The same parse as in result(), so once OK has passed, result() has a usable name to take.
    if (parsePortName(chosenPort()).isEmpty()) {
#ifdef Q_OS_WIN
        const QString example = QStringLiteral("einen Namen wie COM5");
#else
        const QString example = QStringLiteral("einen Gerätepfad wie /dev/ttyUSB0");
#endif
        note->setText(QStringLiteral("„%1“ ist kein Name einer Schnittstelle. Bitte eine "
                                     "Schnittstelle aus der Liste wählen oder %2 eingeben.")
                          .arg(portCombo->currentText(), example));
        note->show();
        adjustSize(); // room for the note's lines
        portCombo->setFocus();
        return;
    }
    QDialog::accept();
}

// Starts from the settings the dialog was opened with, so anything it has no widget for is handed
// back unchanged.
ComSettings TComSetupFrm::result() const {
    ComSettings s = initial_;
    const QString port = parsePortName(chosenPort());
    // Before a successful OK the field may hold anything; a name that does not parse leaves the
    // initial port in place.
    if (!port.isEmpty()) s.port = port;
    const int baud = baudCombo->currentData().toInt();
    // customBaud is cleared only when the rate really changes. Opened at 31250 with the flag set,
    // OK alone keeps both; choosing 9600 stores 9600 and clears the flag.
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

bool runSetupDialog(QWidget* parent, ComSettings& settings, TraceSetting& trace,
                    const SetupContext& context) {
    TComSetupFrm dlg(settings, context, parent);
    dlg.setTrace(trace);
    // On cancel neither settings nor trace has been touched, as the dialog worked on copies.
    if (dlg.exec() != QDialog::Accepted) return false;
    settings = dlg.result();
    trace = dlg.traceResult();
    return true;
}

// The slash makes "trace" a group with the keys "on" and "file". Missing keys give off and an
// empty name, the same as a default TraceSetting.
TraceSetting loadTraceSetting() {
    const std::unique_ptr<QSettings> s = userSettings();
    return {s->value(QStringLiteral("trace/on"), false).toBool(),
            s->value(QStringLiteral("trace/file")).toString()};
}

void storeTraceSetting(const TraceSetting& trace) {
    const std::unique_ptr<QSettings> s = userSettings();
    writeUserSettings(
        *s,
        QStringLiteral("Die Einstellungsdatei %1 ist nicht lesbar und wird nicht "
                       "überschrieben; das Protokoll bleibt nur bis zum Schließen so "
                       "eingestellt."),
        QStringLiteral("Die Einstellung des Protokolls konnte nicht in %1 gespeichert "
                       "werden; sie gilt nur bis zum Schließen."),
        [&] {
            // Both keys are written even when the trace is off, so the file name is there again
            // when it is next turned on.
            s->setValue(QStringLiteral("trace/on"), trace.on);
            s->setValue(QStringLiteral("trace/file"), trace.file);
        });
}
