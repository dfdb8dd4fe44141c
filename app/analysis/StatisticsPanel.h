#pragma once
// The statistics beside the chart: where the range lies and how long it is, each channel's
// minimum, maximum and mean in it, and the altitude's gain and rates. Compared, a column per
// flight drawn with its figures in the span of the common time axis.

#include <QWidget>

class AnalysisDocument;
class QLabel;
class QTableWidget;

class StatisticsPanel : public QWidget {
    Q_OBJECT
  public:
    // doc is not owned and must outlive the panel.
    StatisticsPanel(AnalysisDocument* doc, QWidget* parent = nullptr);

    QLabel* rangeLabel;
    QTableWidget* table;
    QLabel* altitudeLabel;

  private:
    void showStatistics();
    void showCompared();

    AnalysisDocument* doc_;
};
