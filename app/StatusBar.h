#pragma once
#include <QLabel>
#include <QWidget>

// The status bar with its two panels; each panel is a label, so assistive tools read its text.
class TStatusBar : public QWidget {
    Q_OBJECT
  public:
    explicit TStatusBar(QWidget* parent = nullptr);
    QLabel* Panels[2];
    QString Text(int panel) const { return Panels[panel]->text(); }
    void SetText(int panel, const QString& text);
    // Shows the panels now, while the user-interface thread stays busy.
    void RepaintNow();

  private:
    bool Changed[2] = {false, false}; // text set since the last RepaintNow
};
