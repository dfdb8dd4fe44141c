#pragma once
#include <QLabel>
#include <QWidget>

// The status bar with its two panels; each panel is a label, so assistive tools read its text.
class StatusBar : public QWidget {
    Q_OBJECT
  public:
    explicit StatusBar(QWidget* parent = nullptr);
    QLabel* panels[2];
    QString text(int panel) const { return panels[panel]->text(); }
    void setText(int panel, const QString& text);
};
