#pragma once
#include "link/ComPort.h"

#include <QDialog>

class QComboBox;

// The modal "Setup" dialog of the serial port. It edits a copy of the settings.
class TComSetupFrm : public QDialog {
    Q_OBJECT
  public:
    TComSetupFrm(const ComSettings& settings, QWidget* parent = nullptr);
    ComSettings result() const;

    QComboBox* portCombo;
    QComboBox* baudCombo;
    QComboBox* dataBitsCombo;
    QComboBox* stopBitsCombo;
    QComboBox* parityCombo;
    QComboBox* flowCombo;

  private:
    ComSettings initial_;
};

// Runs the dialog on the settings; true on "OK".
bool runSetupDialog(QWidget* parent, ComSettings& settings);
