#pragma once
// Helpers of the logger-link tests: the window on a scripted port that also
// counts the bytes of each write, or on the system's serial port (for a
// pseudo-terminal of the virtual logger), with every box answered and recorded,
// and the status texts recorded as they were painted, that is as the user saw them.

#include "app/Form1.h"
#include "support/ScriptedPort.h"

#include <QCheckBox>
#include <QObject>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;

// A scripted port that also keeps the size of every write call.
class CountingPort : public ScriptedPort {
  public:
    std::vector<int> WriteSizes;
    int write(const uint8_t* data, int count, int timeoutMs) override {
        WriteSizes.push_back(count);
        return ScriptedPort::write(data, count, timeoutMs);
    }
};

// The text of a label each time it was painted.
class PaintedTexts : public QObject {
  public:
    explicit PaintedTexts(QLabel* label);
    QStringList Texts;
    bool Saw(const QString& text) const { return Texts.contains(text); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLabel* Label;
};

struct LinkHarness {
    // The window on a scripted port.
    LinkHarness();
    // The window on the system's serial port, with a settings file naming device.
    LinkHarness(const QString& device, int baud);
    ~LinkHarness();

    QTemporaryDir Dir;
    QString OldCwd;
    CountingPort* Port = nullptr; // owned by the window; null on the system's port
    std::unique_ptr<TForm1> Form;
    std::unique_ptr<PaintedTexts> Status0, Status1;

    QStringList Errors;   // texts of the standard error box
    QStringList Messages; // texts of message boxes
    // Runs while a message box is "open", before it is recorded as closed.
    std::function<void(const QString&)> WhileMessageOpen;

    QString Panel(int i) const { return Form->StatusBar1->Text(i); }
    // A left click in the middle of a button, or on the indicator of a check or radio box.
    static void Click(QAbstractButton* button);

  private:
    void Build(std::unique_ptr<SerialDevice> device, const QByteArray& ini);
};

// The boxes RC1..RC4, Höhe, Speed, AD2, Telemetrie: "+" checked, "-" unchecked,
// "#" checked and disabled, "." unchecked and disabled.
std::string Boxes(const TForm1& f);
