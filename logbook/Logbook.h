#pragma once
// The flight book: one row per flight of the archive folder, with what the user notes about it,
// in the SQLite file "flugbuch.sqlite" inside that folder, so that the folder alone carries the
// flights and the book. Values are kept in counts and seconds; the callers apply the user's
// units. Every change is one transaction that waits for other programs using the book.

#include "flightdata/FlightData.h"
#include "flightdata/LaunchAnalysis.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// One flight. Its identity is the SHA-256 (hex) of the export bytes of the whole recording, so
// that copies of the file, also saved again by other programs, are one flight.
struct FlightRow {
    QString id;
    QString path;   // relative to the archive folder: a copy there, or the last one seen
    QDateTime when; // local time: the download's end, else the archive name, else the file's time
    int blocks = 0;
    double interval = 0;  // seconds between two samples
    double duration = 0;  // (blocks - 1) * interval
    uint8_t channels = 0; // the header's flags: recordedChannels() tells them
    // Altitude figures of the whole flight in counts and counts per second; none when Höhe was
    // not recorded, or the flight is shorter than a second for the rates.
    std::optional<int> gained;
    std::optional<double> maxClimbRate;
    std::optional<double> maxSinkRate;
    QString model; // empty: none
    QString place;
    QString note;
    bool missing = false; // no copy of the file is left in the folder
    // The launch with the motor settings of the flight's model, else the user's default: the
    // motor runs, and the first run's start height (counts) and motor run time (seconds). None
    // without a motor channel; no start height or run time without a run.
    std::optional<int> motorRuns;
    std::optional<double> startHeight;
    std::optional<double> motorTime;
    bool operator==(const FlightRow&) const = default;
};

// Members initialised, so that a filter may name only its first fields.
struct FlightFilter {
    QString model{}; // exactly this model; empty: any
    QString text{};  // found in model, place or note, whatever the case; empty: any
    std::optional<QDate> since{}, until{}; // local dates, both included
    bool withMissing = true;
};

// Totals of the flights of one model ("" for those without one) or one day ("yyyy-MM-dd").
struct FlightTotal {
    QString key;
    int flights = 0;
    double flightTime = 0;          // seconds, the sum of the durations
    std::optional<int> highestGain; // counts
    // Of the first runs' start heights, in counts.
    std::optional<double> bestStartHeight;
    std::optional<double> meanStartHeight;
};

// Totals of rows (as flights() gives them): by model name, sorted whatever the case, and by day,
// newest first.
std::vector<FlightTotal> totalsByModel(const std::vector<FlightRow>& rows);
std::vector<FlightTotal> totalsByDay(const std::vector<FlightRow>& rows);

// A model's motor settings, each unset until the user gives it.
struct ModelSettings {
    std::optional<int> motorChannel{};   // 1 to 4: RC1 to RC4
    std::optional<int> motorThreshold{}; // 0 to 255
    std::optional<bool> motorInverted{};
    bool operator==(const ModelSettings&) const = default;
};
// The same as the launch analysis takes them, and back.
LaunchSettings launchSettingsOf(const ModelSettings& m);
ModelSettings modelSettingsOf(const LaunchSettings& s);

// What the user changes of a flight; the fields left unset stay as they are.
struct FlightEdit {
    std::optional<QString> model{}; // "" clears it
    std::optional<QString> place{};
    std::optional<QString> note{};
};

struct OpenResult {
    enum class State {
        Ok,
        Rebuilt,        // there was no book: a new one is made, scan() fills it from the folder
        RenamedDamaged, // the book was damaged: moved to movedTo, a new one is made
        NewerVersion,   // a newer program's book: left untouched, not used
        Failed,         // not usable now (busy, read-only, full, ...): left untouched
    };
    State state = State::Failed;
    QString message; // German, for the user; empty when there is nothing to say
    QString movedTo;
    bool usable() const {
        return state == State::Ok || state == State::Rebuilt || state == State::RenamedDamaged;
    }
};

struct ScanResult {
    int read = 0;           // files read, as they were new or changed
    int added = 0;          // flights new to the book
    int missing = 0;        // flights that lost their last copy in this scan
    QStringList unreadable; // German, one per file that could not be read; tried again next time
};

// One connection to the book of one folder. A Logbook belongs to the thread that made it; another
// thread (a background scan) or program opens its own.
class Logbook {
  public:
    static constexpr int SchemaVersion = 2;
    using Clock = std::function<QDateTime()>;

    explicit Logbook(Clock now = &QDateTime::currentDateTime, int busyTimeoutMs = 30000);
    ~Logbook();
    Logbook(const Logbook&) = delete;
    Logbook& operator=(const Logbook&) = delete;

    // Opens the book of the archive folder (made if missing), migrates it and makes the day's
    // backup "flugbuch-sicherung.sqlite" at the first use of a day.
    OpenResult open(const QString& folder);
    QString folder() const { return folder_; }
    QString bookPath() const;
    // Where the book of an archive folder lies.
    static QString bookPathIn(const QString& folder);

    // Whether the book opened is gone since: its folder removed or moved (and maybe made again),
    // or the file removed, moved or replaced. A connection to a book gone would read what it
    // held and write nothing, so every method below then throws; open() again follows the
    // folder as it is now.
    enum class Lost { No, Folder, Book };
    Lost lost() const;

    // The methods below throw a Failure with a German message when the book cannot be used.

    // Brings the book up to the folder and its subfolders; reads only files new or changed
    // since the last scan.
    ScanResult scan();
    // Enters a download just archived at path (in the folder); the recording is what was written.
    FlightRow enterDownload(const QString& path, const Recording& r, const QDateTime& downloadEnd);
    // Copies a flight file from outside into the folder under a free name and enters it; a
    // flight the folder holds already is not copied again.
    FlightRow enterFile(const QString& outside);
    // Moves every copy of the flight to the trash; its row stays, missing, with its notes.
    void moveToTrash(const QString& id);

    // Newest first.
    std::vector<FlightRow> flights(const FlightFilter& filter = {}) const;
    std::optional<FlightRow> flight(const QString& id) const;
    // The flight of a file in the folder, given relative to it or absolute; a file not seen yet
    // is read and entered.
    std::optional<FlightRow> flightAt(const QString& path);
    // The models of the flights, and those with settings; by name, whatever the case.
    QStringList models() const;
    // Tells apart the book's states that other connections and programs committed: another
    // number than last time means another one wrote since.
    qint64 changeCount() const;

    // The user's default motor settings, for flights whose model has none; the launch figures
    // of the flights follow them, and their models' settings, from now on. Until it is told, the
    // book keeps the figures it has.
    void setLaunchDefault(const LaunchSettings& defaults);

    void edit(const QString& id, const FlightEdit& e);
    void editAt(const QString& path, const FlightEdit& e);
    ModelSettings modelSettings(const QString& model) const;
    void setModelSettings(const QString& model, const ModelSettings& s);

    static QString identity(const Recording& r);

  private:
    struct FileEntry;
    // Works out the launch figures of the flights whose settings changed since.
    void updateLaunches();
    void close();
    void requireOpen() const;
    QString relativePath(const QString& path) const;
    std::optional<FileEntry> readFile(const QString& relative, QString* why) const;
    std::pair<int, int> store(std::vector<FileEntry> entries, const QStringList& gone);
    FlightRow existing(const QString& id) const;
    void dailyBackup(OpenResult& result);

    // A file or folder apart from its name: another one put in its place has another identity.
    struct Identity {
        quint64 device = 0;
        quint64 file = 0;
        bool operator==(const Identity&) const = default;
    };
    static std::optional<Identity> identityOf(const QString& path);

    Clock now_;
    int busyTimeoutMs_;
    QString connection_; // this object's own: a connection belongs to one thread
    QString folder_;
    // Unset until told: a book that does not know the user's default leaves the figures alone.
    std::optional<LaunchSettings> launchDefault_;
    bool open_ = false;
    // As opened; none where the system tells no identity.
    std::optional<Identity> folderIdentity_, bookIdentity_;
};
