#include "app/common/FlightLibrary.h"

#include "app/common/ChannelUnits.h"
#include "flightdata/Failure.h"
#include "flightdata/FlightFile.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QSettings>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {
// Opens the book with the user's default and does one thing with it; what failed is said in the
// returned text. Each piece of work opens the book anew, so that it meets the folder as it is
// now: made again, removed, or its book damaged since.
template <class Work>
QString withBook(const FlightLibrary& library, OpenResult& opened, Work work) {
    Logbook book;
    opened = library.openBook(book);
    try {
        if (opened.usable()) work(book);
    } catch (const Failure& e) {
        return e.message();
    }
    return {};
}
} // namespace

// One thread that runs the library's work in the order it was asked for; what is finished waits
// in a list until the owner's thread delivers it.
class FlightLibrary::Worker {
  public:
    explicit Worker(FlightLibrary& owner) : owner_(owner), thread_([this] { run(); }) {}
    ~Worker() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void post(std::function<void()> job, std::function<void()> deliver) {
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back({std::move(job), std::move(deliver)});
        }
        wake_.notify_all();
    }

    // Everything asked for so far has run; its deliveries are handed over in order.
    std::vector<std::function<void()>> waitAndTake() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return jobs_.empty() && !running_; });
        return std::exchange(done_, {});
    }
    std::vector<std::function<void()>> take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(done_, {});
    }

  private:
    struct Job {
        std::function<void()> work;
        std::function<void()> deliver;
    };
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return; // stopping, with nothing left to do
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            running_ = true;
            lock.unlock();
            job.work();
            lock.lock();
            running_ = false;
            done_.push_back(std::move(job.deliver));
            if (jobs_.empty()) idle_.notify_all();
            QMetaObject::invokeMethod(&owner_, &FlightLibrary::deliver, Qt::QueuedConnection);
        }
    }

    FlightLibrary& owner_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Job> jobs_;
    std::vector<std::function<void()>> done_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

FlightLibrary::FlightLibrary(QString archiveFolder, QObject* parent)
    : QObject(parent), folder_(std::move(archiveFolder)), worker_(std::make_unique<Worker>(*this)) {
}

FlightLibrary::~FlightLibrary() {
    // What runs is finished; nobody is left to hear of it.
    worker_.reset();
}

OpenResult FlightLibrary::openBook(Logbook& book) const {
    const OpenResult o = book.open(folder_);
    // A book that knows the default keeps the launch figures of every flight up to it.
    if (o.usable()) book.setLaunchDefault(loadUserLaunchDefault());
    return o;
}

FlightLibrary::Archived FlightLibrary::archiveNow(const Recording& flight,
                                                  const QDateTime& downloadEnd) {
    Archived o;
    try {
        o.path = archiveRecording(flight, downloadEnd, folder_);
    } catch (const ArchiveFailure& e) {
        o.error = e.message();
        o.reason = e.reason();
    } catch (const Failure& e) {
        o.error = o.reason = e.message();
    }
    // The book learns of the flight as it is archived, with the download's end.
    if (o.error.isEmpty())
        o.bookError = withBook(
            *this, o.book, [&](Logbook& book) { book.enterDownload(o.path, flight, downloadEnd); });
    return o;
}

void FlightLibrary::archiveDownload(const Recording& flight, const QDateTime& downloadEnd) {
    ++archivesPending_;
    auto outcome = std::make_shared<Archived>();
    worker_->post(
        [this, outcome, flight, downloadEnd] { *outcome = archiveNow(flight, downloadEnd); },
        [this, outcome] {
            --archivesPending_;
            emit archived(*outcome);
            if (!outcome->path.isEmpty() && outcome->bookError.isEmpty()) emit changed({});
        });
}

bool FlightLibrary::archiving() const {
    return archivesPending_ > 0;
}

FlightLibrary::Scanned FlightLibrary::scanNow() {
    Scanned s;
    // Without an archive folder there is nothing to scan: the book comes with the first flight.
    if (!QFileInfo(folder_).isDir()) {
        s.book.state = OpenResult::State::Ok;
        return s;
    }
    s.error = withBook(*this, s.book, [&](Logbook& book) { s.scan = book.scan(); });
    return s;
}

void FlightLibrary::startScan() {
    if (scanPending_) return; // the one waiting reads what is new when it gets there
    if (!QFileInfo(folder_).isDir()) return;
    scanPending_ = true;
    auto outcome = std::make_shared<Scanned>();
    worker_->post([this, outcome] { *outcome = scanNow(); },
                  [this, outcome] {
                      scanPending_ = false;
                      emit scanned(*outcome);
                      emit changed({});
                  });
}

void FlightLibrary::write(const QStringList& ids, BookWork work,
                          std::function<void(const QString&)> done) {
    auto failure = std::make_shared<QString>();
    worker_->post(
        [this, failure, work = std::move(work)] {
            OpenResult opened;
            *failure = withBook(*this, opened, work);
            if (!opened.usable() && failure->isEmpty()) *failure = opened.message;
        },
        [this, ids, failure, done = std::move(done)] {
            if (done) done(*failure);
            if (failure->isEmpty()) emit changed(ids);
        });
}

void FlightLibrary::finishWork() {
    for (const auto& deliver : worker_->waitAndTake())
        deliver();
}

void FlightLibrary::deliver() {
    for (const auto& d : worker_->take())
        d();
}

void FlightLibrary::watchBook() {
    if (bookWatch_) return;
    bookWatch_ = new QTimer(this);
    bookWatch_->setInterval(1000);
    connect(bookWatch_, &QTimer::timeout, this, &FlightLibrary::checkBook);
    bookWatch_->start();
}

void FlightLibrary::checkBook() {
    // Only a book that is there: looking makes none.
    if (!QFileInfo::exists(Logbook::bookPathIn(folder_))) return;
    Logbook* b = readingBook();
    if (!b) return;
    try {
        const qint64 now = b->changeCount();
        // This process's own writes count too: told once more, they cost a read of the rows.
        if (bookSeen_ && *bookSeen_ != now) emit changed({});
        bookSeen_ = now;
    } catch (const Failure&) {
        // Not readable now; the next look tries again.
    }
}

LoadedUnits FlightLibrary::units() const {
    const std::unique_ptr<QSettings> settings = userSettings();
    return loadChannelUnits(*settings);
}

void FlightLibrary::storeUnits(const ChannelUnits& units) {
    const std::unique_ptr<QSettings> settings = userSettings();
    storeChannelUnits(*settings, units);
    emit unitsChanged();
}

std::optional<FlightRow> FlightLibrary::rowOf(const QString& flightFile) {
    if (flightFile.isEmpty()) return {};
    Logbook* b = readingBook();
    if (!b) return {};
    try {
        return b->flightAt(flightFile);
    } catch (const Failure&) {
        return {}; // a file outside the archive, or one that is no flight
    }
}

QString FlightLibrary::modelOf(const QString& flightFile) {
    const std::optional<FlightRow> row = rowOf(flightFile);
    return row ? row->model : QString();
}

QString FlightLibrary::placeOf(const QString& flightFile) {
    const std::optional<FlightRow> row = rowOf(flightFile);
    return row ? row->place : QString();
}

LaunchSettings FlightLibrary::modelSettings(const QString& model) {
    Logbook* b = readingBook();
    if (!b || model.isEmpty()) return {};
    try {
        return launchSettingsOf(b->modelSettings(model));
    } catch (const Failure&) {
        return {};
    }
}

void FlightLibrary::storeModelSettings(const QString& model, const LaunchSettings& s) {
    Logbook* b = readingBook();
    if (!b) throw Failure(bookProblem_);
    // The settings at once, so that the window reads them back; the launch figures of the
    // model's flights follow on the library's thread.
    b->setModelSettings(model, modelSettingsOf(s));
    write({}, [](Logbook&) {}, {});
}

LaunchSettings FlightLibrary::userDefault() {
    return loadUserLaunchDefault();
}

void FlightLibrary::storeUserDefault(const LaunchSettings& s) {
    storeLaunchDefault(s);
    // The flights without a model follow it: a book opened knowing the new default works out
    // their launch figures anew, on the library's thread.
    write({}, [](Logbook&) {}, {});
}

Logbook* FlightLibrary::readingBook() {
    // A book whose folder or file went away while open is opened anew where it is now.
    if (reading_ && reading_->lost() != Logbook::Lost::No) readingOpened_ = false;
    if (!readingOpened_) {
        // Tried again while there is no archive yet, as the first download makes it.
        if (QFileInfo(folder_).isDir()) {
            readingOpened_ = true;
            reading_ = std::make_unique<Logbook>();
            // Without the default: what this connection writes leaves the launch figures to
            // the library's thread.
            const OpenResult o = reading_->open(folder_);
            if (!o.usable()) {
                bookProblem_ = o.message;
                reading_.reset();
            }
        } else {
            bookProblem_ = QStringLiteral("Es gibt noch kein Flugbuch: Das Archiv %1 ist leer.")
                               .arg(QDir::toNativeSeparators(folder_));
        }
    }
    return reading_.get();
}
