#include "app/common/MotorSettings.h"

#include "app/common/ChannelUnits.h"
#include "flightdata/Failure.h"
#include "logbook/Logbook.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

void MotorSettingsStore::store(const QString& flightFile, const LaunchSettings& s) {
    const QString model = flightFile.isEmpty() ? QString() : modelOf(flightFile);
    if (model.isEmpty())
        storeUserDefault(s);
    else
        storeModelSettings(model, s);
}

namespace {
const QString DefaultGroup = QStringLiteral("motor");

class BookAndSettings final : public MotorSettingsStore {
  public:
    explicit BookAndSettings(QString folder) : folder_(std::move(folder)) {}

    QString modelOf(const QString& flightFile) override {
        const std::optional<FlightRow> row = rowOf(flightFile);
        return row ? row->model : QString();
    }
    QString placeOf(const QString& flightFile) override {
        const std::optional<FlightRow> row = rowOf(flightFile);
        return row ? row->place : QString();
    }
    LaunchSettings modelSettings(const QString& model) override {
        Logbook* b = book();
        if (!b || model.isEmpty()) return {};
        try {
            return launchSettingsOf(b->modelSettings(model));
        } catch (const Failure&) {
            return {};
        }
    }
    void storeModelSettings(const QString& model, const LaunchSettings& s) override {
        Logbook* b = book();
        if (!b) throw Failure(bookProblem_);
        // The book works out the launch figures of every flight anew with the default it was
        // given last; the user's may have changed since.
        b->setLaunchDefault(loadUserLaunchDefault());
        b->setModelSettings(model, modelSettingsOf(s));
    }
    LaunchSettings userDefault() override { return loadUserLaunchDefault(); }
    void storeUserDefault(const LaunchSettings& s) override {
        const std::unique_ptr<QSettings> settings = userSettings();
        const ModelSettings m = modelSettingsOf(s);
        const auto put = [&settings](const char* key, const QVariant& v) {
            if (v.isValid())
                settings->setValue(QString::fromLatin1(key), v);
            else
                settings->remove(QString::fromLatin1(key));
        };
        writeUserSettings(
            *settings,
            QStringLiteral("Die Einstellungsdatei %1 ist nicht lesbar und wird nicht "
                           "überschrieben; die Vorgabe für den Motor gilt nur bis zum Schließen."),
            QStringLiteral("Die Vorgabe für den Motor konnte nicht in %1 gespeichert werden."),
            [&] {
                settings->beginGroup(DefaultGroup);
                put("channel", m.motorChannel ? QVariant(*m.motorChannel) : QVariant());
                put("threshold", m.motorThreshold ? QVariant(*m.motorThreshold) : QVariant());
                put("inverted", m.motorInverted ? QVariant(*m.motorInverted) : QVariant());
                settings->endGroup();
            });
    }

  private:
    std::optional<FlightRow> rowOf(const QString& flightFile) {
        if (flightFile.isEmpty()) return {};
        Logbook* b = book();
        if (!b) return {};
        try {
            return b->flightAt(flightFile);
        } catch (const Failure&) {
            return {}; // a file outside the archive, or one that is no flight
        }
    }

    // Opened at the first use, on the thread that uses the store; tried again while there is
    // no archive yet, as the first download makes it.
    Logbook* book() {
        // A book whose folder or file went away while open is opened anew where it is now.
        if (book_ && book_->lost() != Logbook::Lost::No) opened_ = false;
        if (!opened_) {
            if (QFileInfo(folder_).isDir()) {
                opened_ = true;
                book_ = std::make_unique<Logbook>();
                const OpenResult o = book_->open(folder_);
                if (!o.usable()) {
                    bookProblem_ = o.message;
                    book_.reset();
                }
            } else {
                bookProblem_ = QStringLiteral("Es gibt noch kein Flugbuch: Das Archiv %1 ist leer.")
                                   .arg(QDir::toNativeSeparators(folder_));
            }
        }
        return book_.get();
    }

    QString folder_;
    bool opened_ = false;
    std::unique_ptr<Logbook> book_;
    QString bookProblem_;
};
} // namespace

LaunchSettings loadUserLaunchDefault() {
    const std::unique_ptr<QSettings> settings = userSettings();
    settings->beginGroup(DefaultGroup);
    LaunchSettings s;
    bool ok = false;
    const int channel = settings->value(QStringLiteral("channel")).toInt(&ok);
    if (ok && channel >= 1 && channel <= 4) s.motorChannel = rcChannel(channel - 1);
    const int threshold = settings->value(QStringLiteral("threshold")).toInt(&ok);
    if (ok && threshold >= 0 && threshold <= 255) s.threshold = threshold;
    if (settings->contains(QStringLiteral("inverted")))
        s.inverted = settings->value(QStringLiteral("inverted")).toBool();
    return s;
}

std::unique_ptr<MotorSettingsStore> makeMotorSettingsStore(const QString& archiveFolder) {
    return std::make_unique<BookAndSettings>(archiveFolder);
}
