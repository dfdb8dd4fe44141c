// The book window follows what others write into the book: the command line, or a second
// program, while it is open.
#include "BookWindowFixture.h"
#include "app/common/FlightLibrary.h"
#include "flightdata/CsvFormat.h"
#include "support/FileContents.h"
#include "support/FlightStreams.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QTableView>
#include <QTest>

namespace {
// Checks that an open book window picks up a note written through a separate Logbook, with no
// reload() call from the test. SetUp() puts one flight into the book and then opens the window on
// the same folder; the test edits that flight by its id and polls note() until the table shows the
// new text.
class BookFromOutside : public BookWindowFixture {
  protected:
    QString id;

    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(folder));
        const Recording r = flighttest::climbAndSink();
        const QString path = QDir(folder).filePath(QStringLiteral("2026-07-12 10-00-00.csv"));
        ASSERT_TRUE(writeFlightFile(path, r));
        Logbook book;
        ASSERT_TRUE(book.open(folder).usable());
        id = book.enterDownload(path, r, QDateTime::currentDateTime()).id;
        // Built last, so the flight is already entered when the window first reads the book.
        window = std::make_unique<LogbookWindow>(folder, &answers);
    }

    QString note() const {
        const QAbstractItemModel* m = window->table->model();
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Notiz"))
                return m->index(0, c).data().toString();
        // Differs from both the empty and the edited note, so a missing column fails either check.
        return QStringLiteral("(keine Spalte Notiz)");
    }
};
} // namespace

TEST_F(BookFromOutside, AnEditOfAnotherProgramShowsInTheOpenWindow) {
    // Checked first because note() would also be empty for a table without rows.
    ASSERT_EQ(window->table->model()->rowCount(), 1);
    EXPECT_EQ(note(), QString());
    {
        // Another program's connection, as `logbook edit` has it.
        Logbook other;
        ASSERT_TRUE(other.open(folder).usable());
        other.edit(id, FlightEdit{{}, {}, QStringLiteral("Von außen")});
    }
    // Waiting runs the event loop, which the window needs to update; it ends early once the note
    // matches.
    EXPECT_TRUE(QTest::qWaitFor([&] { return note() == QStringLiteral("Von außen"); }, 10000))
        << note().toStdString();
}
