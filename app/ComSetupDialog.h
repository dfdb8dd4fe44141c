#pragma once
#include "link/ComPort.h"
#include "link/PortList.h"

#include <QDialog>
#include <QTimer>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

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

// Runs the dialog on the settings; true on "OK".
bool runSetupDialog(QWidget* parent, ComSettings& settings, const SetupContext& context = {});
