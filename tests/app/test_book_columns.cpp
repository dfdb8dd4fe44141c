// The flight book's columns, read back from every place that shows them: the book window's table,
// the spreadsheet table it saves and its totals, and "logbook list" as text and as JSON. Two
// flights in metres, one with every value and one with none, against what each place shows of
// each column: the places differ where the user expects them to, and nowhere else.
#include "BookWindowFixture.h"
#include "app/book/LogbookWindow.h"
#include "app/cli/CommandLineParts.h"
#include "app/common/ChannelUnits.h"
#include "app/common/MotorSettings.h"
#include "support/FakeDialogs.h"
#include "support/FileContents.h"
#include "support/FlightBuilder.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSettings>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <iterator>

namespace columnstest {

enum Align { L, R };

// What a column is called in each place, and where its values stand.
struct Title {
    QString window, file, text;
    const char* key; // "" when the JSON has none
    Align inWindow, asText;
};

// A value in each place.
struct Cell {
    QString window, file, text;
    QJsonValue json; // of the column's key
};

const Title FlightTitles[] = {
    {"Datum", "Datum", "Datum", "date", R, L},
    {"Uhrzeit", "Uhrzeit", "Zeit", "", R, L},
    {"Modell", "Modell", "Modell", "model", L, L},
    {"Ort", "Ort", "Ort", "place", L, L},
    {"Dauer", "Dauer [s]", "Dauer", "duration", R, R},
    {"Blöcke", "Blöcke", "Blöcke", "blocks", R, R},
    {"Abtastintervall [s]", "Abtastintervall [s]", "Intervall", "sampleInterval", R, R},
    {"Höhengewinn [m]", "Höhengewinn [m]", "Höhengewinn", "heightGained", R, R},
    {"Motorläufe", "Motorläufe", "Motorläufe", "motorRuns", R, R},
    {"Starthöhe [m]", "Starthöhe [m]", "Starthöhe", "startHeight", R, R},
    {"Motorlaufzeit [s]", "Motorlaufzeit [s]", "Motorlaufzeit", "motorRunTime", R, R},
    {"Notiz", "Notiz", "Notiz", "note", L, L},
};

const QJsonValue NoValue(QJsonValue::Null);

// A launch under the motor on RC1 (the user's motor default), Falke at Zell.
const Cell Launch[] = {
    {"02.08.2026", "02.08.2026", "02.08.2026", "2026-08-02T11:00:00"},
    {"11:00:00", "11:00:00", "11:00:00", {}},
    {"Falke", "Falke", "Falke", "Falke"},
    {"Zell", "Zell", "Zell", "Zell"},
    {"1:00", "59,98", "1:00", 59.979},
    {"60", "60", "60", 60},
    {"1,0166", "1,0166", "1,0166 s", 1.0166},
    {"107,5", "107,5", "107,5 m", 107.5},
    {"1", "1", "1", 1},
    {"107,5", "107,5", "107,5 m", 107.5},
    {"20,3", "20,3", "0:20,3", 20.332},
    {"Gut", "Gut", "Gut", "Gut"},
};

// Neither altitude nor a motor channel, and its file gone.
const Cell Bare[] = {
    {"01.08.2026", "01.08.2026", "01.08.2026", "2026-08-01T09:40:00"},
    {"09:40:00", "09:40:00", "09:40:00", {}},
    {"Kranich", "Kranich", "Kranich", "Kranich"},
    {"alpe", "alpe", "alpe", "alpe"},
    {"2:00", "120,38", "2:00", 120.38},
    {"1000", "1000", "1000", 1000},
    {"0,1205", "0,1205", "0,1205 s", 0.1205},
    {"–", "", "–", NoValue},
    {"–", "", "–", NoValue},
    {"–", "", "–", NoValue},
    {"–", "", "–", NoValue},
    {"(Datei fehlt) weg", "(Datei fehlt) weg", "(Datei fehlt) weg", "weg"},
};

// The totals: window per model, per day, as text, the JSON's key.
struct TotalTitle {
    QString model, day, text;
    const char* key;
    Align align; // everywhere
};

const TotalTitle TotalTitles[] = {
    {"Modell", "Tag", "Modell", "name", L},
    {"Flüge", "Flüge", "Flüge", "flights", R},
    {"Flugzeit", "Flugzeit", "Flugzeit", "flightTime", R},
    {"Größter Höhengewinn [m]", "Größter Höhengewinn [m]", "Bester Höhengewinn", "bestHeightGained",
     R},
    {"Beste Starthöhe [m]", "Beste Starthöhe [m]", "Beste Starthöhe", "bestStartHeight", R},
    {"Mittlere Starthöhe [m]", "Mittlere Starthöhe [m]", "Mittlere Starthöhe", "meanStartHeight",
     R},
};

// window per model | window per day | text, and the JSON's value.
struct TotalCell {
    QString model, day, text;
    QJsonValue json;
};

const TotalCell LaunchTotal[] = {
    {"Falke", "So., 02.08.2026", "Falke", "Falke"},
    {"1", "1", "1", 1},
    {"1:00", "1:00", "1:00", 59.979},
    {"107,5", "107,5", "107,5 m", 107.5},
    {"107,5", "107,5", "107,5 m", 107.5},
    {"107,5", "107,5", "107,5 m", 107.5},
};

const TotalCell BareTotal[] = {
    {"Kranich", "Sa., 01.08.2026", "Kranich", "Kranich"},
    {"1", "1", "1", 1},
    {"2:00", "2:00", "2:00", 120.38},
    {"–", "–", "–", NoValue},
    {"–", "–", "–", NoValue},
    {"–", "–", "–", NoValue},
};

// An export file: the header's flags, rate code and count, then a line per block.
QByteArray flightFile(const Recording& r) {
    QByteArray out = QByteArray::number(r.header.flags) + ';' + QByteArray::number(r.header.rate) +
                     ';' + QByteArray::number(qsizetype(r.blocks.size())) + ";0;0;0;0;\r\n";
    for (const DataBlock& b : r.blocks)
        out += flighttest::csvLine(b);
    return out;
}

// A text table's fields by where they start and end; fields are apart by two spaces or more.
struct Field {
    QString text;
    qsizetype start, end;
};
std::vector<Field> fields(const QString& line) {
    static const QRegularExpression field(QStringLiteral("\\S+(?: \\S+)*"));
    std::vector<Field> out;
    for (auto m = field.globalMatch(line); m.hasNext();) {
        const QRegularExpressionMatch f = m.next();
        out.push_back({f.captured(), f.capturedStart(), f.capturedEnd()});
    }
    return out;
}

class BookColumnsTest : public BookWindowFixture {
  protected:
    std::vector<FlightRow> flights; // as the book gives them to "logbook list"
    ChannelUnits units;

    void SetUp() override {
        {
            const std::unique_ptr<QSettings> s = userSettings();
            s->clear();
            storeChannelUnits(*s, flighttest::altitudeInMetres());
            s->setValue(QStringLiteral("motor/channel"), 1);
        }
        units = loadChannelUnits(*userSettings()).units;
        QDir().mkpath(folder);
        // The motor on RC1 for 20 blocks: a climb, a zoom to block 24, a block level, then a
        // glide.
        put("2026-08-02 11-00-00.csv",
            flightFile(flighttest::MotorGlider{.rate = 29,
                                               .flags = 0xFF,
                                               .blocks = 60,
                                               .motor = Channel::Rc1,
                                               .motorRuns = {{0, 20}},
                                               .motorOff = 50,
                                               .climbs = {{1, 20, 10}, {20, 25, 5}},
                                               .glideFrom = 26,
                                               .speed = [](int) { return 300u; },
                                               .ad2 = 2000,
                                               .rc = {0, 110, 120, 130}}
                           .recording()));
        // Flags without the altitude and RC1.
        const QString bare =
            put("2026-08-01 09-40-00.csv",
                flightFile(flighttest::recordingOf(
                    0xED, 0,
                    std::vector<DataBlock>(
                        1000, flighttest::channelBlock(0, 300, 2000, 100, 110, 120, 130)))));
        Logbook book;
        ASSERT_TRUE(book.open(folder).usable());
        book.setLaunchDefault(loadUserLaunchDefault());
        ASSERT_EQ(book.scan().added, 2);
        book.editAt(QStringLiteral("2026-08-02 11-00-00.csv"),
                    {QStringLiteral("Falke"), QStringLiteral("Zell"), QStringLiteral("Gut")});
        book.editAt(bare,
                    {QStringLiteral("Kranich"), QStringLiteral("alpe"), QStringLiteral("weg")});
        ASSERT_TRUE(QFile::remove(bare));
        book.scan();
        flights = book.flights();
        ASSERT_EQ(flights.size(), 2u);
        window = std::make_unique<LogbookWindow>(folder, &answers);
    }
    void TearDown() override { userSettings()->clear(); }

    QString put(const char* name, const QByteArray& bytes) const {
        const QString path = QDir(folder).filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return path;
    }
};

TEST_F(BookColumnsTest, EveryPlaceShowsTheFlightsColumnsInItsOwnWay) {
    const QAbstractItemModel* shown = window->table->model();
    ASSERT_EQ(shown->columnCount(), int(std::size(FlightTitles)));
    ASSERT_EQ(shown->rowCount(), 2);
    const Cell* flightCells[] = {Launch, Bare};

    answers.saveAnswer = dir.filePath(QStringLiteral("tabelle.csv"));
    window->csvFormat->setCurrentIndex(0); // semicolons and decimal commas
    window->saveAction->trigger();
    ASSERT_TRUE(answers.errors.isEmpty()) << answers.errors.join(u'\n').toStdString();
    const QStringList saved = QString::fromUtf8(readAll(answers.saveAnswer).mid(3)).split("\r\n");
    ASSERT_EQ(saved.size(), 4); // the header, two rows and the end of the last line

    const QStringList text = cli::bookListText(flights, units).split(u'\n');
    ASSERT_GE(text.size(), 3);
    const std::vector<Field> textHeader = fields(text[0]);
    ASSERT_EQ(textHeader.size(), std::size(FlightTitles)) << text[0].toStdString();

    const QJsonArray json = cli::bookListJson(flights, units)[QStringLiteral("flights")].toArray();
    ASSERT_EQ(json.size(), 2);

    for (size_t c = 0; c < std::size(FlightTitles); ++c) {
        const Title& t = FlightTitles[c];
        SCOPED_TRACE(t.window.toStdString());
        const int column = int(c);
        EXPECT_EQ(shown->headerData(column, Qt::Horizontal).toString(), t.window);
        EXPECT_EQ(saved[0].split(u';')[column], t.file);
        EXPECT_EQ(textHeader[c].text, t.text);
        for (int f = 0; f < 2; ++f) {
            SCOPED_TRACE(f == 0 ? "with every value" : "with none");
            const Cell& cell = flightCells[f][c];
            const QModelIndex index = shown->index(f, column);
            EXPECT_EQ(index.data().toString(), cell.window);
            EXPECT_EQ(bool(index.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight),
                      t.inWindow == R);
            EXPECT_EQ(saved[f + 1].split(u';')[column], cell.file);
            const std::vector<Field> row = fields(text[f + 1]);
            ASSERT_EQ(row.size(), std::size(FlightTitles)) << text[f + 1].toStdString();
            EXPECT_EQ(row[c].text, cell.text);
            if (t.asText == R)
                EXPECT_EQ(row[c].end, textHeader[c].end);
            else
                EXPECT_EQ(row[c].start, textHeader[c].start);
            const QJsonObject o = json[f].toObject();
            if (*t.key) {
                EXPECT_EQ(o[QString::fromLatin1(t.key)], cell.json);
            }
        }
    }

    // Scripts get the file, its identity, the heights' unit and whether it is gone besides, and
    // nothing else.
    QStringList keys{"file", "sha256", "unit", "missing"};
    for (const Title& t : FlightTitles)
        if (*t.key) keys << QString::fromLatin1(t.key);
    keys.sort();
    for (int f = 0; f < 2; ++f) {
        const QJsonObject o = json[f].toObject();
        EXPECT_EQ(o.keys(), keys);
        EXPECT_EQ(o[QStringLiteral("file")],
                  QJsonValue(f == 0 ? "2026-08-02 11-00-00.csv" : "2026-08-01 09-40-00.csv"));
        EXPECT_EQ(o[QStringLiteral("sha256")].toString().size(), 64);
        EXPECT_EQ(o[QStringLiteral("unit")], QJsonValue("m"));
        EXPECT_EQ(o[QStringLiteral("missing")], QJsonValue(f == 1));
    }
}

TEST_F(BookColumnsTest, TheTotalsShowTheirColumnsInTheWindowAsTextAndForScripts) {
    const QTableWidget* byModel = window->modelTotals;
    const QTableWidget* byDay = window->dayTotals;
    ASSERT_EQ(byModel->columnCount(), int(std::size(TotalTitles)));
    ASSERT_EQ(byDay->columnCount(), int(std::size(TotalTitles)));
    ASSERT_EQ(byModel->rowCount(), 2);
    ASSERT_EQ(byDay->rowCount(), 2);
    const TotalCell* totalCells[] = {LaunchTotal, BareTotal};

    // As text after the flights and an empty line.
    const QStringList text = cli::bookListText(flights, units).split(u'\n');
    ASSERT_EQ(text.size(), 8) << text.join(u'\n').toStdString();
    EXPECT_EQ(text[3], QString());
    const std::vector<Field> textHeader = fields(text[4]);
    ASSERT_EQ(textHeader.size(), std::size(TotalTitles)) << text[4].toStdString();

    const QJsonArray json = cli::bookListJson(flights, units)[QStringLiteral("models")].toArray();
    ASSERT_EQ(json.size(), 2);

    for (size_t c = 0; c < std::size(TotalTitles); ++c) {
        const TotalTitle& t = TotalTitles[c];
        SCOPED_TRACE(t.model.toStdString());
        const int column = int(c);
        EXPECT_EQ(byModel->horizontalHeaderItem(column)->text(), t.model);
        EXPECT_EQ(byDay->horizontalHeaderItem(column)->text(), t.day);
        EXPECT_EQ(textHeader[c].text, t.text);
        for (int f = 0; f < 2; ++f) {
            SCOPED_TRACE(f == 0 ? "with every value" : "with none");
            const TotalCell& cell = totalCells[f][c];
            EXPECT_EQ(byModel->item(f, column)->text(), cell.model);
            EXPECT_EQ(byDay->item(f, column)->text(), cell.day);
            for (const QTableWidget* table : {byModel, byDay})
                EXPECT_EQ(bool(table->item(f, column)->textAlignment() & Qt::AlignRight),
                          t.align == R);
            const std::vector<Field> row = fields(text[5 + f]);
            ASSERT_EQ(row.size(), std::size(TotalTitles)) << text[5 + f].toStdString();
            EXPECT_EQ(row[c].text, cell.text);
            if (t.align == R)
                EXPECT_EQ(row[c].end, textHeader[c].end);
            else
                EXPECT_EQ(row[c].start, textHeader[c].start);
            EXPECT_EQ(json[f].toObject()[QString::fromLatin1(t.key)], cell.json);
        }
    }
    for (const QJsonValue& v : json)
        EXPECT_EQ(v.toObject().size(), qsizetype(std::size(TotalTitles)));
}

} // namespace columnstest
