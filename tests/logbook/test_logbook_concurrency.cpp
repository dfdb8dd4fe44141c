// Several users of one book at once, as a window and command lines are: each with its own
// connection, each change waits for the others, and none fails or is lost.
#include "LogbookSupport.h"

#include "flightdata/Failure.h"

#include <QProcess>
#include <memory>
#include <thread>

using namespace booktest;

namespace {
// The number is padded to two digits and lands in the minutes' place, so 7 gives "2026-12-16
// 10-07-00.csv"; the 48 files used at most stay below minute 60.
QString fileOf(int i) {
    return QStringLiteral("2026-12-16 10-%1-00.csv").arg(i, 2, 10, QLatin1Char('0'));
}

// A folder of n flights, and its book made and filled.
void fill(const Archive& a, int n) {
    // Length and seed both change with i, so no two files have the same bytes and the scan can
    // count n new flights.
    for (int i = 0; i < n; ++i)
        a.put(fileOf(i), flight(60 + i, i));
    Logbook book;
    ASSERT_TRUE(book.open(a.folder).usable());
    ASSERT_EQ(book.scan().added, n);
}
} // namespace

TEST(LogbookConcurrency, ThreadsWithTheirOwnConnectionsAllSucceed) {
    Archive a;
    constexpr int Threads = 8, Edits = 6;
    fill(a, Threads * Edits);
    // One slot for each thread, made before the first starts: a thread writes only its own, so no
    // lock is needed, and the test reads them after the joins.
    std::vector<QStringList> failures(Threads);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while the threads run.
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            Logbook book;
            const OpenResult r = book.open(a.folder);
            if (!r.usable()) {
                failures[size_t(t)] << r.message;
                return;
            }
            for (int k = 0; k < Edits; ++k) {
                // Caught inside the loop, a failure is noted and the next edit still runs; an
                // exception leaving the thread's function would end the whole test program.
                try {
                    book.scan();
                    // Each thread has its own six flights, thread 2 those from 12 to 17, so an
                    // edit missing afterwards was lost and not overwritten by another thread.
                    book.editAt(fileOf(t * Edits + k),
                                {QStringLiteral("Modell %1").arg(t),
                                 {},
                                 QStringLiteral("Notiz %1/%2").arg(t).arg(k)});
                    book.flights(FlightFilter{QStringLiteral("Modell %1").arg(t)});
                } catch (const Failure& e) {
                    failures[size_t(t)] << e.message();
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < Threads; ++t)
        EXPECT_TRUE(failures[size_t(t)].isEmpty()) << failures[size_t(t)].join(u'\n').toStdString();
    // A new connection reads what reached the book's file, not what a worker's object held.
    Logbook book;
    ASSERT_TRUE(book.open(a.folder).usable());
    for (int t = 0; t < Threads; ++t)
        for (int k = 0; k < Edits; ++k) {
            const auto row = book.flightAt(fileOf(t * Edits + k));
            ASSERT_TRUE(row);
            EXPECT_EQ(row->model, QStringLiteral("Modell %1").arg(t));
            EXPECT_EQ(row->note, QStringLiteral("Notiz %1/%2").arg(t).arg(k));
        }
}

TEST(LogbookConcurrency, TwentyProgramsEditingAtOnceAllSucceed) {
    Archive a;
    constexpr int Programs = 20;
    fill(a, Programs);
    std::vector<std::unique_ptr<QProcess>> programs;
    // All are started before the first wait, so that their work can overlap.
    for (int i = 0; i < Programs; ++i) {
        programs.push_back(std::make_unique<QProcess>());
        programs.back()->start(QStringLiteral(LOGBOOK_EDIT_HELPER),
                               {a.folder, fileOf(i), QStringLiteral("Modell %1").arg(i % 3),
                                QStringLiteral("Notiz von Programm %1").arg(i)});
    }
    for (int i = 0; i < Programs; ++i) {
        SCOPED_TRACE(i);
        QProcess& p = *programs[size_t(i)];
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        // The helper writes its failure to stderr, so comparing the text shows the reason in the
        // test's output.
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), QString());
    }
    Logbook book;
    ASSERT_TRUE(book.open(a.folder).usable());
    for (int i = 0; i < Programs; ++i) {
        const auto row = book.flightAt(fileOf(i));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->model, QStringLiteral("Modell %1").arg(i % 3));
        EXPECT_EQ(row->note, QStringLiteral("Notiz von Programm %1").arg(i));
    }
    // Six or seven programs enter each name at the same time, yet it may be listed only once.
    EXPECT_EQ(book.models(), (QStringList{QStringLiteral("Modell 0"), QStringLiteral("Modell 1"),
                                          QStringLiteral("Modell 2")}));
}
