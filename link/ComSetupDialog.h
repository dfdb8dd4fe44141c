#pragma once
#include "link/ComPort.h"

#include <QDialog>

class QComboBox;

// The modal "Setup" dialog of the serial port. It edits a copy of the settings.
class TComSetupFrm : public QDialog {
    Q_OBJECT
  public:
    TComSetupFrm(const ComSettings& settings, QWidget* parent = nullptr);
    ComSettings Result() const;

    QComboBox* PortCombo;
    QComboBox* BaudCombo;
    QComboBox* DataBitsCombo;
    QComboBox* StopBitsCombo;
    QComboBox* ParityCombo;
    QComboBox* FlowCombo;

  private:
    ComSettings Initial;
};

// Runs the setup dialog on the settings; true on "OK". Tests may replace it.
using SetupDialogFn = std::function<bool(QWidget*, ComSettings&)>;
SetupDialogFn& SetupDialogRunner();
void ResetSetupDialogRunner();
