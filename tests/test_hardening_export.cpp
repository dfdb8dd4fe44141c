// Exports that fail on a real file system after a real download: a disk that fills up half-way
// and a read-only one. The error box gives the German text, the download, the marked range and
// the chart stay as they were, the part written so far stays in the file, and the next export
// to a good name writes the right file.
#include "support/FormHarness.h"
#include "test_flight_stream.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

using namespace flighttest;

namespace {
constexpr int BlockCount = 2000;
constexpr uint8_t Flags = 0xFF;
constexpr uint8_t Rate = 12;

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Mounts made here live in a mount namespace of this thread alone, so they go with the test
// and never show to the rest of the machine. Empty on success, else why it is not possible.
std::string MountTmpfs(const QString& dir, unsigned long flags, const char* options) {
    static const std::string privateNamespace = [] {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("private mounts: ") + std::strerror(errno);
        return std::string();
    }();
    if (!privateNamespace.empty()) return privateNamespace;
    if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", flags, options) != 0)
        return std::string("mount tmpfs: ") + std::strerror(errno);
    return {};
}

// A window after a download of BlockCount samples with the range narrowed by two clicks.
struct Downloaded : FormHarness {
    Downloaded() {
        QCoreApplication::processEvents();
        Port->At(600, {15, 12, 0, 3});
        Port->OnWrite = [](ScriptedPort& p, uint8_t b) {
            if (b == 0x53)
                p.Reply(Bytes{0x55, 0x55} + Header(Flags, Rate, BlockCount * 9) +
                        Blocks(BlockCount, Flags));
        };
        QTest::mouseClick(Form->LoggerButton, Qt::LeftButton);
        QTest::mouseClick(Form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
        QTest::mouseClick(Form->Image1, Qt::RightButton, Qt::NoModifier, QPoint(400, 60));
    }
    void Save(const QString& path) {
        SaveAnswer = path;
        QTest::mouseClick(Form->SaveButton, Qt::LeftButton);
    }
    // The file the marked range must give, from the samples sent.
    QByteArray Expected() const {
        QByteArray text =
            QStringLiteral("%1;%2;%3;0;0;0;0;\r\n").arg(Flags).arg(Rate).arg(BlockCount).toLatin1();
        for (int k = AppState.SelectionStart; k <= AppState.SelectionEnd; ++k)
            text += CsvLine(Sample(k));
        return text;
    }
};
} // namespace

TEST(HardeningExport, FailuresOfTheFileSystemLoseNothing) {
    const struct {
        const char* name;
        unsigned long flags;
        const char* options;
        const char* text;
        bool partial; // a part of the file was written before the failure
    } cases[] = {
        {"a disk that fills up", 0, "size=16k", "Datenträger voll", true},
        {"a read-only disk", MS_RDONLY, "size=64k", "Schreibgeschützter Datenträger", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Downloaded d;
        ASSERT_EQ(AppState.LastBlock, BlockCount - 1)
            << d.Errors.join(QLatin1Char('\n')).toStdString();
        ASSERT_GT(AppState.SelectionStart, 0);
        ASSERT_LT(AppState.SelectionEnd, BlockCount - 1);
        const QByteArray expected = d.Expected();
        ASSERT_GT(expected.size(), 16 * 1024); // more than the small disk holds

        const QString disk = d.Path(QStringLiteral("disk"));
        ASSERT_TRUE(QDir().mkpath(disk));
        const std::string why = MountTmpfs(disk, c.flags, c.options);
        if (!why.empty()) GTEST_SKIP() << "no file system of our own here (" << why << ")";

        const TAppState before = AppState;
        const QImage chart = d.Form->Image1->Bitmap().copy();
        const QString path = disk + QStringLiteral("/flug.csv");
        d.Save(path);
        ASSERT_EQ(d.Errors.size(), 1);
        EXPECT_EQ(d.Errors[0], QString::fromUtf8(c.text) + QStringLiteral("\n") + path);
        EXPECT_EQ(AppState.ExportFileName, path);
        EXPECT_EQ(AppState.LastBlock, before.LastBlock);
        EXPECT_EQ(AppState.SelectionStart, before.SelectionStart);
        EXPECT_EQ(AppState.SelectionEnd, before.SelectionEnd);
        EXPECT_EQ(AppState.LeftMarkerX, before.LeftMarkerX);
        EXPECT_EQ(AppState.RightMarkerX, before.RightMarkerX);
        EXPECT_EQ(std::memcmp(AppState.DataBlocks.data(), before.DataBlocks.data(),
                              sizeof before.DataBlocks),
                  0);
        EXPECT_TRUE(d.Form->Image1->Bitmap() == chart);
        EXPECT_TRUE(d.Form->SaveButton->isEnabled());
        if (c.partial) {
            const QByteArray part = ReadAll(path);
            EXPECT_GT(part.size(), 0);
            EXPECT_LT(part.size(), expected.size());
            EXPECT_TRUE(expected.startsWith(part));
        } else {
            EXPECT_FALSE(QFile::exists(path));
        }

        const QString good = d.Path(QStringLiteral("flug.csv"));
        d.Save(good);
        EXPECT_EQ(d.Errors.size(), 1);
        EXPECT_TRUE(ReadAll(good) == expected);
        ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    }
}
