// Where loggerc.ini is read from and stored to: the working folder's file first, else the one in
// the user's configuration folder; a new file goes to the working folder unless that is the home
// folder or cannot be written.
#include "link/SettingsLocation.h"
#include "support/Portable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SettingsLocation, ReadsTheWorkingFoldersFileFirstAndStoresBackWhereItRead) {
    // One enum serves three columns: which files exist, which is read and which is written. Both
    // makes sense just for the first, since a path is a single one.
    enum Where { None, Working, Config, Both };
    enum Folder { Plain, Home, ReadOnly };
    const bool root = !modesStopWrites(); // writes where the mode says no
    const struct {
        const char* name;
        Where files;
        Folder working;
        Where read;
        Where write;
    } cases[] = {
        {"working folder's file", Working, Plain, Working, Working},
        {"configuration folder's file", Config, Plain, Config, Config},
        {"both: the working folder's wins", Both, Plain, Working, Working},
        {"none: the working folder", None, Plain, None, Working},
        {"none, started in the home folder", None, Home, None, Config},
        {"none, a read-only working folder", None, ReadOnly, None, root ? Working : Config},
        {"a file in the home folder is read and kept there", Working, Home, Working, Working},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString home = dir.filePath(QStringLiteral("home"));
        // The working folder normally lies below the home folder, so a rule that excluded
        // everything under home, and not just home itself, would fail here.
        const QString working =
            c.working == Home ? home : dir.filePath(QStringLiteral("home/flights"));
        const QString config = dir.filePath(QStringLiteral("home/.config/wolkenbuch"));
        for (const QString& f : {working, config})
            ASSERT_TRUE(QDir().mkpath(f));
        const QString inWorking = QDir(working).filePath(QStringLiteral("loggerc.ini"));
        const QString inConfig = QDir(config).filePath(QStringLiteral("loggerc.ini"));
        for (const auto& [where, path] : {std::pair{Working, inWorking}, {Config, inConfig}}) {
            if (c.files != where && c.files != Both) continue;
            // Opening it for writing creates an empty file; its existence is enough to decide the
            // location.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // The mode changes after the files are made, since afterwards nothing could be created
        // there, and before the location is built.
        if (c.working == ReadOnly)
            QFile::setPermissions(working, QFile::ReadOwner | QFile::ExeOwner);

        const SettingsLocation location(working, config, home);
        // Turns a column into the expected path. None becomes an empty string, which is what
        // readPath() returns when neither file exists.
        const auto pathOf = [&](Where w) {
            return w == Working ? inWorking : w == Config ? inConfig : QString();
        };
        EXPECT_EQ(location.readPath(), pathOf(c.read));
        EXPECT_EQ(location.writePath(), pathOf(c.write));
        // Write permission is restored so that the temporary folder can be removed.
        QFile::setPermissions(working, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}
