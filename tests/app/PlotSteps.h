#pragma once
// The mouse on a chart as a user moves it (events sent to the widget at its own coordinates), and
// keys as the user types them.

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

inline void mouseOn(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button,
                    Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

// A press, a move half-way, a move to the end and the release there.
inline void dragOn(QWidget* w, QPointF from, QPointF to,
                   Qt::KeyboardModifiers mods = Qt::NoModifier) {
    mouseOn(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, mods);
    mouseOn(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, mods);
    mouseOn(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, mods);
    mouseOn(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, mods);
}

// A key to whatever has the focus, times over.
inline void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, int times = 1) {
    for (int i = 0; i < times; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QTest::keyClick(focus, key, mods);
    }
}
