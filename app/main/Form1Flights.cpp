// The main window's flights: archived and entered through the library, opened from a file or
// the book, saved, and shown in the analysis and book windows.
#include "app/main/Form1.h"

#include "app/analysis/AnalysisWindow.h"
#include "app/book/LogbookWindow.h"
#include "app/common/SessionTexts.h"
#include "app/common/WindowParts.h"
#include "flightdata/CsvFormat.h"
#include "flightdata/ExportFile.h"
#include "flightdata/FlightFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

void TForm1::archive(const Recording& flight) {
    finishArchive();
    // Not kept until the file is there; anything that would drop the flight waits for it.
    flightKept_ = false;
    flightFile_.clear();
    archiveLabel->clear();
    archiveLabel->setToolTip(QString());
    library_->archiveDownload(flight, downloadedAt_);
}

void TForm1::finishArchive() {
    if (library_->archiving()) library_->finishWork();
}

void TForm1::archived(const FlightLibrary::Archived& o) {
    if (o.error.isEmpty()) {
        flightKept_ = true;
        flightFile_ = o.path;
        archiveLabel->setText(QStringLiteral("Archiviert: Flüge/") + QFileInfo(o.path).fileName());
        archiveLabel->setToolTip(o.path);
        if (analysis_ && holdsFlight_) analysis_->setFlightFile(o.path);
        showBookState(o.book);
        if (!o.bookError.isEmpty() && !bookProblemSaid_) {
            bookProblemSaid_ = true;
            dialogs_->errorBox(this, QStringLiteral("Der Flug ist archiviert, aber nicht ins "
                                                    "Flugbuch eingetragen:\n") +
                                         o.bookError);
        }
        // A book made new (it was missing or damaged) is filled from the folder.
        if (o.book.state == OpenResult::State::Rebuilt ||
            o.book.state == OpenResult::State::RenamedDamaged)
            startBookScan();
    } else {
        // The flight stays in the window and can still be saved; closing it will ask. Said
        // once for the flight, with what to do, and in short while it is shown.
        archiveLabel->setText(QStringLiteral("Nicht archiviert: ") + o.reason);
        archiveLabel->setToolTip(o.error);
        dialogs_->errorBox(
            this, QStringLiteral("Der Flug wurde nicht archiviert: %1\n\nEr ist noch im Fenster "
                                 "und kann mit der Speichern-Taste gesichert werden. Damit die "
                                 "nächsten Flüge archiviert werden, auf dem Datenträger Platz "
                                 "schaffen oder die Schreibrechte des Ordners %2 prüfen.")
                      .arg(o.error, archiveFolder()));
    }
}

void TForm1::startBookScan() {
    library_->startScan();
}

void TForm1::finishBookScan() {
    library_->finishWork();
}

void TForm1::bookScanned(const FlightLibrary::Scanned& s) {
    showBookState(s.book);
    if (!s.error.isEmpty() && !bookProblemSaid_) {
        bookProblemSaid_ = true;
        dialogs_->errorBox(this, s.error);
    }
}

void TForm1::showBookState(const OpenResult& book) {
    using State = OpenResult::State;
    switch (book.state) {
    case State::Ok:
    case State::Rebuilt:
        return;
    case State::RenamedDamaged:
        // Where the damaged book went is told each time it happens.
        dialogs_->message(this, book.message);
        return;
    case State::NewerVersion:
    case State::Failed:
        // The window goes on without the book, and says so once.
        if (bookProblemSaid_) return;
        bookProblemSaid_ = true;
        dialogs_->message(this, book.message);
        return;
    }
}

bool TForm1::keepOrDiscardFlight() {
    finishArchive();
    // A flight kept in a file that has gone since (the archive folder cleared, say) is kept
    // nowhere any more.
    if (flightKept_ && (!holdsFlight_ || flightFile_.isEmpty() || QFileInfo::exists(flightFile_)))
        return true;
    switch (dialogs_->askKeepFlight(this)) {
    case WindowDialogs::KeepFlight::Save:
        return saveWholeFlight();
    case WindowDialogs::KeepFlight::Discard:
        // The label said why the flight was not archived; with the flight gone, it says nothing.
        archiveLabel->clear();
        archiveLabel->setToolTip(QString());
        return true;
    case WindowDialogs::KeepFlight::Cancel:
        break;
    }
    return false;
}

bool TForm1::saveWholeFlight() {
    const QString chosen =
        dialogs_->saveFileName(this, QStringLiteral("*.csv"), QStringLiteral("*.csv"));
    if (chosen.isEmpty() || QFileInfo(chosen).fileName() == QStringLiteral("*.csv")) return false;
    try {
        writeExportFile(chosen, csvText(recording_, 0, recording_.lastBlock));
    } catch (const Failure& e) {
        dialogs_->errorBox(this, e.message());
        return false;
    }
    flightKept_ = true;
    flightFile_ = chosen;
    return true;
}

void TForm1::openFlight() {
    if (busy() || !keepOrDiscardFlight()) return;
    const QString path = dialogs_->openFlightName(this, archiveFolder());
    if (path.isEmpty()) return;
    openFlightFile(path);
}

void TForm1::openBookFlight(const QString& path) {
    if (busy()) {
        dialogs_->message(logbook_ ? static_cast<QWidget*>(logbook_.data()) : this,
                          QStringLiteral("Der Flug kann erst geöffnet werden, wenn der Logger "
                                         "fertig ist: bitte warten oder das Lesen abbrechen."));
        return;
    }
    if (!keepOrDiscardFlight()) return;
    openFlightFile(path);
    if (holdsFlight_ && flightFile_ == path) {
        raise();
        activateWindow();
    }
}

void TForm1::openFlightFile(const QString& path) {
    const std::variant<Recording, FlightFileError> read = readFlightFile(path);
    if (const auto* e = std::get_if<FlightFileError>(&read)) {
        dialogs_->errorBox(this, QStringLiteral("%1 ist keine Flugaufzeichnung von Wolkenbuch.\n%2")
                                     .arg(QFileInfo(path).fileName(), e->text()));
        return;
    }
    showOpenedFlight(std::get<Recording>(read), path);
}

void TForm1::showOpenedFlight(const Recording& flight, const QString& path) {
    recording_ = flight;
    downloadedAt_ = QDateTime();
    range_ = {0, Image1->imageWidth(), 0, flight.lastBlock};
    GroupBox1->hide();
    Startbutton->hide();
    LoggerButton->hide();
    ResetButton1->show();
    if (flight.lastBlock >= 5)
        drawFinalChart();
    else
        drawChartFrame();
    SaveButton->setEnabled(true);
    flightKept_ = true;
    flightFile_ = path;
    archiveLabel->clear();
    archiveLabel->setToolTip(QString());
    StatusBar1->setText(1, QStringLiteral("%1 geöffnet - %2 Datenblöcke")
                               .arg(QFileInfo(path).fileName())
                               .arg(flight.blockCount()));
    holdsFlight_ = true;
    showFlightInAnalysis();
}

void TForm1::openAnalysis() {
    if (!analysis_) {
        // A child window: it closes and goes with the main window.
        analysis_ = new AnalysisWindow(dialogs_.get(), this);
        analysis_->setLibrary(library_.get());
        showFlightInAnalysis();
        placeOverParent(analysis_);
    }
    analysis_->show();
    analysis_->raise();
    analysis_->activateWindow();
}

void TForm1::openLogbook() {
    if (!logbook_) {
        // A child window, as the analysis window.
        logbook_ = new LogbookWindow(*library_, dialogs_.get(), this);
        connect(logbook_, &LogbookWindow::openFlight, this,
                [this](const QString& path) { runGuarded([&] { openBookFlight(path); }); });
        // A book made anew in place of one gone is filled from the folder as at the start.
        connect(logbook_, &LogbookWindow::bookRebuilt, this, &TForm1::startBookScan);
        // Compared in the analysis window, after the main window's flight.
        connect(logbook_, &LogbookWindow::compareFlights, this, [this](const QStringList& paths) {
            openAnalysis();
            analysis_->addFlightFiles(paths);
        });
        placeOverParent(logbook_);
    }
    logbook_->show();
    logbook_->raise();
    logbook_->activateWindow();
}

LogbookWindow* TForm1::logbookWindow() const {
    return logbook_.data();
}

AnalysisWindow* TForm1::analysisWindow() const {
    return analysis_.data();
}

void TForm1::showFlightInAnalysis() {
    if (!analysis_) return;
    // A download's flight is named by its end; an opened file by its name or its time.
    if (holdsFlight_)
        analysis_->showFlight(recording_, range_.selectionStart, range_.selectionEnd, flightFile_,
                              downloadedAt_);
    else
        analysis_->showFlight(Recording{}, 0, 0, QString());
}

void TForm1::SaveButtonClick(QObject*) {
    const QString chosen =
        dialogs_->saveFileName(this, QStringLiteral("*.csv"), QStringLiteral("*.csv"));
    if (chosen.isEmpty()) return;
    exportFileName_ = chosen;
    // The dialog hands the untouched default back with its folder.
    if (QFileInfo(chosen).fileName() == QStringLiteral("*.csv")) return;
    writeExportFile(exportFileName_,
                    csvText(recording_, range_.selectionStart, range_.selectionEnd));
    if (range_.selectionStart == 0 && range_.selectionEnd == recording_.lastBlock) {
        flightKept_ = true;
        flightFile_ = exportFileName_;
    }
}
