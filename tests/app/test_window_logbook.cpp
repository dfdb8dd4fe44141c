// The flight book from the main window: the button and Ctrl+B open it, a download shows in it at
// once, and a flight chosen in it opens in the main window, never while a command runs. The book
// follows an archive folder removed and made again.
#include "WindowSteps.h"

#include "app/analysis/AnalysisWindow.h"
#include "app/analysis/MotorPanel.h"
#include "app/book/LogbookWindow.h"
#include "app/common/ChannelUnits.h"
#include "flightdata/FlightFile.h"
#include "support/FlightBuilder.h"
#include "support/SystemNames.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <gtest/gtest.h>

using namespace windowtest;
using flighttest::blocks;
using flighttest::header;

namespace {
LogbookWindow& openBook(FormHarness& h, bool byKey) {
    if (byKey) {
        // Ctrl+B belongs to the main window.
        h.form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(h.form.get()));
        QTest::keyClick(h.form.get(), Qt::Key_B, Qt::ControlModifier);
    } else {
        h.click(h.form->logbookButton);
    }
    LogbookWindow* book = h.form->logbookWindow();
    EXPECT_TRUE(book && book->isVisible());
    return *book;
}

// The table's column of this title; -1 when none.
int columnOf(const LogbookWindow& book, const char* title) {
    const QAbstractItemModel* m = book.table->model();
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString().startsWith(QString::fromUtf8(title)))
            return c;
    return -1;
}

// The row whose cell in this column reads text; -1 when none does.
int rowWith(const LogbookWindow& book, const char* title, const QString& text) {
    const QAbstractItemModel* m = book.table->model();
    const int c = columnOf(book, title);
    for (int r = 0; c >= 0 && r < m->rowCount(); ++r)
        if (m->index(r, c).data().toString() == text) return r;
    return -1;
}
} // namespace

TEST(WindowLogbook, OpensFromTheToolbarAndByKeyAndShowsADownloadAtOnce) {
    for (bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Ctrl+B" : "button");
        FormHarness h;
        LogbookWindow& book = openBook(h, byKey);
        EXPECT_EQ(book.table->model()->rowCount(), 0);
        download(h, header(0xFF, 12, 9 * 100) + blocks(100, 0xFF));
        EXPECT_TRUE(shows([&] { return book.table->model()->rowCount() == 1; }));
        EXPECT_EQ(book.shownIds().size(), 1);
        // A second press brings the same window back.
        book.hide();
        EXPECT_EQ(&openBook(h, false), &book);
    }
}

TEST(WindowLogbook, AFlightChosenInTheBookOpensInTheMainWindow) {
    FormHarness h;
    TForm1& f = *h.form;
    download(h, header(0xFF, 12, 9 * 100) + blocks(100, 0xFF));
    h.click(f.ResetButton1);
    download(h, header(0xFF, 12, 9 * 120) + blocks(120, 0xFF));
    ASSERT_EQ(FormHarness::archived().size(), 2);
    LogbookWindow& book = openBook(h, true);
    ASSERT_TRUE(shows([&] { return book.table->model()->rowCount() == 2; }));

    // The older flight, chosen with Enter in the table.
    QString older;
    for (const QString& name : FormHarness::archived())
        if (FormHarness::archivePath(name) != f.archiveLabel->toolTip())
            older = FormHarness::archivePath(name);
    ASSERT_FALSE(older.isEmpty());
    const int row = rowWith(book, "Blöcke", QStringLiteral("100"));
    ASSERT_GE(row, 0);
    book.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&book));
    book.table->setFocus();
    book.table->setCurrentIndex(book.table->model()->index(row, 0));
    QTest::keyClick(book.table, Qt::Key_Return);
    EXPECT_EQ(h.panel(1),
              QStringLiteral("%1 geöffnet - 100 Datenblöcke").arg(QFileInfo(older).fileName()));
    EXPECT_EQ(h.boxes.keepQuestions, 0); // the flight shown was archived
    EXPECT_TRUE(h.boxes.messages.isEmpty());
}

TEST(WindowLogbook, NoFlightOpensFromTheBookWhileACommandRuns) {
    FormHarness h;
    TForm1& f = *h.form;
    download(h, header(0xFF, 12, 9 * 100) + blocks(100, 0xFF));
    const QString first = f.archiveLabel->toolTip();
    ASSERT_FALSE(first.isEmpty());
    h.click(f.ResetButton1);
    LogbookWindow& book = openBook(h, false);
    ASSERT_TRUE(shows([&] { return book.table->model()->rowCount() == 1; }));

    const Bytes stream = header(0xFF, 12, 9 * 50) + blocks(50, 0xFF);
    {
        ReadHold hold(*h.port, withBytesLeft(25 * 9));
        startDownload(h, stream);
        ASSERT_TRUE(hold.waitHeld());
        ASSERT_TRUE(f.busy());
        // The book's button still works during the download.
        book.hide();
        h.form->logbookButton->click();
        EXPECT_TRUE(book.isVisible());
        book.table->setCurrentIndex(book.table->model()->index(0, 0));
        book.openCurrent();
        ASSERT_EQ(h.boxes.messages.size(), 1);
        EXPECT_EQ(h.boxes.messages[0],
                  QStringLiteral("Der Flug kann erst geöffnet werden, wenn der Logger fertig "
                                 "ist: bitte warten oder das Lesen abbrechen."));
        hold.stop();
    }
    ASSERT_TRUE(h.waitIdle());
    // The download went on to its end and is the flight shown.
    EXPECT_TRUE(h.panel(1).startsWith(QStringLiteral("49 Datenblöcke gelesen")));
    EXPECT_NE(f.archiveLabel->toolTip(), first);
    EXPECT_TRUE(shows([&] { return book.table->model()->rowCount() == 2; }));
}

// The archive folder removed under the open book: an edit says the flight is gone and makes the
// folder again; the next download, which makes it when the edit did not, is the book's only
// flight, and the window says why the others went.
TEST(WindowLogbook, AnArchiveFolderRemovedIsFollowedToTheBookOfTheNextDownload) {
    if (OnWindows)
        GTEST_SKIP() << "Windows deletes no folder with an open file in it, and the book is open";
    for (const bool editFirst : {false, true}) {
        SCOPED_TRACE(editFirst ? "an edit first" : "the download at once");
        FormHarness h;
        TForm1& f = *h.form;
        download(h, header(0xFF, 12, 9 * 100) + blocks(100, 0xFF));
        LogbookWindow& book = openBook(h, false);
        ASSERT_TRUE(shows([&] { return book.table->model()->rowCount() == 1; }));
        const QStringList before = book.shownIds();
        const QString folder = QDir::toNativeSeparators(archiveFolder());
        ASSERT_TRUE(QDir(archiveFolder()).removeRecursively());
        if (editFirst) {
            QAbstractItemModel* m = book.table->model();
            EXPECT_FALSE(m->setData(m->index(0, columnOf(book, "Notiz")), QStringLiteral("Neu")));
            ASSERT_EQ(h.boxes.errors.size(), 1);
            EXPECT_TRUE(h.boxes.errors[0].contains(
                QStringLiteral("Der Flug ist nicht mehr da: Der Ordner der Flüge %1 wurde "
                               "gelöscht oder verschoben und ist neu angelegt")
                    .arg(folder)))
                << h.boxes.errors[0].toStdString();
            EXPECT_TRUE(QFileInfo(archiveFolder()).isDir());
            EXPECT_TRUE(shows([&] { return book.table->model()->rowCount() == 0; }));
        }
        // The flight's file went with the folder: it is kept nowhere now, and asked about.
        h.boxes.keepAnswer = WindowDialogs::KeepFlight::Discard;
        h.click(f.ResetButton1);
        EXPECT_EQ(h.boxes.keepQuestions, 1);
        download(h, header(0xFF, 12, 9 * 120) + blocks(120, 0xFF));
        ASSERT_EQ(FormHarness::archived().size(), 1);
        EXPECT_TRUE(shows([&] {
            return book.table->model()->rowCount() == 1 &&
                   rowWith(book, "Blöcke", QStringLiteral("120")) == 0;
        }));
        EXPECT_NE(book.shownIds(), before);
        EXPECT_TRUE(book.notice->text().startsWith(
            QStringLiteral("Der Ordner der Flüge %1 wurde gelöscht oder verschoben").arg(folder)))
            << book.notice->text().toStdString();
        for (const QString& said : h.boxes.errors + h.boxes.messages)
            EXPECT_FALSE(said.contains(QStringLiteral("schreibgeschützt"))) << said.toStdString();
        EXPECT_EQ(h.boxes.errors.size(), editFirst ? 1 : 0);
    }
}

// Motor settings changed in the analysis window reach the open book at once: the start
// heights there are worked out with them, for a flight without a model (the user's default)
// and for one with a model (the model's settings).
TEST(WindowLogbook, MotorSettingsChangedInTheAnalysisShowInTheBookAtOnce) {
    // Höhe, RC1 and RC2: on the ground, the motor (RC2) on from block 10 to 50 climbing, a
    // glide after.
    const Bytes flight = flighttest::MotorGlider{
        .flags = 0x33,
        .blocks = 200,
        .motorRuns = {{10, 50}},
        .startAltitude = 200,
        .climbs = {{11, 51, 5}},
        .glideFrom = 51,
        .rc = {100, 0, 0, 0}}.stream();
    FormHarness h;
    download(h, flight);
    LogbookWindow& book = openBook(h, false);
    ASSERT_TRUE(shows([&] { return book.table->model()->rowCount() == 1; }));
    const auto cell = [&](const char* title) {
        return book.table->model()->index(0, columnOf(book, title)).data().toString();
    };
    EXPECT_EQ(cell("Motorläufe"), QStringLiteral("–"));

    h.click(h.form->analysisButton);
    AnalysisWindow* analysis = h.form->analysisWindow();
    ASSERT_TRUE(analysis);
    const auto chooseChannel = [&](const char* name) {
        QComboBox* c = analysis->motorPanel->channel;
        c->setCurrentIndex(c->findText(QString::fromLatin1(name)));
        emit c->activated(c->currentIndex());
    };
    chooseChannel("RC2");
    EXPECT_TRUE(shows([&] { return cell("Motorläufe") == QStringLiteral("1"); }))
        << cell("Motorläufe").toStdString();
    const QString heightWithDefault = cell("Starthöhe");
    EXPECT_NE(heightWithDefault, QStringLiteral("–"));

    // With a model, its own settings: a threshold above every value of RC2 leaves no run.
    QAbstractItemModel* m = book.table->model();
    ASSERT_TRUE(m->setData(m->index(0, columnOf(book, "Modell")), QStringLiteral("Pike")));
    analysis->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(analysis));
    chooseChannel("RC2");
    analysis->motorPanel->threshold->setValue(250);
    EXPECT_TRUE(shows([&] { return cell("Motorläufe") == QStringLiteral("0"); }))
        << cell("Motorläufe").toStdString();
    EXPECT_EQ(cell("Starthöhe"), QStringLiteral("–"));
    // The default chosen here is the user's: the tests after this one start without it.
    userSettings()->clear();
}
