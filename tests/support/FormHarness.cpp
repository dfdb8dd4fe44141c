/*
 * Builds the main window in a temporary folder and drives it as a user would. The constructors
 * clear the archive and write the settings before create() makes the port, the factory and the
 * window. click() then sends a mouse event, and waitIdle() alternates between the session's thread
 * and the window's event loop until no command is left. ReadHold hooks into the scripted port's
 * onRead and parks the session's thread there with two semaphores, so a test can inspect the
 * window in mid-command.
 */
#include "support/FormHarness.h"

#include "flightdata/FlightFile.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <atomic>

namespace {
// The window owns its dialogs; the harness keeps the fake, which outlives each window.
class ForwardedDialogs final : public WindowDialogs {
  public:
    explicit ForwardedDialogs(WindowDialogs& to) : to_(to) {}
    void errorBox(QWidget* parent, const QString& text) override { to_.errorBox(parent, text); }
    void message(QWidget* parent, const QString& text) override { to_.message(parent, text); }
    QString saveFileName(QWidget* parent, const QString& filter, const QString& name) override {
        return to_.saveFileName(parent, filter, name);
    }
    bool printSetup(QWidget* parent, QPrinter& printer) override {
        return to_.printSetup(parent, printer);
    }
    bool setupPort(QWidget* parent, ComSettings& s, TraceSetting& trace,
                   const SetupContext& context) override {
        return to_.setupPort(parent, s, trace, context);
    }
    bool confirmStop(QWidget* parent) override { return to_.confirmStop(parent); }
    QString openFlightName(QWidget* parent, const QString& folder) override {
        return to_.openFlightName(parent, folder);
    }
    KeepFlight askKeepFlight(QWidget* parent) override { return to_.askKeepFlight(parent); }
    bool confirm(QWidget* parent, const QString& text, const QString& yesText) override {
        return to_.confirm(parent, text, yesText);
    }

  private:
    WindowDialogs& to_;
};

// Tells when the session lets go of it, and whether it was open then.
class WatchedPort final : public ScriptedPort {
  public:
    explicit WatchedPort(std::shared_ptr<std::optional<bool>> openAtEnd)
        : openAtEnd_(std::move(openAtEnd)) {}
    // The body runs before the base class is destroyed, so isOpen() still answers. The optional is
    // empty until then, which tells "not let go yet" from "let go while closed", and the harness's
    // own reference keeps it readable afterwards.
    ~WatchedPort() override { *openAtEnd_ = isOpen(); }

  private:
    std::shared_ptr<std::optional<bool>> openAtEnd_;
};

// Whatever an earlier window left in the archive, or put in its place.
void clearArchive() {
    // The path may hold a folder or a plain file, and each needs its own call to remove it. If
    // nothing is there, QFile::remove() just returns false.
    const QString folder = archiveFolder();
    if (QFileInfo(folder).isDir())
        QDir(folder).removeRecursively();
    else
        QFile::remove(folder);
}
} // namespace

PaintedTexts::PaintedTexts(QLabel* label) : label_(label) {
    label->installEventFilter(this);
}

// Returning false lets the label go on to paint itself. Repaints of an unchanged text are recorded
// once, but a text that comes back counts again: A, A, B, A gives A, B, A.
bool PaintedTexts::eventFilter(QObject* watched, QEvent* event) {
    if (watched == label_ && event->type() == QEvent::Paint &&
        (texts.isEmpty() || texts.back() != label_->text()))
        texts << label_->text();
    return false;
}

FormHarness::FormHarness(const char* ini, bool show, bool doCreate) {
    clearArchive();
    oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    if (ini) writeIni(ini);
    if (doCreate) create(show);
}

// systemPort_ is set before the body runs because create() reads it: port then stays null and the
// window gets an empty factory.
FormHarness::FormHarness(const QString& device, int baud) : systemPort_(true) {
    clearArchive();
    oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    writeIni(QStringLiteral("[ComPort1]\nPort=%1\nBaudRate=%2\n").arg(device).arg(baud).toUtf8());
    create(true);
}

FormHarness::~FormHarness() {
    // The window must end while its working folder is still the current one. Only after the old
    // folder is restored can the temporary one be deleted, since Windows refuses to remove a
    // current folder.
    form.reset();
    QDir::setCurrent(oldCwd);
}

// Hidden and System make entryList() include files it would otherwise pass over, so a stray
// leftover shows up in a test's comparison.
QStringList FormHarness::archived() {
    // Every file but the flight book's, which lives in the folder too.
    QStringList files =
        QDir(archiveFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    files.removeIf([](const QString& f) { return f.startsWith(QStringLiteral("flugbuch")); });
    return files;
}

QString FormHarness::archivePath(const QString& name) {
    return QDir(archiveFolder()).filePath(name);
}

void FormHarness::writeIni(const QByteArray& ini) {
    QFile f(dir.filePath(QStringLiteral("loggerc.ini")));
    if (f.open(QIODevice::WriteOnly)) f.write(ini);
}

void FormHarness::create(bool show) {
    // A second call replaces the window, so the old one is ended before port and portOpenAtEnd are
    // set anew.
    form.reset();
    SessionWorker::DeviceFactory factory;
    port = nullptr;
    if (!systemPort_) {
        portOpenAtEnd = std::make_shared<std::optional<bool>>();
        auto* p = new WatchedPort(portOpenAtEnd);
        port = p;
        // The factory turns the raw pointer into an owning one, so it may be called only once; a
        // second call would give the port two owners.
        factory = [p] { return std::unique_ptr<SerialDevice>(p); };
    }
    form = std::make_unique<TForm1>(std::move(factory), std::make_unique<ForwardedDialogs>(boxes));
    if (show) {
        form->show();
        // Until the window is exposed nothing is painted.
        if (!QTest::qWaitForWindowExposed(form.get())) qWarning("window not exposed");
    }
    waitIdle();
}

void FormHarness::click(QAbstractButton* button) {
    clickOnly(button);
    waitIdle();
}

void FormHarness::clickOnly(QAbstractButton* button) {
    QPoint at = button->rect().center();
    // Qt toggles these boxes only on the indicator or the label text. In a box 200 wide and 20
    // high the centre (100, 10) may be empty space, while (6, 10) hits the indicator.
    if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
        at = QPoint(6, button->height() / 2);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
}

// The time limit is tested only after a full pass, so it doesn't cut short waitUntilIdle() on the
// scripted port. On the system's port a running command is polled every 2 ms instead, which keeps
// the window's events flowing.
bool FormHarness::waitIdle(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (!form->busy() || !systemPort_) {
            // On the scripted port a command takes no real time: wait for the session's
            // thread, then show what it reported.
            form->session().waitUntilIdle();
        }
        form->showSessionReports();
        QCoreApplication::processEvents();
        // Asked again after the reports and events, because these can change the state. The
        // archive and book work is finished only on this path, not when the wait times out.
        if (!form->busy()) {
            form->finishArchive();
            form->finishBookScan();
            return true;
        }
        if (t.elapsed() > timeoutMs) return false;
        if (systemPort_) QThread::msleep(2);
    }
}

std::string boxes(const TForm1& f) {
    std::string s;
    for (const QCheckBox* c : {f.CheckBox1, f.CheckBox2, f.CheckBox3, f.CheckBox4, f.CheckBox5,
                               f.CheckBox6, f.CheckBox7, f.CheckBox8})
        s += c->isEnabled() ? (c->isChecked() ? '+' : '-') : (c->isChecked() ? '#' : '.');
    return s;
}

// Reads the pixels already on the screen, whereas QWidget::grab() would paint the widget afresh
// and so hide a missing repaint. The fixed format lets images be compared pixel by pixel.
QImage onScreen(QWidget* w) {
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    return w->window()
        ->screen()
        ->grabWindow(w->window()->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Both semaphores start at 0: held counts reads that have arrived, go counts permits to continue.
// The flags are atomic because the session's and the window's threads both use them.
struct ReadHold::State {
    std::function<bool(const ScriptedPort&)> when;
    std::function<void(ScriptedPort&)> before; // the hook the port had
    QSemaphore held;
    QSemaphore go;
    std::atomic<bool> stopped{false};
    std::atomic<bool> onWindowThread{false};
};

// onRead is exchanged without a lock, so construct this while the session is not reading. The
// earlier hook still runs first on each read, even after stop().
ReadHold::ReadHold(ScriptedPort& port, std::function<bool(const ScriptedPort&)> when)
    : state_(std::make_shared<State>()) {
    state_->when = std::move(when);
    state_->before = std::move(port.onRead);
    // The hook keeps the state alive: the port may outlive this object.
    port.onRead = [s = state_](ScriptedPort& p) {
        if (s->before) s->before(p);
        if (s->stopped || !s->when(p)) return;
        // A read on the window's own thread is never held: nothing would let it go.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            // Set before held is released, so that a waitHeld() woken by it sees the flag. It is
            // never reset: from then on waitHeld() returns false.
            s->onWindowThread = true;
            s->held.release();
            return;
        }
        s->held.release();
        s->go.acquire();
    };
}

ReadHold::~ReadHold() {
    stop();
}

bool ReadHold::waitHeld(int timeoutMs) {
    return state_->held.tryAcquire(1, timeoutMs) && !state_->onWindowThread;
}

// Permits add up: a release() with no read held lets the next matching read pass without stopping.
void ReadHold::release() {
    state_->go.release();
}

void ReadHold::stop() {
    // The exchange makes a second call do nothing, so the destructor adds no extra permit after an
    // explicit stop().
    if (state_->stopped.exchange(true)) return;
    // One held read at most; a read between the test of stopped and the wait finds this too.
    state_->go.release();
}
