#pragma once
// The Motor section of the analysis window: the receiver channel that runs the motor, its
// threshold and direction, and the motor runs read with them, in a table. It shows the main
// flight's launch of the document and changes the settings through it, which keeps them with
// the flight's model or as the user's default.

#include <QGroupBox>

class AnalysisDocument;
class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QTableWidget;

class MotorPanel : public QGroupBox {
    Q_OBJECT
  public:
    // doc is not owned and must outlive the panel.
    MotorPanel(AnalysisDocument* doc, QWidget* parent = nullptr);

    QComboBox* channel; // "kein", then the RC channels the flight recorded
    QSpinBox* threshold;
    QLabel* thresholdSource; // where the threshold comes from
    QCheckBox* inverted;
    QTableWidget* runsTable;
    QLabel* pointsHint;

  private:
    void showLaunch();
    void showControls();
    void showRuns();
    QString thresholdSourceText() const;

    AnalysisDocument* doc_;
};
