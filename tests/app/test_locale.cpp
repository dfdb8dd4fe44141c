// German numbers, sizes and dates in Qt's own dialogs whatever the system's language, and none of
// the program's own texts or files formatted through a locale: the window's texts and its CSV
// are the same under an English locale.
#include "WindowSteps.h"
#include "app/common/WindowDialogs.h"

#include <QAbstractProxyModel>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace windowtest;

namespace {
// The default locale for one test.
struct DefaultLocale {
    explicit DefaultLocale(const QLocale& l) { QLocale::setDefault(l); }
    ~DefaultLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
};

// The text a dialog's file list shows in a column for a file, once the list has it.
QString shown(QFileDialog& dlg, const QString& file, int column) {
    QString text;
    (void)QTest::qWaitFor(
        [&] {
            // What the list shows: through the dialog's proxy where it has one.
            const auto* files = dlg.findChild<QFileSystemModel*>();
            const QAbstractProxyModel* proxy = dlg.proxyModel();
            const QModelIndex source = files->index(file);
            const QModelIndex i = proxy ? proxy->mapFromSource(source) : source;
            text = i.isValid() ? i.siblingAtColumn(column).data().toString() : QString();
            return !text.isEmpty();
        },
        5000);
    return text;
}
} // namespace

// The open dialog's list shows sizes and dates the German way even where the system speaks
// English (the tests run with the program's default locale, as the program does), and its second
// filter finds a flight saved without ".csv".
TEST(Locale, TheOpenDialogsFileListIsGerman) {
    QTemporaryDir dir;
    const QString flight = dir.filePath(QStringLiteral("flug.csv"));
    QFile f(flight);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(18230, '0'));
    f.close();
    QFile::copy(flight, dir.filePath(QStringLiteral("flug")));
    const std::unique_ptr<QFileDialog> dlg = openFlightDialog(nullptr, dir.path());
    dlg->show();
    EXPECT_EQ(dlg->nameFilters(), (QStringList{QStringLiteral("Flugaufzeichnungen (*.csv)"),
                                               QStringLiteral("Alle Dateien (*)")}));
    EXPECT_EQ(shown(*dlg, flight, 1), QStringLiteral("17,80 KiB"));
    const QDateTime modified = QFileInfo(flight).lastModified();
    EXPECT_EQ(shown(*dlg, flight, 3),
              QLocale(QLocale::German).toString(modified, QLocale::ShortFormat));
    EXPECT_EQ(shown(*dlg, flight, 2), QStringLiteral("CSV-Dokument"));
    dlg->selectNameFilter(QStringLiteral("Alle Dateien (*)"));
    EXPECT_EQ(shown(*dlg, dir.filePath(QStringLiteral("flug")), 1), QStringLiteral("17,80 KiB"));
}

// Under an English locale the window says and saves what it says and saves under German: no
// group separators, no decimal points of the locale's.
TEST(Locale, TheWindowsTextsAndItsCsvKnowNoLocale) {
    const auto run = [](const QLocale& locale) {
        const DefaultLocale use(locale);
        FormHarness h;
        readRecord(h, {15, 29, 0, 3});
        const QString data = h.form->Label1->text();
        std::vector<int> rows;
        for (int i = 0; i < 1500; ++i)
            rows.push_back(40 + i % 60);
        h.click(h.form->ResetButton1);
        download(h, rowStream(29, rows));
        h.boxes.saveAnswer = h.path(QStringLiteral("flug.csv"));
        h.click(h.form->SaveButton);
        return QStringList{data, h.panel(0), h.panel(1),
                           QString::fromLatin1(readAll(h.boxes.saveAnswer))};
    };
    const QStringList english = run(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(english.mid(0, 3), (QStringList{QStringLiteral("Daten: 3"), QStringLiteral("1500"),
                                              QStringLiteral("1499 Datenblöcke gelesen - Datei nun "
                                                             "speichern")}));
    EXPECT_EQ(english, run(QLocale(QLocale::German, QLocale::Germany)));
    EXPECT_TRUE(english[3].startsWith(QStringLiteral("3;29;1500;")));
}
