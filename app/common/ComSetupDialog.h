#pragma once
#include "link/ComPort.h"
#include "link/PortList.h"

#include <QDialog>
#include <QTimer>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The wire trace: what goes over the line, written to a file for a user to send in. Kept in
// the user's settings of the program, not in loggerc.ini; off unless the user turns it on.
struct TraceSetting {
    bool on = false;
    QString file;
    bool operator==(const TraceSetting&) const = default;
};
TraceSetting loadTraceSetting();
// Throws a Failure when the settings cannot be written.
void storeTraceSetting(const TraceSetting& trace);

// What the dialog is opened for.
struct SetupContext {
    bool firstStart = false; // no settings yet: the dialog says what it is for
    QString settingsFile;    // where OK stores the settings
};

// The modal setup dialog of the serial port. It edits a copy of the settings. The list of ports
// names each adapter and follows adapters plugged in or pulled while the dialog is open.
class TComSetupFrm : public QDialog {
    Q_OBJECT
  public:
    using PortLister = std::function<std::vector<PortEntry>()>;
    TComSetupFrm(const ComSettings& settings, const SetupContext& context = {},
                 QWidget* parent = nullptr, PortLister listPorts = {});
    ComSettings result() const;

    QLabel* intro;
    QComboBox* portCombo;
    QPushButton* refreshButton;
    QLabel* note;
    QComboBox* baudCombo;
    QComboBox* dataBitsCombo;
    QComboBox* stopBitsCombo;
    QComboBox* parityCombo;
    QComboBox* flowCombo;
    QCheckBox* traceBox;
    QLineEdit* traceFile;
    QPushButton* traceChoose;

    // The trace as the dialog shows and returns it.
    void setTrace(const TraceSetting& trace);
    TraceSetting traceResult() const;

    // Reads the list of ports again (the dialog does it every second by itself).
    void refreshPorts();

    // OK with a port name that names no port says so and keeps the dialog open.
    void accept() override;

  private:
    void fillPorts(const QString& keep);
    // The name of the port chosen from the list, or what was typed.
    QString chosenPort() const;
    ComSettings initial_;
    PortLister listPorts_;
    std::vector<PortEntry> ports_;
    QTimer refreshTimer_;
};

// Runs the dialog on the settings and the trace; true on "OK".
bool runSetupDialog(QWidget* parent, ComSettings& settings, TraceSetting& trace,
                    const SetupContext& context = {});
