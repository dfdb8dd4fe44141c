#pragma once
// The comparison section of the analysis window, shown while flights are compared: where time 0
// lies, and the legend of the flights with each one's line style, time, model and file, and
// why one is not drawn. Each flight is shown or hidden with its check box (or Space) and taken
// out with the button (or Entf); the first, the main window's, stays.

#include <QGroupBox>

class AnalysisDocument;
class QPushButton;
class QRadioButton;
class QTableWidget;

class ComparisonPanel : public QGroupBox {
    Q_OBJECT
  public:
    // doc is not owned and must outlive the panel.
    ComparisonPanel(AnalysisDocument* doc, QWidget* parent = nullptr);

    // Removes flight i (from 1) and makes the row after it current.
    void removeFlight(int i);

    QRadioButton* alignStart;
    QRadioButton* alignMotorStop;
    QTableWidget* legend; // a row per flight: shown (checked), time, model, file, note
    QPushButton* removeButton;

  private:
    void showFlights();

    AnalysisDocument* doc_;
};
