#pragma once
// The flight analysis without its widgets: the flight the main window holds and up to seven
// compared with it, the range of blocks or the span of the common time axis, the alignment, the
// units, each flight's motor settings and launch, and the statistics. The analysis window's
// panels show it and change it through its methods; the command line's "analyse" builds one and
// writes what it holds. Each change is worked out in full before any signal goes out, so a
// listener always sees the document as a whole.

#include "flightdata/Comparison.h"
#include "flightdata/FlightAnalysis.h"
#include "flightdata/LaunchAnalysis.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class MotorSettingsStore;

class AnalysisDocument : public QObject {
    Q_OBJECT
  public:
    explicit AnalysisDocument(QObject* parent = nullptr);
    ~AnalysisDocument() override;

    // The main window's flight with the range of blocks first to last; file is the file it is
    // kept in. time is when it was flown as the caller knows it (a download's end); without it
    // the time comes from an archive's file name, else from the file's modification time. The
    // compared flights stay.
    void setFlight(const Recording& flight, int first, int last, const QString& file,
                   const QDateTime& time = QDateTime());
    // False while no flight (or one without blocks) is set.
    bool hasFlight() const { return hasFlight_; }
    const Recording& flight() const { return flight_; }
    // The flight has been archived to this file meanwhile.
    void setFlightFile(const QString& file);
    const QString& flightFile() const { return flightFile_; }
    // When the flight was flown, and how that is known; invalid when nothing tells.
    enum class TimeSource { None, Given, ArchiveName, FileModified };
    QDateTime flightTime() const { return flightTime_; }
    TimeSource timeSource() const { return timeSource_; }

    // The range of the main window's flight; the span follows it.
    void setRange(int first, int last);
    BlockRange range() const { return range_; }
    // A span marked on the common time axis while flights are compared.
    void setSpan(TimeSpan span);
    TimeSpan span() const { return span_; }
    // True while the span is the range's, false once one was marked.
    bool spanFromRange() const { return spanFromRange_; }

    void setUnits(const ChannelUnits& units);
    const ChannelUnits& units() const { return units_; }

    // Where the motor settings are kept; not owned, and it must outlive the document (or be
    // replaced by null first). Null: changes live only in the document.
    void setMotorSettingsStore(MotorSettingsStore* store);
    bool hasMotorSettingsStore() const { return store_ != nullptr; }
    // Reads the flight's model and the settings from the store again, as the flight book may
    // have changed them.
    void reloadMotorSettings();
    // Settings that go over every flight's model and the default (the command line's options).
    void setGivenSettings(const LaunchSettings& given);
    // A change of the main flight's settings, applied at once; with keep, also kept in the store.
    void changeMotorSettings(const LaunchSettings& change, bool keep);
    // No motor channel for the main flight, kept in the store.
    void chooseNoMotorChannel();
    // Keeps the changes in the store, over what is kept where they belong (the model's
    // settings, else the user's default). A store that cannot be written: failed().
    void keepMotorSettings();
    // The main flight's settings and where each came from, and its launch read with them.
    const ResolvedLaunchSettings& launchSettings() const { return resolved_; }
    const LaunchResult& launch() const { return launch_; }
    // The main flight's model in the flight book; empty when none.
    const QString& model() const { return model_; }
    const LaunchSettings& userDefault() const { return userDefault_; }
    // What the flight book says of the main flight now: its model and place. Empty without a
    // store.
    struct BookEntry {
        QString model;
        QString place;
    };
    BookEntry bookEntry() const;

    // Flights compared with the main window's, which stays the first and is replaced by
    // setFlight while the others stay.
    static constexpr int MaxFlights = 8;
    // Reads and adds the flight in the file; why it is not added (no main flight, no flight
    // file, compared already, one too many), in German, else empty.
    QString addFlightFile(const QString& path);
    // The same for each file, the main flight's own file passed over; why each of those not
    // added was not.
    QStringList addFlightFiles(const QStringList& paths);
    // Adds a flight read by the caller as it is, without the checks above.
    void addFlight(const Recording& flight, const QString& file, const QDateTime& time);
    int flightCount() const { return 1 + static_cast<int>(others_.size()); }
    // True while the flights are on a common axis: with a main flight and others, or alone.
    bool comparing() const { return hasFlight_ && (!others_.empty() || comparedAlone_); }
    // Puts the main flight on the common axis even without others (the command line's --align).
    void setComparedAlone(bool alone);
    // Removes flight i (from 1; the first stays).
    void removeFlight(int i);
    // Hides or shows flight i on the chart and in the statistics.
    void setFlightShown(int i, bool shown);
    void setAlignment(Alignment a);
    Alignment alignment() const { return alignment_; }
    // What is known of flight i: the main window's is 0.
    struct FlightFacts {
        const Recording* flight = nullptr;
        QString file;
        QDateTime time;
        QString model;
        const LaunchResult* launch = nullptr;
        std::optional<double> offset; // its own time at time 0 of the axis; none: left out
        QString leftOut;              // why it is left out
        bool shown = true;
        int style = 0; // its line style on the chart
        const ResolvedLaunchSettings* settings = nullptr;
    };
    FlightFacts flightFacts(int i) const;
    // The stretch of the common axis every flight drawn covers; none when they do not overlap,
    // or while nothing is compared.
    std::optional<TimeSpan> commonSpan() const;

    // The statistics of the main flight's range.
    const RangeStats& rangeStats() const { return rangeStats_; }
    // Compared: the statistics of flight i's blocks in the span; none when it is not drawn or has
    // no block there.
    const std::optional<RangeStats>& spanStats(int i) const;

  signals:
    // Another main flight: everything else follows with the signals below.
    void flightChanged();
    void unitsChanged();
    // The main flight's settings or launch, and with them the places of the compared flights.
    void launchChanged();
    void spanChanged();
    void statisticsChanged();
    // Flights compared, removed, shown, hidden, placed, or what is known of them.
    void flightsChanged();
    // A change could not be kept; the German message says why.
    void failed(const QString& message);

  private:
    struct Other {
        Recording flight;
        QString file;
        QDateTime time;
        QString model;
        LaunchSettings modelSettings;
        ResolvedLaunchSettings resolved;
        LaunchResult launch;
        bool shown = true;
        int style = 1;
        std::optional<double> offset;
        QString leftOut;
        std::optional<RangeStats> stats;
    };
    enum Change {
        FlightChange = 1,
        UnitsChange = 2,
        LaunchChange = 4,
        SpanChange = 8,
        StatisticsChange = 16,
        FlightsChange = 32,
    };
    // Emits the signals of the changes, in the order of the enum.
    void announce(int changes);
    // Why the flight can not be added; empty when it was.
    QString addFile(const QString& path);
    void insert(const Recording& flight, const QString& file, const QDateTime& time);
    void findFlightTime();
    // What the store holds. Each of its questions is asked here and nowhere else; the flight's
    // place is asked in bookEntry(), and keepMotorSettings() keeps.
    QString storedModel(const QString& file) const;
    LaunchSettings storedSettings(const QString& model) const;
    LaunchSettings storedDefault() const;
    // Reads the store; true when something changed.
    bool readMotorSettings();
    // Resolves the settings, reads the launches, places the flights and, compared, works out
    // their statistics; the changes that follow.
    int update();
    // The same, with the statistics of the range whatever is compared.
    int updateAll();
    void placeFlights();
    // The main window's range on the common axis.
    TimeSpan spanOfRange() const;
    // The statistics of what is shown; the changes that follow.
    int computeStatistics();
    void endComparison();

    Recording flight_;
    bool hasFlight_ = false;
    QString flightFile_;
    QDateTime givenTime_;
    QDateTime flightTime_;
    TimeSource timeSource_ = TimeSource::None;
    BlockRange range_;
    ChannelUnits units_;

    MotorSettingsStore* store_ = nullptr;
    QString model_;
    LaunchSettings modelSettings_;
    LaunchSettings userDefault_;
    LaunchSettings given_;
    LaunchSettings own_;        // changed here and not (yet) kept in a store
    bool ownNoChannel_ = false; // "kein" chosen here for the main flight
    ResolvedLaunchSettings resolved_;
    LaunchResult launch_;

    std::vector<Other> others_;
    Alignment alignment_ = Alignment::Start;
    bool mainShown_ = true;
    std::optional<double> mainOffset_ = 0.0;
    QString mainLeftOut_;
    TimeSpan span_;
    bool spanFromRange_ = true;
    bool comparedAlone_ = false;
    RangeStats rangeStats_;
    std::optional<RangeStats> mainStats_;
};
