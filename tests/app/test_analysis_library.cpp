// The analysis window and the book window on one flight library, from the main window: what is
// changed in one shows in the other at once, without the other being brought to the front.
#include "WindowSteps.h"

#include "app/analysis/AnalysisWindow.h"
#include "app/analysis/MotorPanel.h"
#include "app/book/LogbookWindow.h"
#include "app/common/ChannelUnits.h"
#include "app/common/MotorSettings.h"
#include "support/FlightBuilder.h"

#include <QComboBox>
#include <QLabel>
#include <QSettings>
#include <QTableView>
#include <gtest/gtest.h>

using namespace windowtest;
using flighttest::header;

namespace {
// Höhe and RC2: the motor (RC2) on from block 10 to 50 while the flight climbs, then a glide.
Bytes motorFlight() {
    return flighttest::MotorGlider{.blocks = 200,
                                   .motorRuns = {{10, 50}},
                                   .startAltitude = 200,
                                   .climbs = {{11, 51, 5}},
                                   .glideFrom = 51}
        .stream();
}

struct BothWindows {
    FormHarness h;
    LogbookWindow* book = nullptr;
    AnalysisWindow* analysis = nullptr;

    BothWindows() {
        // The user's settings as on a first start: no units, no default but the one given here.
        userSettings()->clear();
        storeLaunchDefault({Channel::Rc2, {}, {}});
        download(h, motorFlight());
        h.click(h.form->logbookButton);
        book = h.form->logbookWindow();
        h.click(h.form->analysisButton);
        analysis = h.form->analysisWindow();
    }
    ~BothWindows() { userSettings()->clear(); }

    QString header(int column) const {
        return book->table->model()->headerData(column, Qt::Horizontal).toString();
    }
    int columnOf(const QString& title) const {
        for (int c = 0; c < book->table->model()->columnCount(); ++c)
            if (header(c).startsWith(title)) return c;
        return -1;
    }
};
} // namespace

TEST(AnalysisAndBook, AModelGivenInTheBookBringsItsSettingsToTheOpenAnalysis) {
    BothWindows w;
    ASSERT_TRUE(w.book && w.analysis);
    ASSERT_TRUE(shows([&] { return w.book->table->model()->rowCount() == 1; }));
    EXPECT_EQ(w.analysis->launch().runs.size(), 1u);
    // Pike's threshold lies above every value of RC2.
    w.h.form->library().storeModelSettings(QStringLiteral("Pike"), {{}, 250, {}});

    QAbstractItemModel* m = w.book->table->model();
    ASSERT_TRUE(
        m->setData(m->index(0, w.columnOf(QStringLiteral("Modell"))), QStringLiteral("Pike")));
    // The analysis window is not brought to the front: it follows the library.
    EXPECT_TRUE(shows([&] {
        return w.analysis->motorPanel->thresholdSource->text() ==
               QStringLiteral("Vorgabe des Modells Pike");
    })) << w.analysis->motorPanel->thresholdSource->text().toStdString();
    EXPECT_TRUE(w.analysis->launch().runs.empty());
    EXPECT_EQ(w.analysis->document()->model(), QStringLiteral("Pike"));
}

TEST(AnalysisAndBook, UnitsGivenInTheAnalysisShowInTheOpenBook) {
    BothWindows w;
    ASSERT_TRUE(shows([&] { return w.book->table->model()->rowCount() == 1; }));
    const int gained = w.columnOf(QStringLiteral("Höhengewinn"));
    ASSERT_GE(gained, 0);
    EXPECT_EQ(w.header(gained), QStringLiteral("Höhengewinn"));
    w.analysis->applyUnits(flighttest::altitudeInMetres());
    EXPECT_TRUE(shows([&] { return w.header(gained) == QStringLiteral("Höhengewinn [m]"); }))
        << w.header(gained).toStdString();
}
