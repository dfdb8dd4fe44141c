// Writing the export file on a real file system: the file holds exactly the bytes, and every
// failure gives the German reason and the name. The window's export leaves what reached the file
// in it and says it is incomplete; the command line's output is written whole or not at all.
#include "flightdata/CsvFormat.h"
#include "flightdata/ExportFile.h"
#include "support/FileContents.h"
#include "support/FlightStreams.h"

#include "support/FileSystemFaults.h"
#include "support/Portable.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/resource.h>
#endif

using namespace flighttest;

namespace {
// The export of a download of n samples.
std::string exportOf(int n) {
    // n must be at least 1: the last index, n - 1, is both the recording's last block and the
    // inclusive end of the exported range.
    Recording r;
    r.header = {0xFF, 12, 0, 0, {0, 0, 0, 0}};
    for (int i = 0; i < n; ++i)
        r.blocks.push_back(sample(i));
    r.lastBlock = n - 1;
    return csvText(r, 0, n - 1);
}

// The failure's text, empty when the write succeeded.
QString failureOf(const QString& path, const std::string& bytes) {
    // Another kind of exception is not caught here and fails the test, so an empty text really
    // means that the write returned.
    try {
        writeExportFile(path, bytes);
    } catch (const Failure& e) {
        return e.message();
    }
    return {};
}

// The line a failure adds when the file holds part of the bytes.
const QString Incomplete = QStringLiteral("\nDie Datei ist unvollständig.");

struct Folder {
    QTemporaryDir dir;
    // QTemporaryDir lets its owner alone in. With 0755 other users can enter and read too, so a
    // step run as another user meets the failure under test and not a closed parent folder.
    Folder() { ::chmod(QFile::encodeName(dir.path()).constData(), 0755); }
    QString path(const QString& name) const { return dir.filePath(name); }
};
// Why a file cannot be written, as the writers tell it, for the cases every writer meets.
struct PathFailure {
    const char* name;
    // Called with the case's folder before the write: it puts in place what the case needs and
    // gives the path to write to. The table can thus be built before there is a folder.
    std::function<QString(Folder&)> path;
    const char* text;
};

std::vector<PathFailure> pathFailures() {
    return {
        {"folder without write access",
         [](Folder& f) {
             // The folder is made before its write permission goes. Mode 0555 still lets the path
             // be followed, so what is refused is creating the file.
             QDir(f.dir.path()).mkdir(QStringLiteral("nur-lesen"));
             ::chmod(QFile::encodeName(f.path(QStringLiteral("nur-lesen"))).constData(), 0555);
             return f.path(QStringLiteral("nur-lesen/flug.csv"));
         },
         "Dateizugriff verweigert"},
        {"a folder in the path is a file",
         [](Folder& f) {
             // A plain file where a folder should be gives ENOTDIR, which has the same text as a
             // missing folder's ENOENT.
             QFile file(f.path(QStringLiteral("datei")));
             if (file.open(QIODevice::WriteOnly)) file.close();
             return f.path(QStringLiteral("datei/flug.csv"));
         },
         "Pfad nicht gefunden"},
        {"missing folder", [](Folder& f) { return f.path(QStringLiteral("fehlt/flug.csv")); },
         "Pfad nicht gefunden"},
        {"the name of a folder", [](Folder& f) { return f.dir.path(); },
         "Der Name gehört zu einem Ordner, nicht zu einer Datei"},
        {"a name too long", [](Folder& f) { return f.path(QString(300, QLatin1Char('a'))); },
         "Dateiname zu lang"},
    };
}

} // namespace

TEST(ExportFile, WritesExactlyTheBytesUnderTheNameGiven) {
    Folder f;
    const std::string bytes = exportOf(3);
    // No extension is added.
    writeExportFile(f.path(QStringLiteral("flug")), bytes);
    EXPECT_EQ(readAll(f.path(QStringLiteral("flug"))).toStdString(), bytes);
    EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("flug")});

    // An existing longer file is replaced whole.
    QFile old(f.path(QStringLiteral("alt.csv")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Far longer than the export of three blocks, so a write that did not cut the old file would
    // leave x's at its end.
    old.write(QByteArray(4096, 'x'));
    old.close();
    writeExportFile(f.path(QStringLiteral("alt.csv")), bytes);
    EXPECT_EQ(readAll(f.path(QStringLiteral("alt.csv"))).toStdString(), bytes);
}

TEST(ExportFile, FailuresGiveTheGermanReasonAndTheName) {
    SKIP_WITHOUT_FILE_MODES();
    SKIP_IN_PORTABLE_BUILD("system reason for each failed write");
    std::vector<PathFailure> cases = pathFailures();
    // Second: the file whose bytes must stay, below.
    cases.insert(cases.begin() + 1, {"a read-only file",
                                     [](Folder& f) {
                                         const QString p = f.path(QStringLiteral("fest.csv"));
                                         QFile file(p);
                                         // The content goes in and the file is closed before 0444
                                         // takes the right to write away.
                                         if (file.open(QIODevice::WriteOnly)) file.write("alt");
                                         file.close();
                                         ::chmod(QFile::encodeName(p).constData(), 0444);
                                         return p;
                                     },
                                     "Dateizugriff verweigert"});
    // /dev/full can be opened, but a write to it fails with ENOSPC. No byte got in, so the message
    // below has no line about an incomplete file.
    cases.push_back(
        {"full disk", [](Folder&) { return QStringLiteral("/dev/full"); }, "Datenträger voll"});
    const std::string bytes = exportOf(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        // Set up with the test's own rights; the write alone runs under asOrdinaryUser(), because
        // a privileged user passes over the mode bits.
        const QString path = c.path(f);
        QString failure;
        asOrdinaryUser([&] { failure = failureOf(path, bytes); });
        EXPECT_EQ(failure, QString::fromUtf8(c.text) + QStringLiteral("\n") + path);
    }
    // What was in a file that could not be opened stays.
    Folder f;
    // Index 1 is the read-only file inserted above; a change to the insertions must keep it there.
    const QString readOnly = cases[1].path(f);
    asOrdinaryUser([&] { failureOf(readOnly, bytes); });
    EXPECT_EQ(readAll(readOnly), QByteArray("alt"));
}

TEST(ExportFile, AWriteCutShortByTheFileSizeLimitIsReported) {
    SKIP_IN_PORTABLE_BUILD("system reason for each failed write");
    // The first write is cut at the limit and the next one fails: the loop must not take the
    // short write for the whole file.
    Folder f;
    const QString path = f.path(QStringLiteral("gross.csv"));
    const std::string bytes = exportOf(500);
    // The limit set below is 1000 bytes, so a shorter export would be written without failing.
    ASSERT_GT(bytes.size(), 1000u);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with
    // EFBIG, which the writer can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Lowering the soft limit alone keeps the hard one, so the old value can be set again without
    // special rights.
    rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, the test's own output files included, so it is in
    // force for this one call and lifted before the results are checked.
    const QString failure = failureOf(path, bytes);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(failure, QStringLiteral("Datei zu groß\n") + path + Incomplete);
    EXPECT_EQ(readAll(path).toStdString(), bytes.substr(0, 1000));
}

TEST(ExportFile, FailuresOfTheFileSystemKeepWhatWasWritten) {
    SKIP_IN_PORTABLE_BUILD("system reason for each failed write");
    const std::string bytes = exportOf(2000);
    ASSERT_GT(bytes.size(), 16u * 1024); // more than the small disk holds
    for (const DiskFault& c : DiskFaults) {
        SCOPED_TRACE(c.name);
        // Declared before the mount, so the disk is detached at the end of the loop's body before
        // the folder is removed.
        Folder f;
        const QString disk = f.path(QStringLiteral("disk"));
        ASSERT_TRUE(QDir().mkpath(disk));
        // A non-empty result is the reason why mounting failed. A read-only fault can be given at
        // once here, since no file has to be put on the disk first.
        const std::string why = mountTmpfs(disk, c.flags, c.options);
        if (!why.empty()) GTEST_SKIP() << "no file system of our own here (" << why << ")";

        const QString path = disk + QStringLiteral("/flug.csv");
        EXPECT_EQ(failureOf(path, bytes), QString::fromUtf8(c.text) + QStringLiteral("\n") + path +
                                              (c.partial ? Incomplete : QString()));
        // A fault that strikes midway leaves a true beginning of the bytes: more than nothing,
        // less than the whole, and no gap.
        if (c.partial) {
            const std::string part = readAll(path).toStdString();
            EXPECT_GT(part.size(), 0u);
            EXPECT_LT(part.size(), bytes.size());
            EXPECT_EQ(bytes.substr(0, part.size()), part);
        } else {
            EXPECT_FALSE(QFile::exists(path));
        }
        ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    }
}

// The command line's output: written beside the file and put in its place whole.
TEST(WholeExportFile, ReplacesTheFileInOneStepAndLeavesNothingElse) {
    Folder f;
    const std::string bytes = exportOf(3);
    writeExportFileWhole(f.path(QStringLiteral("flug.csv")), bytes);
    EXPECT_EQ(readAll(f.path(QStringLiteral("flug.csv"))).toStdString(), bytes);

    QFile old(f.path(QStringLiteral("alt.csv")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(4096, 'x'));
    old.close();
    writeExportFileWhole(f.path(QStringLiteral("alt.csv")), bytes);
    EXPECT_EQ(readAll(f.path(QStringLiteral("alt.csv"))).toStdString(), bytes);

#ifndef _WIN32 // QFile::link makes a shortcut there, which is a file of its own
    // Through a link, the file it leads to is replaced and the link stays.
    ASSERT_TRUE(QFile::link(f.path(QStringLiteral("alt.csv")), f.path(QStringLiteral("link"))));
    // Five blocks instead of three, so the content read below can come from this write alone.
    writeExportFileWhole(f.path(QStringLiteral("link")), exportOf(5));
    // Putting the new file in place of the name itself would turn the link into a plain file.
    EXPECT_TRUE(QFileInfo(f.path(QStringLiteral("link"))).isSymLink());
    EXPECT_EQ(readAll(f.path(QStringLiteral("alt.csv"))).toStdString(), exportOf(5));
#else
    // Writes a plain file of that name, so the listing below is the same on both platforms.
    writeExportFileWhole(f.path(QStringLiteral("link")), exportOf(5));
#endif

    // Hidden and system entries are listed too, so a helper file left beside the output would show
    // even under a dotted name.
    EXPECT_EQ(QDir(f.dir.path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDir::Name),
              (QStringList{QStringLiteral("alt.csv"), QStringLiteral("flug.csv"),
                           QStringLiteral("link")}));
}

TEST(WholeExportFile, FailuresLeaveNoFileAndAnExistingOneAsItWas) {
    SKIP_WITHOUT_FILE_MODES();
    SKIP_IN_PORTABLE_BUILD("system reason for each failed write");
    std::vector<PathFailure> cases = pathFailures();
    cases.insert(cases.begin() + 1,
                 {"an existing file in a folder without write access",
                  [](Folder& f) {
                      // The old file must be made before the folder is closed. The file itself can
                      // be written, but replacing it takes a new file beside it, which the
                      // folder's mode 0555 forbids.
                      QDir(f.dir.path()).mkdir(QStringLiteral("nur-lesen"));
                      QFile file(f.path(QStringLiteral("nur-lesen/alt.csv")));
                      if (file.open(QIODevice::WriteOnly)) file.write("alt");
                      file.close();
                      ::chmod(QFile::encodeName(f.path(QStringLiteral("nur-lesen"))).constData(),
                              0555);
                      return file.fileName();
                  },
                  "Dateizugriff verweigert"});
    // Each entry as its path and size, sorted because QDirIterator promises no order. An old file
    // of 3 bytes overwritten by the export would show by its size.
    const auto everything = [](const QString& folder) {
        QStringList out;
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next() + u' ' + QString::number(it.fileInfo().size());
        out.sort();
        return out;
    };
    const std::string bytes = exportOf(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        const QString path = c.path(f);
        // Taken after path() has set the case up, so its files belong to the state that must stay.
        const QStringList before = everything(f.dir.path());
        QString failure;
        asOrdinaryUser([&] {
            try {
                writeExportFileWhole(path, bytes);
            } catch (const Failure& e) {
                failure = e.message();
            }
        });
        EXPECT_EQ(failure, QString::fromUtf8(c.text) + QStringLiteral("\n") + path);
        EXPECT_EQ(everything(f.dir.path()), before);
    }
    // A device has no file to replace: it is written straight into.
    try {
        writeExportFileWhole(QStringLiteral("/dev/full"), bytes);
        // Reached when nothing was thrown; without it the test would pass although no failure was
        // reported.
        ADD_FAILURE() << "/dev/full took the bytes";
    } catch (const Failure& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Datenträger voll\n/dev/full"));
    }
}

// A small disk that fills up or is read-only: no file is left, one that was there stays.
TEST(WholeExportFile, FailuresOfTheFileSystemLeaveNothing) {
    SKIP_IN_PORTABLE_BUILD("system reason for each failed write");
    const std::string bytes = exportOf(2000);
    ASSERT_GT(bytes.size(), 16u * 1024); // more than the small disk holds
    for (const DiskFault& c : DiskFaults) {
        for (const bool existed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (existed ? ", a file there" : ", a new file"));
            Folder f;
            const QString disk = f.path(QStringLiteral("disk"));
            ASSERT_TRUE(QDir().mkpath(disk));
            // Mounted writable, even for the read-only fault, because the old file has to be put
            // on the disk first.
            const std::string why = mountTmpfs(disk, 0, c.options);
            if (!why.empty()) GTEST_SKIP() << "no file system of our own here (" << why << ")";
            const QString path = disk + QStringLiteral("/flug.csv");
            if (existed) {
                // The file object ends with this block, which closes it: Linux refuses to remount
                // a disk read-only while a file on it is open for writing.
                QFile old(path);
                ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("alt") == 3);
            }
            if (c.flags & MS_RDONLY) {
                // MS_REMOUNT changes the flags of the mount that is there, so its old file stays;
                // source and type are ignored.
                ASSERT_EQ(::mount(nullptr, QFile::encodeName(disk).constData(), nullptr,
                                  MS_REMOUNT | MS_RDONLY, nullptr),
                          0)
                    << std::strerror(errno);
            }
            QString failure;
            try {
                writeExportFileWhole(path, bytes);
            } catch (const Failure& e) {
                failure = e.message();
            }
            // Incomplete is not added even when the disk fills up midway, since the half-written
            // file is not kept under the name.
            EXPECT_EQ(failure, QString::fromUtf8(c.text) + QStringLiteral("\n") + path);
            EXPECT_EQ(QDir(disk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                      existed ? QStringList{QStringLiteral("flug.csv")} : QStringList());
            if (existed) {
                EXPECT_EQ(readAll(path), QByteArray("alt"));
            }
            ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
        }
    }
}

TEST(ExportFile, ErrorTexts) {
    const struct {
        int error;
        const char* text;
    } cases[] = {
        {EACCES, "Dateizugriff verweigert"},
        {EPERM, "Dateizugriff verweigert"},
        {ENOENT, "Pfad nicht gefunden"},
        {ENOTDIR, "Pfad nicht gefunden"},
        {ENOSPC, "Datenträger voll"},
#ifdef EDQUOT // not on Windows
        {EDQUOT, "Datenträger voll"},
#endif
        {EFBIG, "Datei zu groß"},
        {EISDIR, "Der Name gehört zu einem Ordner, nicht zu einer Datei"},
        {EROFS, "Schreibgeschützter Datenträger"},
        {EBUSY, "Die Datei wird von einem anderen Programm verwendet"},
        {ETXTBSY, "Die Datei wird von einem anderen Programm verwendet"},
        {ENAMETOOLONG, "Dateiname zu lang"},
        {EMFILE, "Zu viele offene Dateien"},
        {ENFILE, "Zu viele offene Dateien"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileErrorText(c.error), QString::fromUtf8(c.text)) << c.error;
    // EIO, number 5, is not in the table: the fallback gives the number and the system's own
    // words, which are read in the local 8-bit encoding.
    EXPECT_EQ(fileErrorText(EIO), QStringLiteral("Ein-/Ausgabefehler 5 (") +
                                      QString::fromLocal8Bit(std::strerror(EIO)) +
                                      QStringLiteral(")"));
}
