#pragma once
// The chart of the analysis window: one track per recorded channel, stacked on a shared time
// axis, drawn by QCustomPlot. A wheel zooms the time, a drag pans it, Shift and a drag marks a
// range, and a cursor follows the mouse. The keys do the same: +/− zoom, ←/→ pan, Ctrl+←/→
// move the cursor a block (Ctrl+PgUp/PgDn a tenth of the view), and with Shift as well the
// cursor marks a range from where it stood. The launch of an electric glider shows as the
// motor's threshold on its channel's track, which a drag moves, and as the motor runs with their
// marks on the altitude track. Other flights compared with it are drawn over its tracks in line
// styles of their own, each shifted so that its alignment point is at time 0.

#include "flightdata/FlightAnalysis.h"
#include "flightdata/LaunchAnalysis.h"

#include <qcustomplot.h>

#include <vector>

class FlightPlot : public QCustomPlot {
    Q_OBJECT
  public:
    explicit FlightPlot(QWidget* parent = nullptr);

    // Builds one track per channel the header recorded.
    void setFlight(const Recording& flight, const ChannelUnits& units);
    void setUnits(const ChannelUnits& units);
    // The range shown as a band over every track.
    void setRangeBand(BlockRange range);
    // A span of the time axis shown as the band.
    void setSpanBand(TimeSpan span);

    // A flight compared with the one set: its own time that is 0 on the axis, its line style
    // (0 to 7, see comparedPen), and whether it is drawn.
    struct Compared {
        Recording flight;
        double offset = 0;
        int style = 0;
        bool shown = true;
    };
    // Draws the others over the flight set, which has its own time offset at 0 and is drawn only
    // when shown; every channel any of them recorded gets a track. With zeroMark a line marks
    // time 0 on every track. setFlight drops them.
    void setComparison(double offset, bool shown, const std::vector<Compared>& others,
                       bool zeroMark);
    bool comparing() const { return !compared_.empty(); }
    // The set flight's own time that is 0 on the axis.
    double offset() const { return offset_; }
    // The pen of compared flight style i: hues that also differ in lightness and dash, so that
    // the flights stay apart in grey print.
    static QPen comparedPen(int style, bool dark);
    static constexpr int ComparedStyles = 8;
    // The graph of compared flight i (or the set flight for -1) on track t; null when it has
    // none there.
    QCPGraph* comparedGraph(int track, int flight) const;
    // The span of the axis last marked with Shift and a drag or the keys.
    TimeSpan markedSpan() const { return markedSpan_; }
    // What the flights shown cover of the axis.
    TimeSpan extent() const { return extent_; }

    // What the chart shows of the launch; setFlight drops it.
    struct Launch {
        std::optional<Channel> motorChannel; // its track carries the threshold line
        int threshold = 0;                   // in counts
        std::vector<MotorRun> runs;
    };
    void setLaunch(const Launch& launch);
    // The items that show it, for a look from outside.
    struct LaunchItems {
        QCPItemStraightLine* threshold = nullptr; // null without a motor channel's track
        QCPItemText* thresholdLabel = nullptr;
        // Per run: the motor's on-time on the altitude track, the marks at its stop and at the
        // last block within 10 s of it (null for a run to the flight's end), and the highest
        // point with the start height beside it.
        std::vector<QCPItemRect*> bands; // filled and hatched: apart from the range's in grey
        std::vector<QCPItemStraightLine*> stops;
        std::vector<QCPItemStraightLine*> windowEnds;
        std::vector<QCPItemTracer*> maxima;
        std::vector<QCPItemText*> maxLabels;
    };
    const LaunchItems& launchItems() const { return launchItems_; }
    // The threshold line's height on the screen; none without it.
    std::optional<double> thresholdPixel() const;

    // The time span shown, in seconds; kept within the flight.
    TimeSpan view() const;
    void setView(TimeSpan view);
    void fitWholeFlight();
    // factor > 1 shows more time; around centre, or the middle of the view without one.
    void zoom(double factor, std::optional<double> centre = std::nullopt);
    // Moves the view by a fraction of its width.
    void pan(double fraction);

    int trackCount() const { return static_cast<int>(tracks_.size()); }
    Channel trackChannel(int i) const { return tracks_[static_cast<size_t>(i)].channel; }
    QCPAxisRect* trackRect(int i) const { return tracks_[static_cast<size_t>(i)].rect; }
    // The shared time axis under the last track; null without tracks.
    QCPAxis* timeAxis() const;
    // The block under the cursor, if it is shown.
    std::optional<int> cursorBlock() const { return cursorBlock_; }
    // Moves the cursor by blocks, or shows it in the middle of the view when it is hidden; the
    // view follows it. With extend, the range from where the cursor stood when extending began
    // to where it is now is marked.
    void stepCursor(int blocks, bool extend);

    // Colours from a palette: the window's own on the screen, a light one on paper.
    void applyColors(const QPalette& palette);
    // Draws the chart with vectors (text as text, no cached pictures) into the rectangle
    // [0, 0, width, height] of the painter's coordinates; the cursor is left out.
    void renderVector(QCPPainter& painter, int width, int height);

  signals:
    void cursorMoved(int block);
    void cursorLeft();
    // A range marked with Shift and a drag.
    void rangeMarked(int first, int last);
    void viewChanged();
    // The threshold line dragged to a new value, and where it was let go.
    void thresholdMoved(int threshold);
    void thresholdChosen(int threshold);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    class TimeTicker;
    struct Series {
        QCPGraph* graph;
        size_t flight; // in compared_
        QVector<double> values;
    };
    struct Track {
        Channel channel;
        QCPAxisRect* rect;
        QCPGraph* graph;
        QCPItemRect* band;
        QCPItemStraightLine* cursor;
        QVector<double> values; // in the user's units
        std::vector<Series> compared;
        QCPItemStraightLine* zero = nullptr;
    };
    void buildTracks(const std::vector<Channel>& channels);
    void findExtent();
    double timeOf(int block) const;
    int blockOf(double time) const;
    void clearTracks();
    void clearLaunch();
    void placeLaunch();
    void alignMaxLabels();
    const Track* trackOf(Channel c) const;
    bool nearThreshold(const QPointF& pos) const;
    int thresholdAt(double pixelY) const;
    void fillGraphs();
    void onTimeRangeChanged(const QCPRange& range);
    void fitValueAxes();
    void showBand(double from, double to);
    void moveCursor(const QPointF& pos);
    void placeCursor(int block);
    void hideCursor();
    bool overTrack(const QPointF& pos) const;
    void matchPixelRatio();
    void setTickCounts(int width, int height);
    long double period() const;
    double flightEnd() const;
    double minSpan() const;

    Recording flight_;
    ChannelUnits units_;
    std::vector<Compared> compared_;
    double offset_ = 0;
    bool mainShown_ = true;
    bool zeroMark_ = false;
    TimeSpan extent_;
    TimeSpan markedSpan_;
    std::vector<Track> tracks_;
    QSharedPointer<TimeTicker> timeTicker_;
    QCPMarginGroup* margins_ = nullptr;
    QCPLayer* bandLayer_ = nullptr;
    QCPLayer* cursorLayer_ = nullptr;
    BlockRange band_;
    std::optional<int> cursorBlock_;
    // Where the cursor stood when Ctrl+Shift began to extend a range from it.
    std::optional<int> anchor_;
    bool syncing_ = false;
    bool marking_ = false;
    QPointF markStart_;
    Launch launch_;
    LaunchItems launchItems_;
    bool draggingThreshold_ = false;
};
