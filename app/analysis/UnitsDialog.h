#pragma once
// The dialog of the channels' units: per channel a scale, an offset and a unit text. It checks
// what was typed before it closes, so the window only ever gets units it can use.

#include "flightdata/FlightAnalysis.h"

#include <QDialog>
#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

class UnitsDialog : public QDialog {
    Q_OBJECT
  public:
    explicit UnitsDialog(const ChannelUnits& units, QWidget* parent = nullptr);

    // The fields, one row per channel in the order of AllChannels.
    std::array<QLineEdit*, ChannelCount> scaleEdits{};
    std::array<QLineEdit*, ChannelCount> offsetEdits{};
    std::array<QLineEdit*, ChannelCount> unitEdits{};
    QLabel* errorLabel;
    QPushButton* okButton;
    QPushButton* rawButton;

    // The units given; valid once the dialog was accepted.
    const ChannelUnits& units() const { return units_; }
    // Closes only when every row can be used; else says why and keeps the dialog open.
    void accept() override;

  private:
    void showError(const QString& text, QLineEdit* field);
    void setFields(const ChannelUnits& units);
    ChannelUnits units_;
};
