#include "app/StatusBar.h"

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StatusBar1"));
    const char* names[2] = {"StatusPanel0", "StatusPanel1"};
    for (int i = 0; i < 2; ++i) {
        Panels[i] = new QLabel(this);
        Panels[i]->setObjectName(QString::fromLatin1(names[i]));
        Panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        Panels[i]->setTextFormat(Qt::PlainText);
        Panels[i]->setIndent(2);
    }
}

void TStatusBar::SetText(int panel, const QString& text) {
    Panels[panel]->setText(text);
    Panels[panel]->setAccessibleName(text);
}

void TStatusBar::RepaintNow() {
    if (isVisible())
        repaint();
}
