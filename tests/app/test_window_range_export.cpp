// Marking the export range with mouse clicks on the chart of a real download, and the save
// button: the file byte for byte, its name rules, and failing writes that must reach the error
// box and lose nothing.
#include "WindowSteps.h"
#include "support/Portable.h"

#include "support/FileSystemFaults.h"
#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>
#include <set>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/resource.h>
#endif

using namespace windowtest;
using flighttest::sample;

namespace {
// A window after a download of lastBlock + 1 blocks at code 29, rows 40 + i % 80.
struct Range : FormHarness {
    ChartImage& image = *form->Image1;
    QImage chart; // the chart before any band

    explicit Range(int lastBlock = 4730) {
        std::vector<int> rows;
        for (int i = 0; i <= lastBlock; ++i)
            rows.push_back(40 + i % 80);
        download(*this, rowStream(29, rows));
        EXPECT_EQ(form->recording().lastBlock, lastBlock);
        chart = image.bitmap().copy();
    }
    void click(Qt::MouseButton button, int x) {
        QTest::mouseClick(&image, button, Qt::NoModifier, QPoint(x, 70));
    }
    // Columns whose rows from BandTopRow down are inverted, checking that every pixel is either
    // the chart's or its inverse, and that the rows above are the chart's.
    std::vector<int> invertedColumns() const {
        std::vector<int> cols;
        for (int x = 0; x < image.imageWidth(); ++x) {
            bool inverted = false;
            for (int y = 0; y < image.imageHeight(); ++y) {
                const QRgb was = chart.pixel(x, y), now = image.bitmap().pixel(x, y);
                const bool inv = now == ((~was & 0x00FFFFFFu) | 0xFF000000u);
                if (y < BandTopRow) {
                    EXPECT_EQ(now, was) << x << "," << y;
                } else if (y == BandTopRow) {
                    inverted = inv;
                } else {
                    EXPECT_EQ(inv, inverted) << x << "," << y;
                    if (!inv) {
                        EXPECT_EQ(now, was) << x << "," << y;
                    }
                }
            }
            if (inverted) cols.push_back(x);
        }
        return cols;
    }
    bool screenShowsBitmap() const {
        return shows([this] { return onScreen(&image) == image.bitmap(); });
    }
};

std::vector<int> columns(int from, int to) {
    std::vector<int> v;
    for (int x = from; x <= to; ++x)
        v.push_back(x);
    return v;
}

std::vector<int> joined(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const DataBlock Example{0x2A, 0x10, 0x05, 0x01, 0xF4, 10, 20, 30, 40};
const DataBlock Full{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const QByteArray ThreeBlocks = "255;29;3;1;2;3;4;\r\n"
                               "2576;517;500;10;20;30;40;\r\n"
                               "0;0;0;0;0;0;0;\r\n"
                               "4095;4095;4095;255;255;255;255;\r\n";

// A window after a download of the three blocks Example, an empty one and Full.
struct Export : FormHarness {
    Export() {
        download(*this, flighttest::header(0xFF, 29, 27, {1, 2, 3, 4}) +
                            flighttest::encode(Example, 0xFF) +
                            flighttest::encode(DataBlock{}, 0xFF) + flighttest::encode(Full, 0xFF));
        EXPECT_EQ(boxes.messages, QStringList{NoDataText}); // fewer than six blocks
        EXPECT_TRUE(form->SaveButton->isEnabled());
        boxes.messages.clear();
    }
    // Clicks the toolbar's save button with the dialog answering `answer`.
    void save(const QString& answer) {
        boxes.saveAnswer = answer;
        click(form->SaveButton);
    }
};

} // namespace

TEST(RangeSelection, LeftAndRightClicksInvertTheBandsOutsideTheRange) {
    Range r;
    EXPECT_EQ(r.form->range(), (RangeSelection{0, 473, 0, 4730}));
    r.click(Qt::LeftButton, 100);
    // Column 0 is inverted twice on the first click: the band shows from column 1.
    EXPECT_EQ(r.invertedColumns(), columns(1, 100));
    EXPECT_EQ(r.form->range(), (RangeSelection{100, 473, 1000, 4730}));
    EXPECT_TRUE(r.screenShowsBitmap());

    r.click(Qt::RightButton, 400);
    EXPECT_EQ(r.invertedColumns(), joined(columns(1, 100), columns(400, 472)));
    EXPECT_EQ(r.form->range(), (RangeSelection{100, 400, 1000, 4000}));

    r.click(Qt::LeftButton, 50); // moving a marker back restores the columns it leaves
    EXPECT_EQ(r.invertedColumns(), joined(columns(1, 50), columns(400, 472)));
    EXPECT_EQ(r.form->range().selectionStart, 500);

    r.click(Qt::RightButton, 472); // the last column: a one-column band
    EXPECT_EQ(r.invertedColumns(), joined(columns(1, 50), std::vector<int>{472}));
    EXPECT_EQ(r.form->range().selectionEnd, 4730); // the last column reaches the last block

    r.click(Qt::LeftButton, 0); // removes the left band
    EXPECT_EQ(r.invertedColumns(), std::vector<int>{472});
    EXPECT_EQ(r.form->range().selectionStart, 0);
    EXPECT_TRUE(r.screenShowsBitmap());
    EXPECT_TRUE(r.boxes.errors.isEmpty());
}

// Keys alone mark the range as clicks do: Tab brings the chart the focus (a click never does),
// an arrow shows a cursor column at the left marker, ←/→ move it (Shift: ten columns), "A" and
// "E" set the left and the right marker there. The cursor is shown over the chart, never drawn
// into it, and goes with the focus; the file saved is the one the mouse gives.
TEST(RangeSelection, TheKeyboardMarksTheRangeAsClicksDo) {
    Range byMouse;
    byMouse.click(Qt::LeftButton, 100);
    byMouse.click(Qt::RightButton, 403);
    EXPECT_NE(QApplication::focusWidget(), &byMouse.image); // a click takes no focus

    Range byKeys;
    TForm1& f = *byKeys.form;
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    const auto press = [](int key, Qt::KeyboardModifiers mods = Qt::NoModifier, int times = 1) {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), mods);
    };
    const auto tabTo = [&press](QWidget* w) {
        for (int i = 0; i < 40 && QApplication::focusWidget() != w; ++i)
            press(Qt::Key_Tab);
        return QApplication::focusWidget() == w;
    };
    ASSERT_TRUE(tabTo(&byKeys.image));
    EXPECT_FALSE(byKeys.image.cursorColumn());
    press(Qt::Key_Right); // shows the cursor at the left marker
    EXPECT_EQ(byKeys.image.cursorColumn(), 0);
    press(Qt::Key_Right, Qt::ShiftModifier, 10);
    press(Qt::Key_A);
    press(Qt::Key_Right, Qt::ShiftModifier, 31);
    press(Qt::Key_Left, Qt::NoModifier, 7);
    EXPECT_EQ(byKeys.image.cursorColumn(), 403);
    press(Qt::Key_E);
    EXPECT_EQ(f.range(), byMouse.form->range());
    EXPECT_EQ(byKeys.image.bitmap(), byMouse.image.bitmap()); // the cursor is not in it

    // On the screen the cursor column differs from the bitmap, and only there.
    const auto differingColumns = [&byKeys] {
        const QImage screen = onScreen(&byKeys.image);
        std::set<int> cols;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                if (screen.pixel(x, y) != byKeys.image.bitmap().pixel(x, y)) cols.insert(x);
        return cols;
    };
    EXPECT_TRUE(shows([&] { return differingColumns() == std::set<int>{403}; }));

    // Tab to the save button and Space: the file is the one of the clicks. The cursor goes with
    // the chart's focus.
    ASSERT_TRUE(tabTo(f.SaveButton));
    EXPECT_FALSE(byKeys.image.cursorColumn());
    EXPECT_TRUE(byKeys.screenShowsBitmap());
    byKeys.boxes.saveAnswer = byKeys.path(QStringLiteral("tasten.csv"));
    press(Qt::Key_Space);
    byMouse.boxes.saveAnswer = byMouse.path(QStringLiteral("maus.csv"));
    byMouse.FormHarness::click(byMouse.form->SaveButton);
    const QByteArray saved = readAll(byKeys.path(QStringLiteral("tasten.csv")));
    EXPECT_FALSE(saved.isEmpty());
    EXPECT_EQ(saved, readAll(byMouse.path(QStringLiteral("maus.csv"))));
}

// The formula alone would leave the last blocks of a long flight out of every export once the
// right marker has moved; the last column stands for the end of the flight.
TEST(RangeSelection, TheLastColumnSelectsThroughTheLastBlock) {
    Range r(1000);
    r.click(Qt::RightButton, 471); // one column before keeps the formula
    EXPECT_EQ(r.invertedColumns(), columns(471, 472));
    EXPECT_EQ(r.form->range(), (RangeSelection{0, 471, 0, 996}));
    r.click(Qt::RightButton, 472); // where the formula gives 998
    EXPECT_EQ(r.invertedColumns(), std::vector<int>{472});
    EXPECT_EQ(r.form->range(), (RangeSelection{0, 472, 0, 1000}));
    EXPECT_TRUE(r.screenShowsBitmap());
    r.boxes.saveAnswer = r.path(QStringLiteral("flug.csv"));
    r.FormHarness::click(r.form->SaveButton);
    const QList<QByteArray> lines = readAll(r.boxes.saveAnswer).split('\n');
    ASSERT_EQ(lines.size(), 1 + 1001 + 1);
    EXPECT_EQ(lines[1001] + '\n', flighttest::csvLine(flighttest::atRow(40 + 1000 % 80)));
}

TEST(RangeSelection, ClicksThatWouldCrossTheOtherMarkerAndMiddleClicksChangeNothing) {
    Range r;
    r.click(Qt::LeftButton, 100);
    r.click(Qt::RightButton, 300);
    const QImage marked = r.image.bitmap().copy();
    struct {
        Qt::MouseButton button;
        int x;
    } ignored[] = {{Qt::LeftButton, 300},
                   {Qt::LeftButton, 301},
                   {Qt::RightButton, 100},
                   {Qt::RightButton, 99},
                   {Qt::MiddleButton, 200}};
    for (const auto& c : ignored) {
        r.click(c.button, c.x);
        EXPECT_EQ(r.image.bitmap(), marked) << c.x;
        EXPECT_EQ(r.form->range(), (RangeSelection{100, 300, 1000, 3000})) << c.x;
    }
}

TEST(RangeSelection, RoundingOfTheSelectedBlock) {
    Range r(1000);
    r.click(Qt::LeftButton, 1);
    EXPECT_EQ(r.form->range().selectionStart, 2);
    r.click(Qt::LeftButton, 236);
    EXPECT_EQ(r.form->range().selectionStart, 499);
}

TEST(RangeSelection, ShortDownloadsMarkOverTheLiveChart) {
    {
        SCOPED_TRACE("one block: nothing to mark");
        Range r(0);
        r.click(Qt::LeftButton, 100);
        EXPECT_TRUE(r.invertedColumns().empty());
        EXPECT_EQ(r.form->range(), (RangeSelection{0, 473, 0, 0}));
    }
    {
        SCOPED_TRACE("four blocks");
        Range r(3);
        EXPECT_FALSE(r.image.showHint); // no final chart
        r.click(Qt::LeftButton, 200);
        r.click(Qt::RightButton, 300);
        EXPECT_EQ(r.invertedColumns(), joined(columns(1, 200), columns(300, 472)));
        EXPECT_EQ(r.form->range().selectionStart, 1); // 600 / 473
        EXPECT_EQ(r.form->range().selectionEnd, 2);
    }
}

TEST(RangeSelection, AResetPutsTheMarkersBackAndTheHiddenChartTakesNoClick) {
    Range r;
    r.click(Qt::LeftButton, 100);
    r.click(Qt::RightButton, 400);
    r.FormHarness::click(r.form->ResetButton1);
    EXPECT_EQ(r.form->range(), (RangeSelection{0, 473, 0, 0}));
    EXPECT_TRUE(r.image.isHidden());
    const QImage hidden = r.image.bitmap().copy();
    QTest::mouseClick(r.form.get(), Qt::LeftButton, Qt::NoModifier,
                      r.image.geometry().topLeft() + QPoint(100, 70));
    EXPECT_EQ(r.form->range(), (RangeSelection{0, 473, 0, 0}));
    EXPECT_EQ(r.image.bitmap(), hidden);
}

TEST(CsvExport, FileIsTheHeaderAndOneLinePerBlockOfTheRange) {
    Export e;
    e.save(e.path(QStringLiteral("flug.csv")));
    EXPECT_EQ(readAll(e.path(QStringLiteral("flug.csv"))), ThreeBlocks);
    EXPECT_EQ(e.boxes.saveRequests, QStringList{QStringLiteral("*.csv")});
    EXPECT_TRUE(e.boxes.errors.isEmpty());
    EXPECT_TRUE(e.boxes.messages.isEmpty());
}

TEST(CsvExport, OneBlockRange) {
    Export e;
    QTest::mouseClick(e.form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(472, 60));
    ASSERT_EQ(e.form->range().selectionStart, 2);
    e.save(e.path(QStringLiteral("eins.csv")));
    EXPECT_EQ(readAll(e.path(QStringLiteral("eins.csv"))),
              QByteArray("255;29;3;1;2;3;4;\r\n4095;4095;4095;255;255;255;255;\r\n"));
}

TEST(CsvExport, NarrowedRangeKeepsTheDownloadsBlockCountInTheHeader) {
    FormHarness h;
    download(h, flighttest::header(0xFF, 29, 4731 * 9) + flighttest::blocks(4731, 0xFF));
    QTest::mouseClick(h.form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
    QTest::mouseClick(h.form->Image1, Qt::RightButton, Qt::NoModifier, QPoint(400, 60));
    h.boxes.saveAnswer = h.path(QStringLiteral("teil.csv"));
    h.click(h.form->SaveButton);
    const QList<QByteArray> lines = readAll(h.path(QStringLiteral("teil.csv"))).split('\n');
    ASSERT_EQ(lines.size(), 3002 + 1); // the last line end leaves an empty piece
    EXPECT_EQ(lines[0], "255;29;4731;0;0;0;0;\r");
    const auto line = [](int k) { return flighttest::csvLine(sample(k)).chopped(1); };
    EXPECT_EQ(lines[1], line(1000));
    EXPECT_EQ(lines[3001], line(4000));
    EXPECT_EQ(lines[3002], "");
}

TEST(CsvExport, AfterAResetTheNextDownloadIsWhatIsSaved) {
    Export e;
    e.click(e.form->ResetButton1);
    EXPECT_FALSE(e.form->SaveButton->isEnabled());
    download(e, flighttest::header(0xFF, 12, 18) + flighttest::encode(Full, 0xFF) +
                    flighttest::encode(Example, 0xFF));
    ASSERT_TRUE(e.form->SaveButton->isEnabled());
    e.save(e.path(QStringLiteral("neu.csv")));
    EXPECT_EQ(readAll(e.path(QStringLiteral("neu.csv"))),
              QByteArray("255;12;2;0;0;0;0;\r\n4095;4095;4095;255;255;255;255;\r\n"
                         "2576;517;500;10;20;30;40;\r\n"));
}

TEST(CsvExport, FileNameRules) {
    {
        SCOPED_TRACE("no extension is added");
        Export e;
        e.save(e.path(QStringLiteral("flug")));
        EXPECT_EQ(readAll(e.path(QStringLiteral("flug"))), ThreeBlocks);
        EXPECT_EQ(QDir(e.dir.path()).entryList(QDir::Files),
                  (QStringList{QStringLiteral("flug"), QStringLiteral("loggerc.ini")}));
    }
    {
        SCOPED_TRACE("the untouched default writes nothing");
        Export e;
        e.save(e.path(QStringLiteral("*.csv")));
        EXPECT_EQ(QDir(e.dir.path()).entryList(QDir::Files),
                  QStringList{QStringLiteral("loggerc.ini")});
        EXPECT_TRUE(e.boxes.errors.isEmpty());
    }
    {
        SCOPED_TRACE("cancel");
        Export e;
        e.save(QString());
        EXPECT_EQ(QDir(e.dir.path()).entryList(QDir::Files),
                  QStringList{QStringLiteral("loggerc.ini")});
        EXPECT_TRUE(e.boxes.errors.isEmpty());
    }
    {
        SCOPED_TRACE("an existing file is replaced whole");
        Export e;
        QFile old(e.path(QStringLiteral("alt.csv")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4096, 'x'));
        old.close();
        e.save(e.path(QStringLiteral("alt.csv")));
        EXPECT_EQ(readAll(e.path(QStringLiteral("alt.csv"))), ThreeBlocks);
    }
}

TEST(CsvExport, FailingFileOperationsShowTheGermanErrorAndChangeNothingElse) {
    SKIP_WITHOUT_FILE_MODES();
    SKIP_IN_PORTABLE_BUILD("system reason for each failed write");
    struct Case {
        const char* name;
        QString (*path)(Export&);
        const char* text;
    };
    const Case cases[] = {
        {"folder without write access",
         [](Export& e) {
             QDir(e.dir.path()).mkdir(QStringLiteral("nur-lesen"));
             ::chmod(QFile::encodeName(e.path(QStringLiteral("nur-lesen"))).constData(), 0555);
             return e.path(QStringLiteral("nur-lesen/flug.csv"));
         },
         "Dateizugriff verweigert"},
        {"a folder in the path is a file",
         [](Export& e) { return e.path(QStringLiteral("loggerc.ini/flug.csv")); },
         "Pfad nicht gefunden"},
        {"missing folder", [](Export& e) { return e.path(QStringLiteral("fehlt/flug.csv")); },
         "Pfad nicht gefunden"},
        {"the name of a folder", [](Export& e) { return e.dir.path(); },
         "Der Name gehört zu einem Ordner, nicht zu einer Datei"},
        {"full disk", [](Export&) { return QStringLiteral("/dev/full"); }, "Datenträger voll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Export e;
        ::chmod(QFile::encodeName(e.dir.path()).constData(), 0755);
        const Recording before = e.form->recording();
        const QImage chart = e.form->Image1->bitmap().copy();
        const QString path = c.path(e);
        asOrdinaryUser([&] { e.save(path); });
        ASSERT_EQ(e.boxes.errors.size(), 1);
        EXPECT_EQ(e.boxes.errors[0], QString::fromUtf8(c.text) + QStringLiteral("\n") + path);
        EXPECT_EQ(e.form->recording().lastBlock, 2);
        EXPECT_TRUE(e.form->recording().blocks == before.blocks);
        EXPECT_EQ(e.form->range(), (RangeSelection{0, 473, 0, 2}));
        EXPECT_EQ(e.form->Image1->bitmap(), chart);
        EXPECT_TRUE(e.form->SaveButton->isEnabled());
        EXPECT_FALSE(e.form->busy());
        // The user can go on with another name.
        e.save(e.path(QStringLiteral("zweiter.csv")));
        EXPECT_EQ(readAll(e.path(QStringLiteral("zweiter.csv"))), ThreeBlocks);
        EXPECT_EQ(e.boxes.errors.size(), 1);
    }
}

TEST(CsvExport, AWriteCutShortByTheFileSizeLimitIsReported) {
    SKIP_IN_PORTABLE_BUILD("system reason for each failed write");
    // The first write is cut at the limit and the next one fails: the loop must not
    // take the short write for the whole file.
    FormHarness h;
    download(h, flighttest::header(0xFF, 29, 4731 * 9) + flighttest::blocks(4731, 0xFF));
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    h.boxes.saveAnswer = h.path(QStringLiteral("gross.csv"));
    h.click(h.form->SaveButton);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(h.boxes.errors.size(), 1);
    EXPECT_TRUE(h.boxes.errors[0].startsWith(QStringLiteral("Datei zu groß")))
        << h.boxes.errors[0].toStdString();
    EXPECT_EQ(readAll(h.path(QStringLiteral("gross.csv"))).size(), 1000);
}

TEST(CsvExport, FailuresOfTheFileSystemLoseNothing) {
    SKIP_IN_PORTABLE_BUILD("system reason for each failed write");
    constexpr int BlockCount = 2000;
    for (const DiskFault& c : DiskFaults) {
        SCOPED_TRACE(c.name);
        FormHarness h;
        download(h, flighttest::header(0xFF, 12, BlockCount * 9) +
                        flighttest::blocks(BlockCount, 0xFF));
        QTest::mouseClick(h.form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
        QTest::mouseClick(h.form->Image1, Qt::RightButton, Qt::NoModifier, QPoint(400, 60));
        const RangeSelection range = h.form->range();
        ASSERT_EQ(h.form->recording().lastBlock, BlockCount - 1);
        ASSERT_GT(range.selectionStart, 0);
        ASSERT_LT(range.selectionEnd, BlockCount - 1);
        QByteArray expected = QStringLiteral("255;12;%1;0;0;0;0;\r\n").arg(BlockCount).toLatin1();
        for (int k = range.selectionStart; k <= range.selectionEnd; ++k)
            expected += flighttest::csvLine(sample(k));
        ASSERT_GT(expected.size(), 16 * 1024); // more than the small disk holds

        const QString disk = h.path(QStringLiteral("disk"));
        ASSERT_TRUE(QDir().mkpath(disk));
        const std::string why = mountTmpfs(disk, c.flags, c.options);
        if (!why.empty()) GTEST_SKIP() << "no file system of our own here (" << why << ")";

        const Recording before = h.form->recording();
        const QImage chart = h.form->Image1->bitmap().copy();
        const QString path = disk + QStringLiteral("/flug.csv");
        h.boxes.saveAnswer = path;
        h.click(h.form->SaveButton);
        ASSERT_EQ(h.boxes.errors.size(), 1);
        // A file left with part of the bytes is said to be incomplete.
        EXPECT_EQ(h.boxes.errors[0],
                  QString::fromUtf8(c.text) + QStringLiteral("\n") + path +
                      (c.partial ? QStringLiteral("\nDie Datei ist unvollständig.") : QString()));
        EXPECT_EQ(h.form->recording().lastBlock, before.lastBlock);
        EXPECT_TRUE(h.form->recording().blocks == before.blocks);
        EXPECT_EQ(h.form->range(), range);
        EXPECT_TRUE(h.form->Image1->bitmap() == chart);
        EXPECT_TRUE(h.form->SaveButton->isEnabled());
        if (c.partial) {
            const QByteArray part = readAll(path);
            EXPECT_GT(part.size(), 0);
            EXPECT_LT(part.size(), expected.size());
            EXPECT_TRUE(expected.startsWith(part));
        } else {
            EXPECT_FALSE(QFile::exists(path));
        }

        const QString good = h.path(QStringLiteral("flug.csv"));
        h.boxes.saveAnswer = good;
        h.click(h.form->SaveButton);
        EXPECT_EQ(h.boxes.errors.size(), 1);
        EXPECT_TRUE(readAll(good) == expected);
        ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    }
}
