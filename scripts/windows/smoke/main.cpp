// Checks the cross-built toolchain under Wine: Qt's widgets and styles, the SQLite driver with a
// real query, QCustomPlot drawing, and GoogleTest running a test.
#include <QApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <cstdio>

namespace {

// Returns the row count read back from the new table, or -1 after printing the driver's error, so
// a failed open or statement can never match the expected 2.
int countRows(const QString& path) {
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("smoke"));
    db.setDatabaseName(path);
    if (!db.open()) {
        std::printf("open failed: %s\n", qPrintable(db.lastError().text()));
        return -1;
    }
    QSqlQuery query(db);
    // The chain stops at the first statement that fails, so lastError() below belongs to that one;
    // next() must step onto the result row before value() can read it.
    const bool ok =
        query.exec(QStringLiteral("CREATE TABLE flights (id INTEGER PRIMARY KEY, name TEXT)")) &&
        query.exec(QStringLiteral("INSERT INTO flights (name) VALUES ('Hang'), ('Thermik')")) &&
        query.exec(QStringLiteral("SELECT count(*), sqlite_version() FROM flights")) &&
        query.next();
    if (!ok) {
        std::printf("query failed: %s\n", qPrintable(query.lastError().text()));
        return -1;
    }
    std::printf("SQLite %s\n", qPrintable(query.value(1).toString()));
    return query.value(0).toInt();
}

TEST(Toolchain, SqliteQueryWorks) {
    // A fresh directory each run, because CREATE TABLE fails where flights already exists.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(countRows(dir.filePath(QStringLiteral("book.sqlite"))), 2);
}

TEST(Toolchain, PlotDraws) {
    QCustomPlot plot;
    plot.addGraph();
    plot.graph(0)->setData({0, 1, 2}, {1, 3, 2});
    // Fits the axes to the data, keys 0 to 2 and values 1 to 3.
    plot.rescaleAxes();
    const QPixmap picture = plot.toPixmap(200, 100);
    EXPECT_EQ(picture.width(), 200);
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before the plot test creates its widget.
    QApplication app(argc, argv);
    std::printf("Qt %s, platform %s\n", qVersion(), qPrintable(QGuiApplication::platformName()));
    std::printf("SQL drivers: %s\n", qPrintable(QSqlDatabase::drivers().join(u' ')));
    std::printf("Styles: %s\n", qPrintable(QStyleFactory::keys().join(u' ')));
    // A missing driver or style ends the run with 1 before any test starts; the lists printed
    // above show what was found.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")) ||
        !QStyleFactory::keys().contains(QStringLiteral("windowsvista"))) {
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    return result;
}
