#pragma once
// The one owner of the archive, the flight book and the motor settings in a process. The main
// window, the book window, the analysis window and the command line all go through it: it
// archives and enters downloads, scans the folder into the book, writes the windows' changes on
// a thread of its own, gives every connection to the book the user's motor default, and tells
// every change it makes with changed(), as a database layer tells its views.

#include "app/common/ChannelUnits.h"
#include "app/common/MotorSettings.h"
#include "flightdata/FlightAnalysis.h"
#include "logbook/Logbook.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class FlightLibrary : public QObject, public MotorSettingsStore {
    Q_OBJECT
  public:
    explicit FlightLibrary(QString archiveFolder, QObject* parent = nullptr);
    // Waits for the work asked for: a flight being archived is written whole.
    ~FlightLibrary() override;

    const QString& folder() const { return folder_; }

    // Opens a connection to the book on the calling thread, knowing the user's motor default.
    OpenResult openBook(Logbook& book) const;

    struct Archived {
        QString path;      // where the flight was written; empty when it was not
        QString error;     // the whole message when it was not
        QString reason;    // its reason in a few words
        OpenResult book;   // how the book opened to take the flight
        QString bookError; // why the flight could not be entered
    };
    // Archives a download and enters it into the book on the library's thread; archived() tells
    // the outcome. downloadEnd dates the flight.
    void archiveDownload(const Recording& flight, const QDateTime& downloadEnd);
    // The same, done now (for the command line).
    Archived archiveNow(const Recording& flight, const QDateTime& downloadEnd);
    bool archiving() const;

    struct Scanned {
        OpenResult book;
        ScanResult scan;
        QString error;
    };
    // Brings the book up to the folder on the library's thread; scanned() tells the outcome.
    // A scan asked for while one waits is the same scan.
    void startScan();
    // The same, done now (for the command line).
    Scanned scanNow();

    // A change of the book by a window, on the library's thread. work runs there on the
    // library's own connection (opened again when the book is gone); done runs on the asking
    // thread with the message of the failure, empty when written. Then changed(ids).
    using BookWork = std::function<void(Logbook&)>;
    void write(const QStringList& ids, BookWork work, std::function<void(const QString&)> done);

    // Delivers what the library's thread has finished, waiting first for everything asked for
    // so far (for tests, and for a window that must know before it goes on).
    void finishWork();

    // Looks every second whether another program (the command line, a second window program)
    // changed the book, and tells it with changed(); for the windows that show the book.
    void watchBook();
    // The look itself, at once.
    void checkBook();

    // The user's units of the channels, kept in the user's settings.
    LoadedUnits units() const;
    // Tells unitsChanged; throws a Failure when they cannot be kept.
    void storeUnits(const ChannelUnits& units);

    // MotorSettingsStore: the book's models and their settings, the user's default.
    QString modelOf(const QString& flightFile) override;
    QString placeOf(const QString& flightFile) override;
    LaunchSettings modelSettings(const QString& model) override;
    void storeModelSettings(const QString& model, const LaunchSettings& s) override;
    LaunchSettings userDefault() override;
    void storeUserDefault(const LaunchSettings& s) override;

  signals:
    void archived(const FlightLibrary::Archived& outcome);
    void scanned(const FlightLibrary::Scanned& outcome);
    // The book changed: these flights, or any of them when ids is empty.
    void changed(const QStringList& ids);
    void unitsChanged();

  private:
    class Worker;
    void deliver();
    std::optional<FlightRow> rowOf(const QString& flightFile);
    // The connection of the asking thread, for the models and their settings; null when the
    // book cannot be used (bookProblem_ says why).
    Logbook* readingBook();

    QString folder_;
    std::unique_ptr<Worker> worker_;
    int archivesPending_ = 0;
    bool scanPending_ = false;
    std::unique_ptr<Logbook> reading_;
    QTimer* bookWatch_ = nullptr;
    std::optional<qint64> bookSeen_;
    bool readingOpened_ = false;
    QString bookProblem_;
};
