// The flight book's window, headless: a book in a folder of flight files, driven by keys, clicks
// and its dialogs, and read back from what the table and the totals show, the book behind them
// and the files it writes.
#include "BookWindowFixture.h"
#include "app/book/LogbookWindow.h"
#include "app/common/ChannelUnits.h"
#include "app/common/FlightLibrary.h"
#include "support/FakeDialogs.h"
#include "support/FileContents.h"
#include "support/FileSystemFaults.h"
#include "support/FlightStreams.h"
#include "support/SystemNames.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// An export file: the header's flags, rate code and count, then the altitudes given and
// constant other channels.
QByteArray flightFile(int flags, int rate, const std::vector<int>& altitudes) {
    QByteArray out = QByteArray::number(flags) + ';' + QByteArray::number(rate) + ';' +
                     QByteArray::number(qsizetype(altitudes.size())) + ";0;0;0;0;\r\n";
    for (int a : altitudes)
        out += QByteArray::number(a) + ";300;2000;100;110;120;130;\r\n";
    return out;
}

// n altitudes from start, climbing by gain in the first third, then back down.
std::vector<int> climb(int n, int start, int gain) {
    std::vector<int> h;
    for (int i = 0; i < n; ++i)
        h.push_back(i <= n / 3 ? start + gain * i / (n / 3) : start + gain - (i - n / 3) % 5);
    return h;
}

void setUnits(const ChannelUnits& u) {
    const std::unique_ptr<QSettings> s = userSettings();
    s->clear();
    storeChannelUnits(*s, u);
    s->sync();
}

// Four flights, named by their times of day in the tests:
//   10:00 12.07.  61 blocks of 1,0166 s, 60 counts gained, Uhu, Wasserkuppe, "Thermik gut"
//   14:30 12.07. 300 blocks of 0,4913 s, 20 gained, adler, Zell, "Ärger mit Servo"
//   09:15 01.08. 3542 blocks of 1,0166 s, 300 gained, Ölwanne, Öhringen, a note with ; and "
//   09:40 01.08. 1000 blocks of 0,1205 s, no altitude, no model, alpe, no note
class LogbookWindowTest : public BookWindowFixture {
  protected:
    void SetUp() override {
        setUnits(ChannelUnits{});
        fill();
    }
    void TearDown() override { setUnits(ChannelUnits{}); }

    // The folder with the four flights and their notes.
    void fill() {
        QDir().mkpath(folder);
        put("2026-07-12 10-00-00.csv", flightFile(255, 29, climb(61, 100, 60)));
        put("2026-07-12 14-30-00.csv", flightFile(255, 12, climb(300, 400, 20)));
        put("2026-08-01 09-15-00.csv", flightFile(255, 29, climb(3542, 200, 300)));
        put("2026-08-01 09-40-00.csv", flightFile(0xFD, 0, std::vector<int>(1000, 0)));
        Logbook book;
        ASSERT_TRUE(book.open(folder).usable());
        ASSERT_EQ(book.scan().added, 4);
        const struct {
            const char* file;
            const char* model;
            const char* place;
            const char* note;
        } notes[] = {
            {"2026-07-12 10-00-00.csv", "Uhu", "Wasserkuppe", "Thermik gut"},
            {"2026-07-12 14-30-00.csv", "adler", "Zell", "Ärger mit Servo"},
            {"2026-08-01 09-15-00.csv", "Ölwanne", "Öhringen", "Lang; \"ruhig\""},
            {"2026-08-01 09-40-00.csv", "", "alpe", ""},
        };
        for (const auto& n : notes)
            book.editAt(QString::fromUtf8(n.file),
                        {QString::fromUtf8(n.model), QString::fromUtf8(n.place),
                         QString::fromUtf8(n.note)});
    }

    QString put(const char* name, const QByteArray& bytes) const {
        const QString path = QDir(folder).filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return path;
    }
    void open(bool show = true) {
        window = std::make_unique<LogbookWindow>(folder, &answers);
        if (!show) return;
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    QTableView* table() const { return window->table; }
    int column(const char* title) const {
        const QAbstractItemModel* m = table()->model();
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString().startsWith(QString::fromUtf8(title)))
                return c;
        ADD_FAILURE() << "no column " << title;
        return 0;
    }
    QString cell(int row, int col, int role = Qt::DisplayRole) const {
        return table()->model()->index(row, col).data(role).toString();
    }
    QStringList rows() const {
        QStringList out;
        const QAbstractItemModel* m = table()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c)
                cells << cell(r, c);
            out << cells.join(u'|');
        }
        return out;
    }
    QStringList headers() const {
        QStringList out;
        const QAbstractItemModel* m = table()->model();
        for (int c = 0; c < m->columnCount(); ++c)
            out << m->headerData(c, Qt::Horizontal).toString();
        return out;
    }
    // The flights shown by their times of day.
    QStringList times() const {
        QStringList out;
        for (int r = 0; r < table()->model()->rowCount(); ++r)
            out << cell(r, 1).left(5);
        return out;
    }
    int rowAt(const char* time) const { return int(times().indexOf(QString::fromUtf8(time))); }
    static QStringList totals(const QTableWidget* t) {
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < t->columnCount(); ++c)
                cells << t->item(r, c)->text();
            out << cells.join(u'|');
        }
        return out;
    }
    // Makes a cell current, as a click on it does, with the table focused.
    void select(const char* time, int col) {
        const QModelIndex i = table()->model()->index(rowAt(time), col);
        ASSERT_TRUE(i.isValid()) << time;
        table()->setFocus();
        // Not through the view: a shortcut the test pressed before leaves its Ctrl down for it.
        table()->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
    }
    // What a key queued is done: an edit's commit, the library's writing of it, then what they
    // queue.
    void settle() {
        QCoreApplication::processEvents();
        if (window) window->library().finishWork();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Keys as the user types them, to whatever has the focus.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QTest::keyClick(focus, key, mods);
        settle();
    }
    // Each character to the widget that has the focus then: the first may open an editor.
    void type(const char* text) {
        for (const QChar ch : QString::fromUtf8(text)) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_TRUE(focus);
            if (ch.unicode() < 0x80)
                QTest::keyClick(focus, char(ch.unicode()));
            else // a key of a German keyboard: its code is the capital's
                QTest::sendKeyEvent(QTest::Click, focus, Qt::Key(ch.toUpper().unicode()),
                                    QString(ch), Qt::NoModifier);
            settle();
        }
    }
    // A second program's look into the book.
    FlightRow inBook(const char* file) const {
        Logbook other;
        EXPECT_TRUE(other.open(folder).usable());
        const std::optional<FlightRow> r = other.flightAt(QString::fromUtf8(file));
        EXPECT_TRUE(r.has_value()) << file;
        return r.value_or(FlightRow{});
    }
};

TEST_F(LogbookWindowTest, RowsNewestFirstInTheUsersUnits) {
    open(false);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Flugbuch – Wolkenbuch"));
    EXPECT_TRUE(window->windowFlags() & Qt::Window);
    // Counts without a unit; durations as m:ss and h:mm:ss; the interval in German decimals.
    EXPECT_EQ(headers(), QStringList({"Datum", "Uhrzeit", "Modell", "Ort", "Dauer", "Blöcke",
                                      "Abtastintervall [s]", "Höhengewinn", "Motorläufe",
                                      "Starthöhe", "Motorlaufzeit [s]", "Notiz"}));
    EXPECT_EQ(
        rows(),
        QStringList({
            "01.08.2026|09:40:00||alpe|2:00|1000|0,1205|–|–|–|–|",
            "01.08.2026|09:15:00|Ölwanne|Öhringen|1:00:00|3542|1,0166|300|–|–|–|Lang; \"ruhig\"",
            "12.07.2026|14:30:00|adler|Zell|2:27|300|0,4913|20|–|–|–|Ärger mit Servo",
            "12.07.2026|10:00:00|Uhu|Wasserkuppe|1:01|61|1,0166|60|–|–|–|Thermik gut",
        }));
    EXPECT_EQ(window->countLabel->text(), QStringLiteral("4 Flüge"));

    // Heights in the user's unit: the scale applies, the offset drops out of a difference. The
    // window reads the units again on reload().
    setUnits(flighttest::altitudeInMetres());
    window->reload();
    EXPECT_EQ(headers()[7], QStringLiteral("Höhengewinn [m]"));
    EXPECT_EQ(cell(1, 7), QStringLiteral("150,0"));
    EXPECT_EQ(cell(3, 7), QStringLiteral("30,0"));
    EXPECT_EQ(cell(0, 7), QStringLiteral("–"));
    EXPECT_EQ(window->modelTotals->horizontalHeaderItem(3)->text(),
              QStringLiteral("Größter Höhengewinn [m]"));
}

// The launch columns and the start heights of the totals follow the user's motor default: a
// climb under the motor on RC1 for 20 blocks, a zoom to block 24, then a glide.
TEST_F(LogbookWindowTest, LaunchColumnsAndStartHeightTotalsFollowTheMotorDefault) {
    QByteArray bytes = "255;29;60;0;0;0;0;\r\n";
    for (int i = 0; i < 60; ++i) {
        const int altitude = i <= 19 ? 100 + 10 * i : i <= 24 ? 290 + 5 * (i - 19) : 340 - i;
        bytes += QByteArray::number(altitude) + ";300;2000;" + (i < 20 ? "200" : "50") +
                 ";110;120;130;\r\n";
    }
    const QString launch = put("2026-08-02 11-00-00.csv", bytes);
    {
        Logbook book;
        ASSERT_TRUE(book.open(folder).usable());
        ASSERT_EQ(book.scan().added, 1);
        book.editAt(launch, {QStringLiteral("Falke")});
    }
    setUnits(flighttest::altitudeInMetres());
    userSettings()->setValue(QStringLiteral("motor/channel"), 1);
    open(false);

    // Stop at block 20 (20,3 s); the 10 s after it reach block 29, the zoom's top at 24 is
    // 215 counts over the start.
    const int row = rowAt("11:00");
    EXPECT_EQ(headers().mid(8, 3),
              QStringList({"Motorläufe", "Starthöhe [m]", "Motorlaufzeit [s]"}));
    EXPECT_EQ(rows()[row], QStringLiteral("02.08.2026|11:00:00|Falke||1:00|60|1,0166|107,5|1|107,5|"
                                          "20,3|"));
    // A channel that never moves: no run, so no start height.
    EXPECT_EQ(cell(rowAt("10:00"), column("Motorläufe")), QStringLiteral("0"));
    EXPECT_EQ(cell(rowAt("10:00"), column("Starthöhe")), QStringLiteral("–"));
    EXPECT_EQ(totals(window->modelTotals).filter(QStringLiteral("Falke")),
              QStringList({"Falke|1|1:00|107,5|107,5|107,5"}));
    EXPECT_EQ(window->modelTotals->horizontalHeaderItem(5)->text(),
              QStringLiteral("Mittlere Starthöhe [m]"));
    table()->sortByColumn(column("Starthöhe"), Qt::DescendingOrder);
    EXPECT_EQ(times().front(), QStringLiteral("11:00"));

    // Without a motor channel there are no launch figures, once the window reads again.
    userSettings()->remove(QStringLiteral("motor"));
    window->reload();
    EXPECT_EQ(cell(rowAt("11:00"), column("Motorläufe")), QStringLiteral("–"));
    EXPECT_EQ(totals(window->modelTotals).filter(QStringLiteral("Falke")),
              QStringList({"Falke|1|1:00|107,5|–|–"}));
}

TEST_F(LogbookWindowTest, EveryColumnSortsByItsValueFromAClickOnItsHeader) {
    open();
    QHeaderView* header = table()->horizontalHeader();
    const auto click = [&](int col) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(col) + 5, header->height() / 2));
    };
    // Numbers and dates start with the largest, texts with A; equal values keep the book's
    // order (newest first). Texts ignore the case and sort umlauts with their vowels.
    struct Case {
        const char* column;
        QStringList firstClick, secondClick;
    };
    const Case cases[] = {
        {"Uhrzeit", {"14:30", "10:00", "09:40", "09:15"}, {"09:15", "09:40", "10:00", "14:30"}},
        {"Datum", {"09:40", "09:15", "14:30", "10:00"}, {"10:00", "14:30", "09:15", "09:40"}},
        {"Modell", {"09:40", "14:30", "09:15", "10:00"}, {"10:00", "09:15", "14:30", "09:40"}},
        {"Ort", {"09:40", "09:15", "10:00", "14:30"}, {"14:30", "10:00", "09:15", "09:40"}},
        {"Dauer", {"09:15", "14:30", "09:40", "10:00"}, {"10:00", "09:40", "14:30", "09:15"}},
        {"Blöcke", {"09:15", "09:40", "14:30", "10:00"}, {"10:00", "14:30", "09:40", "09:15"}},
        {"Abtastintervall",
         {"09:15", "10:00", "14:30", "09:40"},
         {"09:40", "14:30", "09:15", "10:00"}},
        // 300 before 60 before 20 as numbers; none is the least.
        {"Höhengewinn", {"09:15", "10:00", "14:30", "09:40"}, {"09:40", "14:30", "10:00", "09:15"}},
        {"Notiz", {"09:40", "14:30", "09:15", "10:00"}, {"10:00", "09:15", "14:30", "09:40"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        click(column(c.column));
        EXPECT_EQ(times(), c.firstClick);
        click(column(c.column));
        EXPECT_EQ(times(), c.secondClick);
    }
}

TEST_F(LogbookWindowTest, FilterAndDateRangeSelectTheRowsAndTheTotalsFollow) {
    open();
    EXPECT_EQ(totals(window->modelTotals),
              QStringList({"(ohne Modell)|1|2:00|–|–|–", "adler|1|2:27|20|–|–",
                           "Ölwanne|1|1:00:00|300|–|–", "Uhu|1|1:01|60|–|–"}));
    EXPECT_EQ(totals(window->dayTotals),
              QStringList({"Sa., 01.08.2026|2|1:02:00|300|–|–", "So., 12.07.2026|2|3:28|60|–|–"}));

    // The text is found in model, place or note, whatever the case, at each key typed.
    window->findAction->trigger();
    ASSERT_EQ(QApplication::focusWidget(), window->filterEdit);
    type("ö");
    EXPECT_EQ(times(), QStringList({"09:15"}));
    type("HR");
    EXPECT_EQ(times(), QStringList({"09:15"}));
    EXPECT_EQ(totals(window->modelTotals), QStringList({"Ölwanne|1|1:00:00|300|–|–"}));
    EXPECT_EQ(totals(window->dayTotals), QStringList({"Sa., 01.08.2026|1|1:00:00|300|–|–"}));
    window->filterEdit->clear();
    type("servo");
    EXPECT_EQ(times(), QStringList({"14:30"}));
    type("x");
    EXPECT_EQ(times(), QStringList());
    EXPECT_EQ(window->countLabel->text(), QStringLiteral("Kein Flug gefunden"));
    EXPECT_EQ(window->modelTotals->rowCount(), 0);
    window->filterEdit->clear();
    EXPECT_EQ(times().size(), 4);

    // The dates start at the first and the last flight; a ticked box with a date bounds the
    // range, both days included.
    EXPECT_EQ(window->sinceEdit->date(), QDate(2026, 7, 12));
    EXPECT_EQ(window->untilEdit->date(), QDate(2026, 8, 1));
    window->untilCheck->setFocus();
    press(Qt::Key_Space);
    EXPECT_TRUE(window->untilCheck->isChecked());
    EXPECT_EQ(times().size(), 4);
    window->untilEdit->setDate(QDate(2026, 7, 31));
    EXPECT_EQ(times(), QStringList({"14:30", "10:00"}));
    EXPECT_EQ(totals(window->dayTotals), QStringList({"So., 12.07.2026|2|3:28|60|–|–"}));
    press(Qt::Key_Space);
    EXPECT_EQ(times().size(), 4);
    // Setting a date ticks its box; the other end moves along rather than cross it.
    window->sinceEdit->setDate(QDate(2026, 8, 1));
    EXPECT_TRUE(window->sinceCheck->isChecked());
    EXPECT_EQ(times(), QStringList({"09:40", "09:15"}));
    window->untilEdit->setDate(QDate(2026, 7, 12));
    EXPECT_TRUE(window->untilCheck->isChecked());
    EXPECT_EQ(window->sinceEdit->date(), QDate(2026, 7, 12));
    EXPECT_EQ(times(), QStringList({"14:30", "10:00"}));
    const FlightFilter f = window->filter();
    EXPECT_EQ(f.since, QDate(2026, 7, 12));
    EXPECT_EQ(f.until, QDate(2026, 7, 12));
}

TEST_F(LogbookWindowTest, EditsInPlaceAreWrittenToTheBookAndTheTotalsFollow) {
    open();
    // F2 edits the place; Enter writes it.
    select("10:00", column("Ort"));
    press(Qt::Key_F2);
    ASSERT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    type("Rhön ");
    press(Qt::Key_Return);
    EXPECT_EQ(inBook("2026-07-12 10-00-00.csv").place, QStringLiteral("Rhön"));
    EXPECT_EQ(cell(rowAt("10:00"), column("Ort")), QStringLiteral("Rhön"));

    // Typing on a note replaces it.
    select("10:00", column("Notiz"));
    type("Gewitter");
    press(Qt::Key_Return);
    EXPECT_EQ(inBook("2026-07-12 10-00-00.csv").note, QStringLiteral("Gewitter"));
    // Esc drops an edit and leaves the window open.
    select("10:00", column("Notiz"));
    type("verworfen");
    press(Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(inBook("2026-07-12 10-00-00.csv").note, QStringLiteral("Gewitter"));
    EXPECT_EQ(QApplication::focusWidget(), table());

    // A model is chosen from the known ones, ...
    select("10:00", column("Modell"));
    press(Qt::Key_F2);
    auto* box = window->findChild<QComboBox*>(QStringLiteral("modelEditor"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->currentText(), QStringLiteral("Uhu"));
    QStringList offered;
    for (int i = 0; i < box->count(); ++i)
        offered << box->itemText(i);
    EXPECT_EQ(offered, QStringList({"adler", "Ölwanne", "Uhu"}));
    press(Qt::Key_Up);
    press(Qt::Key_Return);
    EXPECT_EQ(inBook("2026-07-12 10-00-00.csv").model, QStringLiteral("Ölwanne"));
    EXPECT_EQ(totals(window->modelTotals),
              QStringList({"(ohne Modell)|1|2:00|–|–|–", "adler|1|2:27|20|–|–",
                           "Ölwanne|2|1:01:01|300|–|–"}));
    // ... typed in another case it is that model, ...
    select("14:30", column("Modell"));
    type("ÖLWANNE");
    press(Qt::Key_Return);
    EXPECT_EQ(inBook("2026-07-12 14-30-00.csv").model, QStringLiteral("Ölwanne"));
    // ... and a new name is a new model.
    select("09:40", column("Modell"));
    type("Kranich");
    press(Qt::Key_Return);
    EXPECT_EQ(inBook("2026-08-01 09-40-00.csv").model, QStringLiteral("Kranich"));
    EXPECT_EQ(totals(window->modelTotals),
              QStringList({"Kranich|1|2:00|–|–|–", "Ölwanne|3|1:03:28|300|–|–"}));
    EXPECT_TRUE(answers.errors.isEmpty()) << answers.errors.join(u'\n').toStdString();

    // An edit that takes a flight out of the filter takes it out of the table.
    window->filterEdit->setText(QStringLiteral("Gewitter"));
    ASSERT_EQ(times(), QStringList({"10:00"}));
    select("10:00", column("Notiz"));
    type("Sonne");
    press(Qt::Key_Return);
    EXPECT_EQ(times(), QStringList());
    EXPECT_EQ(window->modelTotals->rowCount(), 0);
    EXPECT_EQ(inBook("2026-07-12 10-00-00.csv").note, QStringLiteral("Sonne"));
    window->filterEdit->clear();

    // A click on a cell of the row already selected edits it too.
    const QRect place = table()->visualRect(table()->model()->index(rowAt("09:15"), column("Ort")));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
    ASSERT_TRUE(
        QTest::qWaitFor([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }));
    press(Qt::Key_Escape);

    // An edit the book refuses is named with what was typed, and the cell keeps its text.
    const QString id = inBook("2026-08-01 09-15-00.csv").id;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "other");
        db.setDatabaseName(QDir(folder).filePath("flugbuch.sqlite"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(QStringLiteral("DELETE FROM flights WHERE id = ?")));
        q.addBindValue(id);
        ASSERT_TRUE(q.exec());
        db.close();
    }
    QSqlDatabase::removeDatabase("other");
    select("09:15", column("Notiz"));
    type("Neu");
    press(Qt::Key_Return);
    ASSERT_EQ(answers.errors.size(), 1);
    EXPECT_TRUE(answers.errors[0].startsWith(
        QStringLiteral("Die Notiz „Neu“ des Flugs vom 01.08.2026 um 09:15:00 wurde nicht "
                       "gespeichert.\n\nDer Flug ")))
        << answers.errors[0].toStdString();
    EXPECT_EQ(cell(rowAt("09:15"), column("Notiz")), QStringLiteral("Lang; \"ruhig\""));
}

TEST_F(LogbookWindowTest, EnterAndDoubleClickOpenTheFlightAndAMissingOneIsRefused) {
    open();
    QSignalSpy opened(window.get(), &LogbookWindow::openFlight);
    select("14:30", column("Modell"));
    press(Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toString(), QDir(folder).filePath("2026-07-12 14-30-00.csv"));

    // A double-click opens, also on an editable cell, and starts no edit.
    const QRect r = table()->visualRect(table()->model()->index(rowAt("10:00"), column("Notiz")));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1][0].toString(), QDir(folder).filePath("2026-07-12 10-00-00.csv"));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    EXPECT_EQ(QApplication::focusWidget(), table()) << "no editor";

    // A file gone since the last scan is not handed on.
    QFile::remove(QDir(folder).filePath("2026-07-12 10-00-00.csv"));
    select("10:00", 0);
    press(Qt::Key_Return);
    EXPECT_EQ(opened.size(), 2);
    ASSERT_EQ(answers.messages.size(), 1);
    EXPECT_EQ(answers.messages[0],
              QStringLiteral("Der Flug vom 12.07.2026 um 10:00:00 kann nicht geöffnet werden: "
                             "Seine Datei %1 ist nicht mehr im Ordner der Flüge.")
                  .arg(QDir::toNativeSeparators(QDir(folder).filePath("2026-07-12 10-00-00.csv"))));
}

TEST_F(LogbookWindowTest, TrashAsksMovesTheFileAwayAndKeepsTheRowWithItsNotes) {
    if (OnWindows && !recycleBinTakesFiles())
        GTEST_SKIP() << "the recycle bin takes no files here (Wine's shell has none)";
    open();
    const QString file = QDir(folder).filePath("2026-07-12 10-00-00.csv");
    const QByteArray bytes = readAll(file);
    select("10:00", 0);
    EXPECT_TRUE(window->trashAction->isEnabled());
    press(Qt::Key_Delete);
    ASSERT_EQ(answers.questions.size(), 1);
    EXPECT_EQ(answers.questions[0],
              QStringLiteral("In den Papierkorb|Den Flug vom 12.07.2026 um 10:00:00 in den "
                             "Papierkorb legen?\n\nSeine Datei 2026-07-12 10-00-00.csv wird aus "
                             "dem Ordner der Flüge in den Papierkorb gelegt. Modell, Ort und "
                             "Notiz bleiben im Flugbuch."));
    EXPECT_TRUE(QFile::exists(file)) << "answered no";

    answers.confirmAnswer = true;
    press(Qt::Key_Delete);
    EXPECT_FALSE(QFile::exists(file));
    // Windows' recycle bin keeps its files under names of its own.
    if (!OnWindows) {
        const QString trashed =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
            QStringLiteral("/Trash/files/2026-07-12 10-00-00.csv");
        EXPECT_EQ(readAll(trashed), bytes);
    }
    // The row stays, greyed, with its notes and the mark.
    const int row = rowAt("10:00");
    ASSERT_GE(row, 0);
    EXPECT_EQ(cell(row, column("Notiz")), QStringLiteral("(Datei fehlt) Thermik gut"));
    EXPECT_EQ(cell(row, column("Modell")), QStringLiteral("Uhu"));
    EXPECT_EQ(table()->model()->index(row, 0).data(Qt::ForegroundRole).value<QBrush>().color(),
              QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_TRUE(inBook("2026-07-12 10-00-00.csv").missing);
    EXPECT_FALSE(window->trashAction->isEnabled());
    // Its notes are still edited, and the mark is no part of the note.
    select("10:00", column("Notiz"));
    press(Qt::Key_F2);
    ASSERT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget())->text(),
              QStringLiteral("Thermik gut"));
    press(Qt::Key_Escape);
    // It cannot be opened.
    QSignalSpy opened(window.get(), &LogbookWindow::openFlight);
    press(Qt::Key_Return);
    EXPECT_EQ(opened.size(), 0);
    EXPECT_EQ(answers.messages.size(), 1);

    // Several at once: one question, the missing ones left out.
    answers.questions.clear();
    table()->selectAll();
    press(Qt::Key_Delete);
    ASSERT_EQ(answers.questions.size(), 1);
    EXPECT_TRUE(answers.questions[0].contains(QStringLiteral("Die 3 gewählten Flüge")));
    EXPECT_EQ(QDir(folder).entryList({"*.csv"}, QDir::Files), QStringList());
    EXPECT_TRUE(answers.errors.isEmpty());
    EXPECT_EQ(rows().size(), 4);
}

TEST_F(LogbookWindowTest, TheSavedTableIsTheRowsShownForASpreadsheet) {
    setUnits(flighttest::altitudeInMetres());
    open();
    window->filterEdit->setText(QStringLiteral("u"));
    // Sorted by height, highest first.
    table()->sortByColumn(column("Höhengewinn"), Qt::DescendingOrder);
    const QString out = dir.filePath(QStringLiteral("tabelle"));
    answers.saveAnswer = out;
    window->csvFormat->setCurrentIndex(0);
    window->saveAction->trigger();
    EXPECT_EQ(answers.saveFilters, QStringList({"Tabellen (*.csv)"}));
    EXPECT_EQ(answers.saveRequests, QStringList({"Flugbuch.csv"}));
    EXPECT_EQ(
        readAll(out + ".csv"),
        QByteArray("\xEF\xBB\xBF"
                   "Datum;Uhrzeit;Modell;Ort;Dauer [s];Blöcke;Abtastintervall [s];"
                   "Höhengewinn [m];Motorläufe;Starthöhe [m];Motorlaufzeit [s];Notiz\r\n"
                   "01.08.2026;09:15:00;Ölwanne;Öhringen;3599,78;3542;1,0166;150,0;;;;"
                   "\"Lang; \"\"ruhig\"\"\"\r\n"
                   "12.07.2026;10:00:00;Uhu;Wasserkuppe;61,00;61;1,0166;30,0;;;;Thermik gut\r\n"));
    EXPECT_TRUE(answers.errors.isEmpty());

    // The other way: commas between fields, points in numbers, dates in ISO form; an empty
    // height for a flight without one, and the mark of a missing file.
    window->filterEdit->clear();
    table()->sortByColumn(0, Qt::DescendingOrder);
    QFile::remove(QDir(folder).filePath("2026-08-01 09-40-00.csv"));
    {
        Logbook other;
        ASSERT_TRUE(other.open(folder).usable());
        other.scan();
    }
    window->reload();
    window->csvFormat->setCurrentIndex(1);
    answers.saveAnswer = dir.filePath(QStringLiteral("alle.txt"));
    window->saveAction->trigger();
    const QList<QByteArray> lines = readAll(dir.filePath("alle.txt")).split('\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0],
              QByteArray("\xEF\xBB\xBF"
                         "Datum,Uhrzeit,Modell,Ort,Dauer [s],Blöcke,Abtastintervall [s],"
                         "Höhengewinn [m],Motorläufe,Starthöhe [m],Motorlaufzeit [s],Notiz\r"));
    EXPECT_EQ(lines[1],
              QByteArray("2026-08-01,09:40:00,,alpe,120.38,1000,0.1205,,,,,(Datei fehlt)\r"));
    EXPECT_EQ(lines[2], QByteArray("2026-08-01,09:15:00,Ölwanne,Öhringen,3599.78,3542,1.0166,"
                                   "150.0,,,,\"Lang; \"\"ruhig\"\"\"\r"));

    // A file of the flights' folder is never replaced: it may be a flight or the book.
    const QByteArray book = readAll(QDir(folder).filePath("flugbuch.sqlite"));
    answers.saveAnswer = QDir(folder).filePath("flugbuch.sqlite");
    window->saveAction->trigger();
    ASSERT_EQ(answers.errors.size(), 1);
    EXPECT_TRUE(answers.errors[0].contains(QStringLiteral("liegt im Ordner der Flüge")));
    EXPECT_EQ(readAll(QDir(folder).filePath("flugbuch.sqlite")), book);
}

TEST_F(LogbookWindowTest, TheKeyboardReachesEveryControlAndEscCloses) {
    open();
    select("10:00", 0); // a flight chosen: every button can be used
    // Ctrl+F goes to the search; Tab from there reaches every control in the order shown.
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), window->filterEdit);
    QWidgetList expected{window->sinceCheck, window->sinceEdit, window->untilCheck,
                         window->untilEdit,  window->table,     window->modelTotals,
                         window->dayTotals};
    for (const char* b : {"openActionButton", "trashActionButton", "saveActionButton"})
        expected << window->findChild<QToolButton*>(QString::fromLatin1(b));
    expected << window->csvFormat << window->findChild<QToolButton*>("closeActionButton");
    expected << window->filterEdit;
    const auto inside = [](QWidget* w, QWidget* focus) {
        return focus && (focus == w || w->isAncestorOf(focus));
    };
    QWidget* at = window->filterEdit;
    for (QWidget* w : expected) {
        ASSERT_TRUE(w);
        // A date takes Tab from its day to its month and year first.
        for (int i = 0; i < 3; ++i) {
            press(Qt::Key_Tab);
            if (!inside(at, QApplication::focusWidget())) break;
        }
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(inside(w, focus))
            << w->objectName().toStdString() << " expected, "
            << (focus ? focus->metaObject()->className() : "nothing") << " has the focus";
        at = w;
    }

    // Every action names its keys in its tooltip, and the keys do it.
    struct Case {
        QAction* action;
        const char* shown;
    };
    const Case cases[] = {
        {window->findAction, "(Strg+F)"},
        {window->openAction, "(Eingabe oder Doppelklick)"},
        {window->trashAction, "(Entf)"},
        {window->saveAction, "(Strg+S)"},
        {window->closeAction, "(Esc oder Strg+W"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.action->toolTip().contains(QString::fromUtf8(c.shown)))
            << c.action->toolTip().toStdString();
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(answers.saveRequests.size(), 1);
    // Entf in the search deletes a character, not a flight.
    window->filterEdit->setFocus();
    type("ab");
    press(Qt::Key_Home);
    press(Qt::Key_Delete);
    EXPECT_EQ(window->filterEdit->text(), QStringLiteral("b"));
    EXPECT_TRUE(answers.questions.isEmpty());

    press(Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    table()->setFocus();
    press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(LogbookWindowTest, ReloadKeepsTheSelectionTheTopRowAndAnEditUnderWay) {
    // Enough flights to scroll.
    for (int i = 0; i < 40; ++i)
        put(qPrintable(
                QStringLiteral("2026-06-%1 12-00-00.csv").arg(i % 28 + 1, 2, 10, QChar(u'0')) +
                (i >= 28 ? QStringLiteral(" (2)") : QString())),
            flightFile(255, 29, climb(20 + i, 100, i)));
    {
        Logbook other;
        ASSERT_TRUE(other.open(folder).usable());
        other.scan();
    }
    open();
    window->resize(900, 500);
    QTest::qWait(20);
    ASSERT_EQ(table()->model()->rowCount(), 44);
    table()->scrollTo(table()->model()->index(20, 0), QAbstractItemView::PositionAtTop);
    const QString topId = table()->indexAt(QPoint(1, 1)).data(LogbookWindow::IdRole).toString();
    const QModelIndex note = table()->model()->index(25, column("Notiz"));
    const QString selectedId = note.data(LogbookWindow::IdRole).toString();
    // A note half typed.
    table()->setFocus();
    table()->selectionModel()->setCurrentIndex(note, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    type("Halb");

    // Another program enters a newer flight and one between the rows.
    put("2026-09-01 08-00-00.csv", flightFile(255, 29, climb(30, 100, 7)));
    put("2026-06-15 13-00-00.csv", flightFile(255, 29, climb(31, 100, 7)));
    {
        Logbook other;
        ASSERT_TRUE(other.open(folder).usable());
        ASSERT_EQ(other.scan().added, 2);
    }
    window->reload();
    EXPECT_EQ(table()->model()->rowCount(), 46);
    EXPECT_EQ(table()->indexAt(QPoint(1, 1)).data(LogbookWindow::IdRole).toString(), topId);
    const QModelIndexList selected = table()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data(LogbookWindow::IdRole).toString(), selectedId);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("Halb"));
    press(Qt::Key_Return);
    Logbook other;
    ASSERT_TRUE(other.open(folder).usable());
    EXPECT_EQ(other.flight(selectedId)->note, QStringLiteral("Halb"));
}

TEST_F(LogbookWindowTest, ABookOfANewerVersionIsNamedInPlaceOfTheTable) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "newer");
        db.setDatabaseName(QDir(folder).filePath("flugbuch.sqlite"));
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 7"));
        db.close();
    }
    QSqlDatabase::removeDatabase("newer");
    open(false);
    EXPECT_FALSE(window->bookUsable());
    EXPECT_TRUE(window->bookMessage->text().contains(QStringLiteral("neueren Version")))
        << window->bookMessage->text().toStdString();
    EXPECT_EQ(window->findChild<QStackedWidget*>()->currentWidget(), window->bookMessage);
    EXPECT_FALSE(window->saveAction->isEnabled());
    EXPECT_FALSE(window->trashAction->isEnabled());
    window->reload();
    EXPECT_FALSE(window->bookUsable());
}

TEST_F(LogbookWindowTest, ADamagedBookIsSetAsideAndSaidSoOverTheTable) {
    QFile book(QDir(folder).filePath("flugbuch.sqlite"));
    ASSERT_TRUE(book.open(QIODevice::WriteOnly));
    book.write(QByteArray(4096, 'x'));
    book.close();
    open(false);
    EXPECT_TRUE(window->bookUsable());
    EXPECT_NE(window->findChild<QStackedWidget*>()->currentWidget(), window->bookMessage);
    EXPECT_FALSE(window->notice->isHidden());
    EXPECT_TRUE(window->notice->text().startsWith(QStringLiteral("Das Flugbuch war beschädigt")))
        << window->notice->text().toStdString();
    // The new book is filled by its owner's scan; the window shows it at the next reload.
    EXPECT_EQ(window->countLabel->text(), QStringLiteral("Noch keine Flüge im Flugbuch"));
    {
        Logbook other;
        ASSERT_TRUE(other.open(folder).usable());
        other.scan();
    }
    window->reload();
    EXPECT_EQ(times().size(), 4);
}

// The folder or the book taken away under the open window: an edit says why it was not written
// and what to do, or is written to the book in its place; the window shows that book, says why,
// and asks for the folder to be scanned into a book made new.
TEST_F(LogbookWindowTest, AFolderOrBookTakenAwayIsFollowedAndAnEditSaysWhy) {
    SKIP_WITHOUT_FILE_MODES();
    const QString edited = QStringLiteral("Die Notiz „Neu“ des Flugs vom 01.08.2026 um 09:15:00 "
                                          "wurde nicht gespeichert.\n\n");
    const QString book = QDir(folder).filePath(QStringLiteral("flugbuch.sqlite"));
    const QString madeAgain = QStringLiteral("Der Ordner der Flüge %1 wurde gelöscht oder "
                                             "verschoben und ist neu angelegt, mit einem neuen, "
                                             "leeren Flugbuch.")
                                  .arg(folder);
    const struct {
        const char* name;
        std::function<void()> takeAway;
        bool ordinaryUser; // the folder cannot be made again
        QString error;     // "" when the edit is written
        QString shown;     // what the window says of the book after the edit
        QStringList times; // the flights it shows then
    } cases[] = {
        {"the folder removed",
         [&] { ASSERT_TRUE(QDir(folder).removeRecursively()); },
         false,
         edited + QStringLiteral("Der Flug ist nicht mehr da: Der Ordner der Flüge %1 wurde "
                                 "gelöscht oder verschoben und ist neu angelegt, ohne die Datei "
                                 "des Flugs. Mit dem alten Ordner (etwa aus dem Papierkorb) "
                                 "kommen der Flug und seine Einträge zurück; die Änderung dann "
                                 "bitte noch einmal eingeben.")
                      .arg(folder),
         madeAgain,
         {}},
        {"the folder removed and cannot be made again",
         [&] { ASSERT_TRUE(QDir(folder).removeRecursively()); },
         true,
         edited + QStringLiteral("Der Ordner der Flüge %1 wurde gelöscht oder verschoben, während "
                                 "das Flugbuch offen war.\n\nDer Ordner %1 für die Flüge und das "
                                 "Flugbuch kann nicht angelegt werden.\n\nBitte den Ordner "
                                 "zurückholen (etwa aus dem Papierkorb) oder die Schreibrechte des "
                                 "Ordners darüber prüfen und die Änderung dann noch einmal "
                                 "eingeben.")
                      .arg(folder),
         {},
         {}},
        // The flight's file is still there: the edit goes to the new book.
        {"the book removed",
         [&] { ASSERT_TRUE(QFile::remove(book)); },
         false,
         {},
         QStringLiteral("Das Flugbuch %1 wurde gelöscht, verschoben oder ersetzt; gezeigt wird "
                        "das Flugbuch, das jetzt im Ordner der Flüge ist.")
             .arg(book),
         {"09:15"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.errors.clear();
        window.reset();
        ASSERT_TRUE(QDir(folder).removeRecursively());
        fill();
        open();
        QSignalSpy rebuilt(window.get(), &LogbookWindow::bookRebuilt);
        ASSERT_EQ(times().size(), 4);
        c.takeAway();
        select("09:15", column("Notiz"));
        type("Neu");
        if (c.ordinaryUser)
            asOrdinaryUser([&] { press(Qt::Key_Return); });
        else
            press(Qt::Key_Return);
        EXPECT_EQ(answers.errors, c.error.isEmpty() ? QStringList() : QStringList{c.error});
        EXPECT_EQ(QFileInfo(folder).isDir(), !c.ordinaryUser);
        if (c.ordinaryUser) {
            EXPECT_FALSE(window->bookUsable());
            EXPECT_EQ(window->findChild<QStackedWidget*>()->currentWidget(), window->bookMessage);
            EXPECT_TRUE(c.error.contains(window->bookMessage->text()));
            EXPECT_EQ(window->table->model()->rowCount(), 0);
            EXPECT_EQ(rebuilt.size(), 0);
            // Made by the next reload that may.
            window->reload();
            EXPECT_TRUE(window->bookUsable());
            EXPECT_EQ(times(), QStringList());
            continue;
        }
        // Said first, before what the new book's opening says.
        EXPECT_TRUE(window->notice->text().startsWith(c.shown))
            << window->notice->text().toStdString();
        EXPECT_FALSE(window->notice->isHidden());
        EXPECT_EQ(times(), c.times);
        EXPECT_EQ(rebuilt.size(), 1);
        if (!c.error.isEmpty()) continue;
        EXPECT_EQ(inBook("2026-08-01 09-15-00.csv").note, QStringLiteral("Neu"));
        // The owner's scan brings the other flights, with none of the notes of the book gone.
        {
            Logbook other;
            ASSERT_TRUE(other.open(folder).usable());
            EXPECT_EQ(other.scan().added, 3);
        }
        window->reload();
        EXPECT_EQ(times(), QStringList({"09:40", "09:15", "14:30", "10:00"}));
        EXPECT_EQ(cell(rowAt("09:15"), column("Notiz")), QStringLiteral("Neu"));
        EXPECT_EQ(cell(rowAt("10:00"), column("Notiz")), QString());
    }
}

} // namespace

TEST_F(LogbookWindowTest, TwoToEightSelectedFlightsAreComparedAndAMissingOneIsNamed) {
    open();
    QSignalSpy compared(window.get(), &LogbookWindow::compareFlights);
    auto* button = window->findChild<QToolButton*>("compareActionButton");
    ASSERT_TRUE(button);
    select("14:30", 0);
    EXPECT_FALSE(window->compareAction->isVisible());
    EXPECT_FALSE(button->isVisibleTo(window.get()));
    press(Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_TRUE(window->compareAction->isEnabled());
    EXPECT_TRUE(button->isVisibleTo(window.get()));
    EXPECT_TRUE(window->compareAction->toolTip().endsWith("(Strg+Umschalt+V)"));
    press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(compared.size(), 1);
    // In the table's order, newest first.
    EXPECT_EQ(compared[0][0].toStringList(),
              (QStringList{QDir(folder).filePath("2026-07-12 14-30-00.csv"),
                           QDir(folder).filePath("2026-07-12 10-00-00.csv")}));

    // More than eight are too many to compare.
    Logbook book;
    ASSERT_TRUE(book.open(folder).usable());
    for (int i = 0; i < 5; ++i)
        put(QStringLiteral("2026-09-0%1 12-00-00.csv").arg(i + 1).toUtf8().constData(),
            flightFile(255, 29, climb(61, 100, 10 + i)));
    ASSERT_EQ(book.scan().added, 5);
    window->reload();
    table()->setFocus();
    table()->selectAll();
    EXPECT_TRUE(window->compareAction->isVisible());
    EXPECT_FALSE(window->compareAction->isEnabled());

    // A file gone is named, the others are compared.
    select("09:15", 0);
    table()->selectionModel()->select(table()->model()->index(rowAt("14:30"), 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QFile::remove(QDir(folder).filePath("2026-08-01 09-15-00.csv"));
    window->compareAction->trigger();
    ASSERT_EQ(compared.size(), 2);
    EXPECT_EQ(compared[1][0].toStringList(),
              QStringList{QDir(folder).filePath("2026-07-12 14-30-00.csv")});
    ASSERT_EQ(answers.messages.size(), 1);
    EXPECT_EQ(answers.messages[0], "Der Flug vom 01.08.2026 um 09:15:00 wird nicht verglichen: "
                                   "Seine Datei ist nicht mehr im Ordner der Flüge.");
}
