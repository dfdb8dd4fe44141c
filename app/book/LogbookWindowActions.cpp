// The book window's actions on the flights chosen: open, compare, move to the trash, and save
// the rows shown as a spreadsheet table.
#include "app/book/FlightTableModel.h"
#include "app/book/LogbookWindow.h"
#include "app/common/WindowDialogs.h"
#include "app/common/WindowParts.h"
#include "flightdata/ExportFile.h"
#include "flightdata/Failure.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTableView>

// Works on the current row, not on the selection. The row's missing flag dates from when the rows
// were read, so the disk is asked again before the path is handed on.
void LogbookWindow::openCurrent() {
    const QModelIndex current = table->currentIndex();
    if (!usable_ || !current.isValid()) return;
    const FlightRow& r = shownFlight(current);
    const QString path = QDir(folder_).absoluteFilePath(r.path);
    if (r.missing || !QFileInfo(path).isFile()) {
        dialogs_->message(this, QStringLiteral("Der Flug %1 kann nicht geöffnet werden: Seine "
                                               "Datei %2 ist nicht mehr im Ordner der Flüge.")
                                    .arg(namedFlight(r), QDir::toNativeSeparators(path)));
        return;
    }
    emit openFlight(path);
}

void LogbookWindow::compareSelected() {
    // A direct call obeys the same condition as the action.
    if (!usable_ || !compareAction->isEnabled()) return;
    QStringList paths;
    QStringList missing;
    // A flight without its file drops out and the others are still compared. Of two flights with
    // one missing, a single path is sent, which the receiver can still set against the flights of
    // the main window.
    for (const FlightRow* r : selectedFlights()) {
        const QString path = QDir(folder_).absoluteFilePath(r->path);
        if (r->missing || !QFileInfo(path).isFile())
            missing << namedFlight(*r);
        else
            paths << path;
    }
    if (missing.size() == 1)
        dialogs_->message(this, QStringLiteral("Der Flug %1 wird nicht verglichen: Seine Datei ist "
                                               "nicht mehr im Ordner der Flüge.")
                                    .arg(missing[0]));
    else if (!missing.isEmpty())
        dialogs_->message(this, QStringLiteral("Die Flüge %1 werden nicht verglichen: Ihre Dateien "
                                               "sind nicht mehr im Ordner der Flüge.")
                                    .arg(missing.join(QStringLiteral(", "))));
    if (!paths.isEmpty()) emit compareFlights(paths);
}

void LogbookWindow::trashSelected() {
    if (!usable_) return;
    std::vector<FlightRow> chosen;
    // Rows are copied because the pointers of selectedFlights() hold only until the next
    // refresh(), which may come while the question is open. Flights already missing have no file
    // to move; when no others are chosen, nothing is asked.
    for (const FlightRow* r : selectedFlights())
        if (!r->missing) chosen.push_back(*r);
    if (chosen.empty()) return;
    const QString kept = QStringLiteral("Modell, Ort und Notiz bleiben im Flugbuch.");
    const QString question =
        chosen.size() == 1
            ? QStringLiteral("Den Flug %1 in den Papierkorb legen?\n\nSeine Datei %2 wird aus dem "
                             "Ordner der Flüge in den Papierkorb gelegt. %3")
                  .arg(namedFlight(chosen.front()), QDir::toNativeSeparators(chosen.front().path),
                       kept)
            : QStringLiteral("Die %1 gewählten Flüge in den Papierkorb legen?\n\nIhre Dateien "
                             "werden aus dem Ordner der Flüge in den Papierkorb gelegt. %2")
                  .arg(int(chosen.size()))
                  .arg(kept);
    if (!dialogs_->confirm(this, question, QStringLiteral("In den Papierkorb"))) return;
    moveToTrash(chosen);
}

SpreadsheetFormat LogbookWindow::spreadsheetFormat() const {
    return spreadsheetFormatOf(*csvFormat);
}

void LogbookWindow::saveTable() {
    // An empty table is not saved, and no file name is asked for.
    if (!usable_ || sorted_->rowCount() == 0) return;
    QString path = dialogs_->saveFileName(this, QStringLiteral("Tabellen (*.csv)"),
                                          QStringLiteral("Flugbuch.csv"));
    if (path.isEmpty()) return;
    // "Flugbuch" becomes "Flugbuch.csv", while a name with a suffix, such as "Flugbuch.txt", stays
    // as typed.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
    // A file of the folder may be a flight or the book itself.
    const QString target = QFileInfo(path).canonicalFilePath();
    // Canonical paths resolve links and "..", so a detour into the folder is noticed too. The path
    // of a file that does not exist yet is empty, so a new name in the folder passes. The added
    // slash keeps a neighbour apart: /a/Flug2/x.csv does not lie in /a/Flug.
    const QString folder = QFileInfo(folder_).canonicalFilePath();
    if (!target.isEmpty() && !folder.isEmpty() && target.startsWith(folder + u'/')) {
        dialogs_->errorBox(this, QStringLiteral("%1 liegt im Ordner der Flüge und wird nicht "
                                                "überschrieben: Es könnte ein Flug oder das "
                                                "Flugbuch sein. Bitte einen anderen Namen oder "
                                                "Ordner wählen.")
                                     .arg(QDir::toNativeSeparators(path)));
        return;
    }
    const SpreadsheetFormat format = spreadsheetFormat();
    // One context serves titles and cells, so the units named in the header are those of the
    // values below it.
    const CellContext context{units_, BookOutput::Spreadsheet, format.decimalMark};
    QStringList header;
    for (const FlightColumn& c : flightColumns())
        header << columnTitle(c, context);
    QList<QStringList> rows;
    rows.reserve(sorted_->rowCount());
    // Rows are taken through the sorted model, so the file has the rows and the order of the view.
    // The fields follow flightColumns() just as the header does, which keeps each value under its
    // title.
    for (int i = 0; i < sorted_->rowCount(); ++i) {
        const FlightRow& r = shownFlight(sorted_->index(i, 0));
        QStringList fields;
        for (const FlightColumn& c : flightColumns())
            fields << cellText(c, r, context);
        rows << fields;
    }
    try {
        writeExportFile(path, spreadsheetTable(header, rows, format).toStdString());
    } catch (const Failure& e) {
        dialogs_->errorBox(this, e.message());
    }
}
