// The main window: layout, start state, reset, exit, printing and the command guard.
#include "app/Form1.h"

#include "app/Calibration.h"
#include "app/Dialogs.h"
#include "app/Icons.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>

namespace {
const QString SettingsFile = QStringLiteral("loggerc.ini");

// The parent deletes the button, as with the other widgets made by these helpers, so the form's
// pointers to them own nothing.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                        const QString& hint, QRect geometry) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setGeometry(geometry);
    return b;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(geometry);
    return c;
}

QToolButton* MakeToolButton(QWidget* parent, const char* name, const QString& hint, TIcon icon,
                            int x) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    // An icon button has no caption, so the hint also serves as the name that assistive tools
    // read.
    b->setAccessibleName(hint);
    b->setIcon(DrawIcon(icon));
    b->setIconSize(QSize(16, 16));
    b->setAutoRaise(true);
    b->setGeometry(x, 2, 25, 23);
    return b;
}
} // namespace

// Buttons are stacked at a fixed step below the caption: item 2 sits at 16 + 2 * 18 = 52. The
// order of the items is the index that ItemIndex() returns.
TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
    const int step = 18;
    for (int i = 0; i < items.size(); ++i) {
        auto* r = new QRadioButton(items[i], this);
        r->setGeometry(8, 16 + i * step, width() - 12, 17);
        r->setAutoExclusive(true);
        connect(r, &QRadioButton::clicked, this, &TRadioGroup::Click);
        Items.append(r);
    }
}

int TRadioGroup::ItemIndex() const {
    for (int i = 0; i < Items.size(); ++i)
        if (Items[i]->isChecked()) return i;
    return -1;
}

void TRadioGroup::SetItemIndex(int index) {
    // setChecked emits no clicked signal, so no click handler runs.
    for (int i = 0; i < Items.size(); ++i) {
        // Qt refuses to uncheck the checked button of an exclusive group, so exclusivity is off
        // while the state is set. Without that, index -1 could not clear the selection.
        Items[i]->setAutoExclusive(false);
        Items[i]->setChecked(i == index);
        Items[i]->setAutoExclusive(true);
    }
}

TForm1::TForm1(std::unique_ptr<SerialDevice> device, QWidget* parent)
    : QWidget(parent), ComPort1(std::make_unique<TComPort>(std::move(device))) {
    Form1 = this;
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Wolkenbuch V1.2 Rev.4"));
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    setFixedSize(599, 219);
    move(70, 72);
    // The controls must exist before they are connected, and FormCreate() needs them for the start
    // state. It runs as a command so that an error in it ends in the error box instead of leaving
    // the constructor.
    BuildControls();
    ConnectHandlers();
    RunCommand([this] { FormCreate(this); });
}

TForm1::~TForm1() {
    // A window created later may have taken over the global pointer, so it is cleared only while
    // it still refers to this one.
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::BuildControls() {
    ToolBar1 = new QWidget(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setGeometry(0, 0, 599, 33);
    ToolButton1 = MakeToolButton(ToolBar1, "ToolButton1", QStringLiteral("Fenster ausdrucken"),
                                 TIcon::Printer, 0);
    SaveButton = MakeToolButton(ToolBar1, "SaveButton", QStringLiteral("Daten für Excel speichern"),
                                TIcon::Save, 25);
    SaveButton->setEnabled(false);
    SetupButton = MakeToolButton(ToolBar1, "SetupButton",
                                 QStringLiteral("COM-Schnittstellen-Setup"), TIcon::Computer, 50);
    // After the 493-pixel separator the exit button still fits on the one row.
    ExitButton =
        MakeToolButton(ToolBar1, "ExitButton", QStringLiteral("Ende"), TIcon::Door, 75 + 493);

    Startbutton =
        MakeButton(this, "Startbutton", QStringLiteral("Konfiguration lesen"),
                   QStringLiteral("Konfiguration des Loggers auslesen"), {8, 48, 105, 25});
    LoggerButton =
        MakeButton(this, "LoggerButton", QStringLiteral("Daten einlesen"),
                   QStringLiteral("Daten aus dem Speicher des Loggers auslesen"), {8, 88, 105, 25});
    ResetButton1 =
        MakeButton(this, "ResetButton1", QStringLiteral("zum Anfang"), {}, {8, 128, 105, 25});
    ResetButton1->hide();

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(32, 170);
    Label1->adjustSize();

    Image1 = new TImage(473, 137, this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->move(120, 48);
    Image1->setToolTip(QStringLiteral("Bereich zum Speichern auswählen"));
    Image1->setAccessibleName(QStringLiteral("Bereich zum Speichern auswählen"));
    Image1->Canvas.Font = font();

    // Lies over the same area as Image1, so showing one calls for hiding the other; FormInit()
    // hides both.
    GroupBox1 = new QGroupBox(QStringLiteral("Konfiguration"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(120, 40, 241, 145);
    GroupBox1->hide();
    CheckBox1 = MakeCheckBox(GroupBox1, "CheckBox1", QStringLiteral("RC1"), {8, 16, 57, 17});
    CheckBox2 = MakeCheckBox(GroupBox1, "CheckBox2", QStringLiteral("RC2"), {8, 40, 57, 17});
    CheckBox3 = MakeCheckBox(GroupBox1, "CheckBox3", QStringLiteral("RC3"), {8, 64, 57, 17});
    CheckBox4 = MakeCheckBox(GroupBox1, "CheckBox4", QStringLiteral("RC4"), {8, 88, 57, 17});
    CheckBox5 = MakeCheckBox(GroupBox1, "CheckBox5", QStringLiteral("Höhe"), {72, 16, 57, 25});
    CheckBox5->setChecked(true);
    CheckBox5->setEnabled(false);
    CheckBox6 = MakeCheckBox(GroupBox1, "CheckBox6", QStringLiteral("Speed"), {72, 40, 57, 25});
    CheckBox7 = MakeCheckBox(GroupBox1, "CheckBox7", QStringLiteral("AD2"), {72, 64, 73, 25});
    CheckBox8 =
        MakeCheckBox(GroupBox1, "CheckBox8", QStringLiteral("Telemetrie"), {72, 88, 73, 17});
    SchreibButton1 =
        MakeButton(GroupBox1, "SchreibButton1", QStringLiteral("Konfiguration festlegen"),
                   QStringLiteral("neue Konfiguration in den Logger schreiben"), {8, 112, 129, 25});
    SchreibButton1->hide();
    RadioGroup1 =
        new TRadioGroup(QStringLiteral("Abtastrate"),
                        {QStringLiteral("0,15 s"), QStringLiteral("0,25 s"),
                         QStringLiteral("0,5 s"), QStringLiteral("1 s"), QStringLiteral("5 s")},
                        GroupBox1);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setToolTip(QStringLiteral("Zeitabstand zwischen den Messungen"));
    RadioGroup1->setGeometry(144, 16, 89, 113);

    StatusBar1 = new TStatusBar(this);
    StatusBar1->setGeometry(0, 219 - 28, 599, 28);
    StatusBar1->Panels[0]->setGeometry(0, 2, 70, 26);
    StatusBar1->Panels[1]->setGeometry(72, 2, 599 - 72, 26);
    StatusBar1->SetText(0, QStringLiteral("offline"));
    StatusBar1->SetText(1, QStringLiteral("loggerstatus"));
}

// Each control's signal is wrapped so that its handler runs through RunCommand() with the control
// as Sender. A handler connected directly would skip the busy check and the error box.
void TForm1::ConnectHandlers() {
    auto on = [this](auto* sender, auto signal, void (TForm1::*handler)(QObject*)) {
        connect(sender, signal, this,
                [this, sender, handler] { RunCommand([&] { (this->*handler)(sender); }); });
    };
    on(Startbutton, &QPushButton::clicked, &TForm1::StartbuttonClick);
    on(LoggerButton, &QPushButton::clicked, &TForm1::LoggerButtonClick);
    on(ResetButton1, &QPushButton::clicked, &TForm1::ResetButton1Click);
    on(SchreibButton1, &QPushButton::clicked, &TForm1::SchreibButton1Click);
    on(ToolButton1, &QToolButton::clicked, &TForm1::ToolButton1Click);
    on(SaveButton, &QToolButton::clicked, &TForm1::SaveButtonClick);
    on(SetupButton, &QToolButton::clicked, &TForm1::SetupButtonClick);
    on(ExitButton, &QToolButton::clicked, &TForm1::ExitButtonClick);
    // clicked() comes from the user only; setChecked() by the program runs no rule.
    on(CheckBox1, &QCheckBox::clicked, &TForm1::CheckBox1Click);
    on(CheckBox2, &QCheckBox::clicked, &TForm1::CheckBox2Click);
    on(CheckBox3, &QCheckBox::clicked, &TForm1::CheckBox3Click);
    on(CheckBox4, &QCheckBox::clicked, &TForm1::CheckBox4Click);
    on(CheckBox5, &QCheckBox::clicked, &TForm1::CheckBox5Click);
    on(CheckBox6, &QCheckBox::clicked, &TForm1::CheckBox6Click);
    on(CheckBox7, &QCheckBox::clicked, &TForm1::CheckBox7Click);
    // CheckBox8 shares the handler of CheckBox7; the sender passed is the box that was clicked.
    on(CheckBox8, &QCheckBox::clicked, &TForm1::CheckBox7Click);
    on(RadioGroup1, &TRadioGroup::Click, &TForm1::RadioGroup1Click);
    // This signal carries button and position, which the helper cannot pass on, so it gets its own
    // wrapper.
    connect(Image1, &TImage::MouseDown, this, [this](Qt::MouseButton b, int x, int y) {
        RunCommand([&] { Image1MouseDown(b, x, y); });
    });
    // Not wrapped in RunCommand(), which drops a call while a command runs; Rx80FullEvent()
    // remembers the warning instead.
    ComPort1->OnRx80Full = [this] { Rx80FullEvent(); };
}

// Runs one handler at a time and then deals with what came up meanwhile. A call made while another
// runs is dropped, not queued, so a handler that needs another one must call it directly, as
// FormInit() does with SetupButtonClick().
void TForm1::RunCommand(const std::function<void()>& handler) {
    if (CommandRunning) return; // one command at a time; input is held back while one runs
    CommandRunning = true;
    try {
        handler();
    } catch (const std::exception& e) {
        // The box runs its own event loop while CommandRunning is still set, so events arriving
        // there cannot start another command.
        Dialogs().ErrorBox(this, QString::fromStdString(e.what()));
    }
    // Cleared before the two follow-ups: with it set, Rx80FullEvent() would only mark the warning
    // again and closeEvent() would refuse the close.
    CommandRunning = false;
    if (Rx80Pending) {
        Rx80Pending = false;
        Rx80FullEvent();
    }
    if (CloseRequested) {
        CloseRequested = false;
        close();
    }
}

void TForm1::Rx80FullEvent() {
    if (CommandRunning) {
        // One flag is enough: several warnings during one command lead to a single box after it.
        Rx80Pending = true;
        return;
    }
    // A warning that comes while the box is open is not shown again after it.
    if (Rx80BoxOpen) return;
    // While the box is open a command is running, so a further warning sets Rx80Pending.
    // RunCommand() then calls back here on its way out, finds Rx80BoxOpen still set, and the
    // warning ends at the test above.
    Rx80BoxOpen = true;
    RunCommand([this] { ComPort1Rx80Full(); });
    Rx80BoxOpen = false;
}

// A close during a command is refused and noted; RunCommand() calls close() again once the handler
// has returned. So the port is not closed here under a handler that is still using it.
void TForm1::closeEvent(QCloseEvent* e) {
    if (CommandRunning) {
        CloseRequested = true;
        e->ignore();
        return;
    }
    ComPort1->Close();
    e->accept();
}

// Handlers run in the user-interface thread, so without the immediate repaint the text would wait
// until the handler returns to the event loop.
void TForm1::SetStatus(int panel, const QString& text) {
    StatusBar1->SetText(panel, text);
    StatusBar1->RepaintNow();
}

void TForm1::FormCreate(QObject* Sender) {
    FormInit(Sender);
}

void TForm1::FormInit(QObject* Sender) {
    Bremse();
    // 110 serves as a mark for a rate not set: if loading leaves it in place, the rate becomes
    // 9600 and the setup handler runs. A stored rate of 110 would be treated the same way.
    ComPort1->SetBaudRate(110);
    ComPort1->LoadSettings(SettingsFile);
    if (ComPort1->BaudRate() == 110) {
        ComPort1->SetBaudRate(9600);
        // A settings file that cannot be written must not keep the window from its start state.
        try {
            SetupButtonClick(Sender);
        } catch (const Exception& e) {
            Dialogs().ErrorBox(this, e.Message());
        }
    }
    StatusBar1->SetText(1, QStringLiteral("Logger ausschalten - danach KONFIGURATION LESEN- oder "
                                          "DATEN-EINLESEN-Taste drücken"));
    AppState.LastBlock = 0;
    AppState.SelectionStart = 0;
    AppState.SelectionEnd = 0;
    AppState.LeftMarkerX = 0;
    AppState.RightMarkerX = Image1->Width();
    AppState.DirectTransfer = false;
    AppState.ConfigJustWritten = false;
    AppState.ConfigLoaded = false;
    GroupBox1->hide();
    Startbutton->show();
    Startbutton->setEnabled(true);
    LoggerButton->show();
    SchreibButton1->hide();
    Image1->hide();
    ResetButton1->hide();
}

// The port is closed first, because FormInit() loads the settings into it again.
void TForm1::ResetButton1Click(QObject* Sender) {
    ComPort1->Close();
    FormInit(Sender);
}

// Within a command a direct close() would gain nothing: closeEvent() would refuse it and set the
// same flag.
void TForm1::ExitButtonClick(QObject*) {
    CloseRequested = true; // handled as soon as this command returns
}

void TForm1::ToolButton1Click(QObject*) {
    QPrinter printer(QPrinter::HighResolution);
    if (Dialogs().PrintSetup(this, printer)) PrintWindow(printer);
}

void TForm1::PrintWindow(QPrinter& printer) {
    const QPixmap shot = grab();
    QPainter p;
    if (!p.begin(&printer))
        throw Exception(QStringLiteral("Der Drucker kann nicht verwendet werden."));
    const QScreen* s = screen();
    const qreal screenDpi = s ? s->logicalDotsPerInchX() : 96.0;
    // Printer dots per screen pixel. At 600 dpi and a 96 dpi screen the scale is 6.25, so the
    // 599-pixel window becomes about 3744 dots, or 6.24 inches, wide.
    const qreal scale = printer.resolution() / screenDpi;
    p.scale(scale, scale);
    p.drawPixmap(0, 0, shot);
    p.end();
}
