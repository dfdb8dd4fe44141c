// The analysis window and the flight book open on the screen, their title bars in reach: centred
// over the small main window they would reach past the screen's top and left edges.
#include "support/FormHarness.h"

#include "app/analysis/AnalysisWindow.h"
#include "app/book/LogbookWindow.h"
#include "app/main/Form1.h"

#include <QScreen>
#include <QToolButton>
#include <gtest/gtest.h>

TEST(WindowPlacement, ChildWindowsOpenInsideTheScreen) {
    FormHarness h;
    TForm1& f = *h.form;
    const QRect screen = f.screen()->availableGeometry();
    h.click(f.analysisButton);
    h.click(f.logbookButton);
    for (QWidget* w :
         {static_cast<QWidget*>(f.analysisWindow()), static_cast<QWidget*>(f.logbookWindow())}) {
        ASSERT_NE(w, nullptr);
        SCOPED_TRACE(w->windowTitle().toStdString());
        const QRect g = w->geometry();
        EXPECT_GE(g.left(), screen.left()) << g.left();
        EXPECT_GE(g.top(), screen.top()) << g.top();
        // Where it fits, it stays whole on the screen.
        if (g.width() <= screen.width() && g.height() <= screen.height()) {
            EXPECT_LE(g.right(), screen.right());
            EXPECT_LE(g.bottom(), screen.bottom());
        }
    }
}
