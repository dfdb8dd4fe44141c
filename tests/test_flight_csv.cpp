// The CSV export byte for byte, its file name rules, and failing writes that must reach the
// error box instead of leaving a silently cut file.
#include "flightdata/CsvExport.h"
#include "support/FormHarness.h"
#include "test_flight_stream.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace flighttest;

namespace {
// The first byte holds two nibbles: the low one, A, tops the altitude, 0xA10 = 2576, and the high
// one, 2, tops the speed, 0x205 = 517. The next pair, 0x01F4, is 500. These are the values in the
// second line of ThreeBlocks.
const DataBlock Example{0x2A, 0x10, 0x05, 0x01, 0xF4, 10, 20, 30, 40};
// With all bits set, the two-byte third value comes out as 4095 and not 65535.
const DataBlock Full{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The marker for a file that cannot be opened differs from an empty result, so a missing file is
// not mistaken for an empty one.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct Export : FormHarness {
    Export() {
        QCoreApplication::processEvents();
        // As a download of three blocks leaves it.
        AppState.HeaderFlags = 0xFF;
        AppState.HeaderRate = 29;
        AppState.HeaderExtra = {1, 2, 3, 4};
        AppState.DataBlocks[0] = Example;
        AppState.DataBlocks[1] = DataBlock{};
        AppState.DataBlocks[2] = Full;
        AppState.LastBlock = 2;
        AppState.SelectionStart = 0;
        AppState.SelectionEnd = 2;
        // A click on a disabled button does nothing, so Save() needs the button enabled first.
        Form->SaveButton->setEnabled(true);
    }
    // Clicks the toolbar's save button with the dialog answering `answer`.
    void Save(const QString& answer) {
        // The answer has to be in place before the click, because the dialog is answered while the
        // click is being handled.
        SaveAnswer = answer;
        QTest::mouseClick(Form->SaveButton, Qt::LeftButton);
    }
};

// Root may write anywhere: the save runs as an ordinary user, so a folder's mode applies.
template <class F> void AsOrdinaryUser(F f) {
    // Only the effective user is switched, so the process can return to root afterwards. Without
    // root rights f simply runs as the current user.
    const bool root = ::geteuid() == 0;
    if (root && ::seteuid(65534) != 0) {
        ADD_FAILURE() << "seteuid: " << std::strerror(errno);
        return;
    }
    f();
    // If root cannot be regained, the remaining tests would run as the wrong user, so the whole
    // run is aborted.
    if (root && ::seteuid(0) != 0) std::abort();
}

// The first line holds flags, rate, block count and the four extra bytes; the count 3 is LastBlock
// + 1. Every line ends with a semicolon and CR LF.
const QByteArray ThreeBlocks = "255;29;3;1;2;3;4;\r\n"
                               "2576;517;500;10;20;30;40;\r\n"
                               "0;0;0;0;0;0;0;\r\n"
                               "4095;4095;4095;255;255;255;255;\r\n";
} // namespace

TEST(CsvExport, FileIsTheHeaderAndOneLinePerBlockOfTheRange) {
    Export e;
    e.Save(e.Path(QStringLiteral("flug.csv")));
    EXPECT_EQ(ReadAll(e.Path(QStringLiteral("flug.csv"))), ThreeBlocks);
    EXPECT_EQ(e.SaveRequests, QStringList{QStringLiteral("*.csv")});
    EXPECT_EQ(AppState.ExportFileName, e.Path(QStringLiteral("flug.csv")));
    EXPECT_TRUE(e.Errors.isEmpty());
    EXPECT_TRUE(e.Messages.isEmpty());
}

TEST(CsvExport, NarrowedRangeKeepsTheDownloadsBlockCountInTheHeader) {
    Export e;
    for (int i = 0; i <= 4730; ++i)
        AppState.DataBlocks[static_cast<size_t>(i)] = Sample(i);
    AppState.LastBlock = 4730;
    AppState.HeaderExtra = {0, 0, 0, 0};
    AppState.SelectionEnd = 4730;
    e.Form->DrawFinalChart();
    // 4730 blocks on 473 columns are 10 blocks a column: the left click at column 100 starts the
    // range at block 1000, the right click at column 400 ends it at block 4000. Both ends are
    // included, which gives 3001 block lines and one header line.
    QTest::mouseClick(e.Form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
    QTest::mouseClick(e.Form->Image1, Qt::RightButton, Qt::NoModifier, QPoint(400, 60));
    e.Save(e.Path(QStringLiteral("teil.csv")));
    const QList<QByteArray> lines = ReadAll(e.Path(QStringLiteral("teil.csv"))).split('\n');
    ASSERT_EQ(lines.size(), 3002 + 1); // the last line end leaves an empty piece
    EXPECT_EQ(lines[0], "255;29;4731;0;0;0;0;\r");
    const auto line = [](const DataBlock& b) { return CsvLine(b).chopped(1); }; // split left the CR
    EXPECT_EQ(lines[1], line(Sample(1000)));
    EXPECT_EQ(lines[3001], line(Sample(4000)));
    EXPECT_EQ(lines[3002], "");
}

TEST(CsvExport, AfterAResetTheHeaderCountsOneBlockAndBlockZeroIsWritten) {
    Export e;
    // After the reset LastBlock + 1 is 1, yet block 0 still holds its data, so the export has one
    // block line and saving stays possible.
    e.Form->ResetButton1Click();
    EXPECT_TRUE(e.Form->SaveButton->isEnabled());
    e.Save(e.Path(QStringLiteral("reset.csv")));
    EXPECT_EQ(ReadAll(e.Path(QStringLiteral("reset.csv"))),
              QByteArray("255;29;1;1;2;3;4;\r\n2576;517;500;10;20;30;40;\r\n"));
}

TEST(CsvExport, OneBlockRange) {
    Export e;
    // Equal ends still select one block, and the header goes on counting all three. CsvText is
    // called directly, without dialog or file.
    AppState.SelectionStart = AppState.SelectionEnd = 2;
    EXPECT_EQ(CsvText(AppState), "255;29;3;1;2;3;4;\r\n4095;4095;4095;255;255;255;255;\r\n");
}

TEST(CsvExport, FileNameRules) {
    {
        SCOPED_TRACE("no extension is added");
        Export e;
        e.Save(e.Path(QStringLiteral("flug")));
        EXPECT_EQ(ReadAll(e.Path(QStringLiteral("flug"))), ThreeBlocks);
        EXPECT_EQ(QDir(e.Dir.path()).entryList(QDir::Files),
                  (QStringList{QStringLiteral("flug"), QStringLiteral("loggerc.ini")}));
    }
    {
        SCOPED_TRACE("the untouched default writes nothing");
        Export e;
        e.Save(e.Path(QStringLiteral("*.csv")));
        EXPECT_EQ(QDir(e.Dir.path()).entryList(QDir::Files),
                  QStringList{QStringLiteral("loggerc.ini")});
        // The name is remembered although nothing was written under it.
        EXPECT_EQ(AppState.ExportFileName, e.Path(QStringLiteral("*.csv")));
        EXPECT_TRUE(e.Errors.isEmpty());
    }
    {
        SCOPED_TRACE("cancel");
        Export e;
        AppState.ExportFileName = QStringLiteral("vorher.csv");
        // A null string is the dialog's answer for cancel; unlike the untouched default, it leaves
        // the remembered name as it was.
        e.Save(QString());
        EXPECT_EQ(QDir(e.Dir.path()).entryList(QDir::Files),
                  QStringList{QStringLiteral("loggerc.ini")});
        EXPECT_EQ(AppState.ExportFileName, QStringLiteral("vorher.csv"));
    }
    {
        SCOPED_TRACE("an existing file is replaced whole");
        Export e;
        QFile old(e.Path(QStringLiteral("alt.csv")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The old content is longer than the export, so a tail left over from it would show in the
        // comparison.
        old.write(QByteArray(4096, 'x'));
        old.close();
        e.Save(e.Path(QStringLiteral("alt.csv")));
        EXPECT_EQ(ReadAll(e.Path(QStringLiteral("alt.csv"))), ThreeBlocks);
    }
}

TEST(CsvExport, FailingFileOperationsShowTheGermanErrorAndChangeNothingElse) {
    struct Case {
        const char* name;
        // A function rather than a fixed string, because most paths depend on the folder of the
        // Export made for that case, and one case has to prepare a folder first.
        QString (*path)(Export&);
        const char* text;
    };
    // Each case fails at a different point: opening in a folder of mode 0555, passing through a
    // file, a missing folder, opening a folder as a file, and writing to /dev/full, where every
    // write fails with ENOSPC.
    const Case cases[] = {
        {"folder without write access",
         [](Export& e) {
             QDir(e.Dir.path()).mkdir(QStringLiteral("nur-lesen"));
             ::chmod(QFile::encodeName(e.Path(QStringLiteral("nur-lesen"))).constData(), 0555);
             return e.Path(QStringLiteral("nur-lesen/flug.csv"));
         },
         "Dateizugriff verweigert"},
        {"a folder in the path is a file",
         [](Export& e) { return e.Path(QStringLiteral("loggerc.ini/flug.csv")); },
         "Pfad nicht gefunden"},
        {"missing folder", [](Export& e) { return e.Path(QStringLiteral("fehlt/flug.csv")); },
         "Pfad nicht gefunden"},
        {"the name of a folder", [](Export& e) { return e.Dir.path(); },
         "Der Name gehört zu einem Ordner, nicht zu einer Datei"},
        {"full disk", [](Export&) { return QStringLiteral("/dev/full"); }, "Datenträger voll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Mode 0755 below lets a user who does not own the folder pass through it, so that each
        // case fails for its own reason.
        Export e;
        ::chmod(QFile::encodeName(e.Dir.path()).constData(), 0755);
        // Built before the user is switched, since making the read-only folder needs write access
        // to its parent.
        const QString path = c.path(e);
        AsOrdinaryUser([&] { e.Save(path); });
        ASSERT_EQ(e.Errors.size(), 1);
        EXPECT_EQ(e.Errors[0], QString::fromUtf8(c.text) + QStringLiteral("\n") + path);
        EXPECT_EQ(AppState.ExportFileName, path);
        EXPECT_EQ(AppState.LastBlock, 2);
        EXPECT_EQ(AppState.SelectionEnd, 2);
        EXPECT_TRUE(e.Form->SaveButton->isEnabled());
        // The user can go on with another name.
        e.Save(e.Path(QStringLiteral("zweiter.csv")));
        EXPECT_EQ(ReadAll(e.Path(QStringLiteral("zweiter.csv"))), ThreeBlocks);
        EXPECT_EQ(e.Errors.size(), 1);
    }
}

TEST(CsvExport, AWriteCutShortByTheFileSizeLimitIsReported) {
    // The first write is cut at the limit and the next one fails: the loop must not
    // take the short write for the whole file.
    Export e;
    // Each block makes a line of 33 bytes, about 156 KB in all, far beyond the limit of 1000 set
    // below.
    for (int i = 0; i <= 4730; ++i)
        AppState.DataBlocks[static_cast<size_t>(i)] = Full;
    AppState.LastBlock = AppState.SelectionEnd = 4730;
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error code that
    // the export can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered; the hard limit stays, so the old value can be set again
    // after the save.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    e.Save(e.Path(QStringLiteral("gross.csv")));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // Limit and signal handler are restored before this check, because a failing ASSERT leaves the
    // test at once.
    ASSERT_EQ(e.Errors.size(), 1);
    EXPECT_TRUE(e.Errors[0].startsWith(QStringLiteral("Datei zu groß")))
        << e.Errors[0].toStdString();
    // The part written before the failure stays on disk; the error box is what tells the user that
    // it is incomplete.
    EXPECT_EQ(ReadAll(e.Path(QStringLiteral("gross.csv"))).size(), 1000);
}

TEST(CsvExport, ErrorTexts) {
    struct {
        int error;
        const char* text;
    } cases[] = {
        {EACCES, "Dateizugriff verweigert"}, {EPERM, "Dateizugriff verweigert"},
        {ENOENT, "Pfad nicht gefunden"},     {ENOSPC, "Datenträger voll"},
        {EDQUOT, "Datenträger voll"},        {EROFS, "Schreibgeschützter Datenträger"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileErrorText(c.error), QString::fromUtf8(c.text)) << c.error;
    // A code without a text of its own falls back to a general text with the number, 5 for EIO on
    // Linux.
    EXPECT_TRUE(FileErrorText(EIO).startsWith(QStringLiteral("Ein-/Ausgabefehler 5 (")));
}
