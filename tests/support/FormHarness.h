#pragma once
// The main window in a temporary working folder, on a scripted port (or on the system's serial
// port for a pseudo-terminal of the virtual logger), with every modal box answered and recorded
// instead of shown. The session runs on its own thread as in the program; click() waits until
// the command a click started has ended and the window shows all it was told.

#include "app/main/Form1.h"
#include "support/FakeDialogs.h"
#include "support/SessionHarness.h"

#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAbstractButton;
class QLabel;

// The text of a label each time it was painted.
class PaintedTexts : public QObject {
  public:
    explicit PaintedTexts(QLabel* label);
    QStringList texts;
    bool saw(const QString& text) const { return texts.contains(text); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLabel* label_;
};

struct FormHarness {
    static constexpr const char* DefaultIni = "[ComPort1]\nPort=COM1\nBaudRate=9600\n";

    // ini: the settings file to put in the working folder; nullptr for none. Without create,
    // the test sets its answers first and then calls create().
    explicit FormHarness(const char* ini = DefaultIni, bool show = true, bool create = true);
    // The window on the system's serial port, with a settings file naming the device.
    FormHarness(const QString& device, int baud);
    ~FormHarness();

    QTemporaryDir dir;
    QString oldCwd;
    ScriptedPort* port = nullptr; // owned by the session; null on the system's port
    // Set when the session lets go of the scripted port: whether it was still open then.
    std::shared_ptr<std::optional<bool>> portOpenAtEnd;
    FakeDialogs boxes; // the window's boxes and dialogs
    std::unique_ptr<TForm1> form;

    QString path(const QString& name) const { return dir.filePath(name); }
    QString panel(int i) const { return form->StatusBar1->text(i); }
    // Builds the window now (called by the constructor unless deferred).
    void create(bool show = true);
    // A left click in the middle of a button, or on the indicator of a check or radio box,
    // then the wait for the command it started.
    void click(QAbstractButton* button);
    // The same click without the wait, for a command the test holds (see ReadHold).
    static void clickOnly(QAbstractButton* button);
    // Waits (in real time, at most timeoutMs) until no command runs and all is shown. Not while
    // a ReadHold holds the session: that wait would never end.
    bool waitIdle(int timeoutMs = 30000);
    // Writes the settings file.
    void writeIni(const QByteArray& ini);
    // The files in the flight archive, by name. The archive lies in the test run's data folder;
    // each harness starts with none, so a test sees only the flights of its own window.
    static QStringList archived();
    static QString archivePath(const QString& name);

  private:
    bool systemPort_ = false;
};

// The boxes RC1..RC4, Höhe, Speed, AD2, Telemetrie: "+" checked, "-" unchecked,
// "#" checked and disabled, "." unchecked and disabled.
std::string boxes(const TForm1& f);

// What the screen shows of a widget right now, read from the window's backing store.
QImage onScreen(QWidget* w);

// Holds the session's thread at the start of each read of the scripted port for which `when`
// is true, until the test lets it go, so the window can be looked at while a command waits on
// the line. Declare it after the harness: it lets go before the window ends the session.
class ReadHold {
  public:
    ReadHold(ScriptedPort& port, std::function<bool(const ScriptedPort&)> when);
    ~ReadHold();
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;
    // Waits until the session's thread is held in a read; false after timeoutMs, or when the
    // read came on the window's thread (which is never held).
    bool waitHeld(int timeoutMs = 10000);
    // Lets the held read go on; the next read that matches is held again.
    void release();
    // Holds no further read and lets a held one go.
    void stop();

  private:
    struct State;
    std::shared_ptr<State> state_;
};
