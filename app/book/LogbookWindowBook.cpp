// The book window's dealings with its book: opening it, following it when it is gone, reading
// the flights and writing edits and the trash. Only this part of the window uses the book.
#include "app/book/FlightTableModel.h"
#include "app/book/LogbookWindow.h"
#include "app/common/FlightLibrary.h"
#include "app/common/MotorSettings.h"
#include "app/common/WindowDialogs.h"
#include "flightdata/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>

OpenResult LogbookWindow::openBook() {
    const OpenResult opened = library_.openBook(book_);
    usable_ = opened.usable();
    if (!usable_) {
        bookMessage->setText(opened.message.isEmpty()
                                 ? QStringLiteral("Das Flugbuch in %1 kann nicht geöffnet werden.")
                                       .arg(QDir::toNativeSeparators(folder_))
                                 : opened.message);
        pages_->setCurrentWidget(bookMessage);
        return opened;
    }
    openNotice_ = opened.message;
    pages_->setCurrentIndex(0);
    return opened;
}

Logbook::Lost LogbookWindow::followBook() {
    const Logbook::Lost lost = usable_ ? book_.lost() : Logbook::Lost::No;
    if (lost == Logbook::Lost::No) return lost;
    const bool folderWasThere = QFileInfo(folder_).isDir();
    const OpenResult opened = openBook(); // makes the folder again
    const QString folder = QDir::toNativeSeparators(folder_);
    const QString book = QDir::toNativeSeparators(book_.bookPath());
    QString why;
    if (lost == Logbook::Lost::Book && !usable_)
        why = QStringLiteral("Das Flugbuch %1 wurde gelöscht, verschoben oder ersetzt, während es "
                             "offen war.")
                  .arg(book);
    else if (lost == Logbook::Lost::Book)
        why = QStringLiteral("Das Flugbuch %1 wurde gelöscht, verschoben oder ersetzt; gezeigt "
                             "wird das Flugbuch, das jetzt im Ordner der Flüge ist.")
                  .arg(book);
    else if (!usable_)
        why = QStringLiteral("Der Ordner der Flüge %1 wurde gelöscht oder verschoben, während das "
                             "Flugbuch offen war.")
                  .arg(folder);
    else if (folderWasThere)
        why = QStringLiteral("Der Ordner der Flüge %1 wurde gelöscht oder verschoben und ist "
                             "wieder da; gezeigt wird das Flugbuch, das jetzt darin ist.")
                  .arg(folder);
    else
        why = QStringLiteral("Der Ordner der Flüge %1 wurde gelöscht oder verschoben und ist neu "
                             "angelegt, mit einem neuen, leeren Flugbuch.")
                  .arg(folder);
    if (!usable_) {
        bookMessage->setText(why + QStringLiteral("\n\n") + bookMessage->text());
        return lost;
    }
    openNotice_ = openNotice_.isEmpty() ? why : why + u'\n' + openNotice_;
    if (opened.state == OpenResult::State::Rebuilt ||
        opened.state == OpenResult::State::RenamedDamaged)
        emit bookRebuilt();
    return lost;
}

void LogbookWindow::followLaunchDefault() {
    // The launch figures of flights without a model's settings follow it (the book works out
    // only those whose settings changed).
    try {
        book_.setLaunchDefault(loadUserLaunchDefault());
        launchProblem_.clear();
    } catch (const Failure& e) {
        launchProblem_ = e.message();
    }
}

std::vector<FlightRow> LogbookWindow::readFlights(const FlightFilter& f) const {
    return book_.flights(f);
}

QStringList LogbookWindow::knownModels() const {
    try {
        if (usable_) return book_.models();
    } catch (const Failure&) {
        // None offered: a name typed is still written, or refused with the reason.
    }
    return {};
}

bool LogbookWindow::writeCell(const FlightRow& row, BookField field, const QString& text) {
    FlightEdit e;
    QString what;
    switch (field) {
    case BookField::Model:
        e.model = text;
        what = QStringLiteral("Das Modell „%1“").arg(text);
        break;
    case BookField::Place:
        e.place = text;
        what = QStringLiteral("Der Ort „%1“").arg(text);
        break;
    case BookField::Note:
    case BookField::None:
        e.note = text;
        what = QStringLiteral("Die Notiz „%1“").arg(text);
        break;
    }
    return writeEdit(row, e, what + QStringLiteral(" des Flugs ") + namedFlight(row));
}

bool LogbookWindow::writeEdit(FlightRow row, const FlightEdit& edit, const QString& what) {
    const Logbook::Lost lost = usable_ ? book_.lost() : Logbook::Lost::No;
    if (lost != Logbook::Lost::No) {
        // The book went while the window showed it: the one there now is opened here and told
        // of the edit when it has the flight, or the box says why not.
        const bool folderWasThere = QFileInfo(folder_).isDir();
        followBook();
        const QString failure = writeAfterLoss(row, edit, lost, folderWasThere);
        queueRefresh();
        if (failure.isEmpty()) return true;
        editFailed(what, failure);
        return false;
    }
    // Written on the library's thread, so that a book another program holds never stops the
    // window; the table shows what was typed until the book tells what it holds.
    QPointer<LogbookWindow> self(this);
    library_.write(
        {row.id}, [id = row.id, edit](Logbook& book) { book.edit(id, edit); },
        [self, what, row](const QString& failure) {
            if (!self || failure.isEmpty()) return;
            // The cell shows again what it showed before.
            self->model_->putBack(row);
            self->editFailed(what, failure);
        });
    // The filter and the totals follow the edit when the library tells of it: the row may leave
    // the table, and the view is still busy with its editor now.
    return true;
}

void LogbookWindow::editFailed(const QString& what, const QString& failure) {
    // The box names what was typed, so that it is not lost.
    dialogs_->errorBox(this,
                       QStringLiteral("%1 wurde nicht gespeichert.\n\n%2").arg(what, failure));
}

QString LogbookWindow::writeAfterLoss(const FlightRow& row, const FlightEdit& edit,
                                      Logbook::Lost lost, bool folderWasThere) {
    const QString folder = QDir::toNativeSeparators(folder_);
    if (!usable_)
        return bookMessage->text() +
               (lost == Logbook::Lost::Folder
                    ? QStringLiteral("\n\nBitte den Ordner zurückholen (etwa aus dem Papierkorb) "
                                     "oder die Schreibrechte des Ordners darüber prüfen und die "
                                     "Änderung dann noch einmal eingeben.")
                    : QStringLiteral("\n\nDie Änderung bitte noch einmal eingeben, sobald das "
                                     "Flugbuch wieder benutzt werden kann."));
    const QString file = QDir(folder_).filePath(row.path);
    try {
        // The book in its place may know the flight (one brought back), or find its file.
        std::optional<FlightRow> now = book_.flight(row.id);
        if (!now && QFileInfo(file).isFile()) now = book_.flightAt(file);
        if (now && now->id == row.id) {
            book_.edit(row.id, edit);
            return {};
        }
    } catch (const Failure& e) {
        return e.message();
    }
    if (lost == Logbook::Lost::Book)
        return QStringLiteral("Der Flug ist nicht mehr da: Das Flugbuch %1 wurde gelöscht, "
                              "verschoben oder ersetzt, und die Datei des Flugs %2 ist nicht mehr "
                              "im Ordner der Flüge.")
            .arg(QDir::toNativeSeparators(book_.bookPath()), QDir::toNativeSeparators(file));
    return (folderWasThere
                ? QStringLiteral("Der Flug ist nicht mehr da: Der Ordner der Flüge %1 wurde "
                                 "gelöscht oder verschoben und ist wieder da, aber ohne die Datei "
                                 "des Flugs.")
                : QStringLiteral("Der Flug ist nicht mehr da: Der Ordner der Flüge %1 wurde "
                                 "gelöscht oder verschoben und ist neu angelegt, ohne die Datei "
                                 "des Flugs."))
               .arg(folder) +
           QStringLiteral(" Mit dem alten Ordner (etwa aus dem Papierkorb) kommen der Flug und "
                          "seine Einträge zurück; die Änderung dann bitte noch einmal eingeben.");
}

void LogbookWindow::moveToTrash(const std::vector<FlightRow>& flights) {
    QStringList ids;
    for (const FlightRow& r : flights)
        ids << r.id;
    // Each file on its own: one that cannot be moved keeps none of the others back.
    auto failures = std::make_shared<QStringList>();
    QPointer<LogbookWindow> self(this);
    library_.write(
        ids,
        [ids, failures](Logbook& book) {
            for (const QString& id : ids) {
                try {
                    book.moveToTrash(id);
                } catch (const Failure& e) {
                    *failures << e.message();
                }
            }
        },
        [self, failures](const QString& failure) {
            if (!self) return;
            if (!failure.isEmpty()) *failures << failure;
            self->refresh();
            if (!failures->isEmpty()) self->dialogs_->errorBox(self, failures->join(u'\n'));
        });
}
