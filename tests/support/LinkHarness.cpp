/*
 * Sets up the window in a temporary folder with the program-wide dialog hooks replaced by
 * recording or declining ones. Both constructors go through Build(), which writes the settings and
 * installs the hooks before the window exists, and attaches the status recorders once it is
 * exposed. The destructor undoes this in an order that matters, since the hooks point into the
 * harness.
 */
#include "support/LinkHarness.h"

#include "app/Dialogs.h"
#include "link/ComSetupDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

PaintedTexts::PaintedTexts(QLabel* label) : Label(label) {
    label->installEventFilter(this);
}

bool PaintedTexts::eventFilter(QObject* watched, QEvent* event) {
    // A paint with the same text as the last entry adds nothing, so the list shows changes of text
    // and not the number of repaints.
    if (watched == Label && event->type() == QEvent::Paint &&
        (Texts.isEmpty() || Texts.back() != Label->text()))
        Texts << Label->text();
    return false;
}

LinkHarness::LinkHarness() {
    auto port = std::make_unique<CountingPort>();
    // The address is taken before the move, as the local pointer is null afterwards.
    Port = port.get();
    Build(std::move(port), "[ComPort1]\nPort=COM1\nBaudRate=9600\n");
}

LinkHarness::LinkHarness(const QString& device, int baud) {
    Build(nullptr,
          QStringLiteral("[ComPort1]\nPort=%1\nBaudRate=%2\n").arg(device).arg(baud).toUtf8());
}

void LinkHarness::Build(std::unique_ptr<SerialDevice> device, const QByteArray& ini) {
    OldCwd = QDir::currentPath();
    QDir::setCurrent(Dir.path());
    QFile f(Dir.filePath(QStringLiteral("loggerc.ini")));
    if (f.open(QIODevice::WriteOnly)) f.write(ini);
    // Closed explicitly because f lives to the end of Build(): the text could otherwise still sit
    // in its buffer when the window is made.
    f.close();
    // These hooks capture this, so they must be reset before the harness goes away.
    Dialogs().ErrorBox = [this](QWidget*, const QString& t) { Errors << t; };
    Dialogs().ShowMessage = [this](QWidget*, const QString& t) {
        if (WhileMessageOpen) WhileMessageOpen(t);
        Messages << t;
    };
    Dialogs().SaveFileName = [](QWidget*, const QString&, const QString&) { return QString(); };
    Dialogs().PrintSetup = [](QWidget*, QPrinter&) { return false; };
    SetupDialogRunner() = [](QWidget*, ComSettings&) { return false; };
    // The state is global, so values from an earlier window in the same process would otherwise
    // carry over.
    AppState = TAppState{};
    Form = std::make_unique<TForm1>(std::move(device));
    Form->show();
    // Until the window is exposed an immediate repaint paints nothing.
    if (!QTest::qWaitForWindowExposed(Form.get())) qWarning("window not exposed");
    Status0 = std::make_unique<PaintedTexts>(Form->StatusBar1->Panels[0]);
    Status1 = std::make_unique<PaintedTexts>(Form->StatusBar1->Panels[1]);
}

LinkHarness::~LinkHarness() {
    // The recorders hold plain pointers to the window's labels and go before it. The hooks stay
    // until the window is gone, so a box raised while it closes is still answered here.
    Status0.reset();
    Status1.reset();
    Form.reset();
    ResetDialogs();
    ResetSetupDialogRunner();
    QDir::setCurrent(OldCwd);
}

void LinkHarness::Click(QAbstractButton* button) {
    QPoint at = button->rect().center();
    // The centre of a wide check or radio box can lie beside its label, where a click does
    // nothing.
    if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
        at = QPoint(6, button->height() / 2);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
}

// The boxes RC1..RC4, Höhe, Speed, AD2, Telemetrie: "+" checked, "-" unchecked,
// "#" checked and disabled, "." unchecked and disabled.
std::string Boxes(const TForm1& f) {
    std::string s;
    for (const QCheckBox* c : {f.CheckBox1, f.CheckBox2, f.CheckBox3, f.CheckBox4, f.CheckBox5,
                               f.CheckBox6, f.CheckBox7, f.CheckBox8})
        s += c->isEnabled() ? (c->isChecked() ? '+' : '-') : (c->isChecked() ? '#' : '.');
    return s;
}
