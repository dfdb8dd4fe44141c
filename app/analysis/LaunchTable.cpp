/*
 * Turns the motor runs of a launch into rows of finished text, which both the panel's table and
 * the printed report use. The columns and the rows are built separately and must agree in number
 * and order; both depend on whether the altitude is in metres. motorRunsReportTable joins them
 * into one table with a caption naming the channel and threshold.
 */
#include "app/analysis/LaunchTable.h"

namespace {
const QString Missing = QStringLiteral("–");

QString height(double v, const ChannelUnit& u) {
    const QString n = formatNumber(v, valueDecimals(u));
    return u.unit.isEmpty() ? n : n + u' ' + u.unit;
}

bool inMetres(const ChannelUnit& u) {
    return u.unit == QStringLiteral("m");
}
} // namespace

QStringList motorRunColumns(const ChannelUnit& altitude) {
    QStringList c{QStringLiteral("Nr."),       QStringLiteral("Motorstart"),
                  QStringLiteral("Laufzeit"),  QStringLiteral("Höhe bei Stopp"),
                  QStringLiteral("Starthöhe"), QStringLiteral("Maximum bei")};
    if (inMetres(altitude)) c << QStringLiteral("F5J-Punkte");
    c << QStringLiteral("Hinweise");
    return c;
}

QList<QStringList> motorRunRows(const LaunchResult& launch, const ChannelUnit& altitude) {
    QList<QStringList> rows;
    int n = 0;
    for (const MotorRun& run : launch.runs) {
        QStringList r{QString::number(++n),
                      timeLabel(run.startTime, 2),
                      run.runTime ? formatNumber(*run.runTime, 2) + QStringLiteral(" s") : Missing,
                      run.heightAtStop ? height(*run.heightAtStop, altitude) : Missing,
                      height(run.startHeight, altitude),
                      timeLabel(run.maxTime, 2)};
        // Tied to the same test as in motorRunColumns. If one changed alone, the flags would slip
        // into the wrong column.
        if (inMetres(altitude)) r << (run.points ? formatNumber(*run.points, 2) : Missing);
        const QStringList flags = launchFlagTexts(run);
        r << (flags.isEmpty() ? Missing : flags.join(QStringLiteral(", ")));
        rows << r;
    }
    return rows;
}

QString motorRunSettingsText(Channel motorChannel, const LaunchResult& launch) {
    const QString side = launch.inverted ? QStringLiteral("unter") : QStringLiteral("über");
    // Without a threshold there is no side to name, so the channel stands alone.
    if (!launch.threshold) return channelName(motorChannel);
    return QStringLiteral("%1 %2 der Schwelle %3")
        .arg(channelName(motorChannel), side)
        .arg(*launch.threshold);
}

std::optional<ReportTable> motorRunsReportTable(const LaunchResult& launch,
                                                std::optional<Channel> motorChannel,
                                                const ChannelUnit& altitude) {
    if (!motorChannel) return std::nullopt;
    ReportTable t;
    t.caption = QStringLiteral("Motorläufe (%1)").arg(motorRunSettingsText(*motorChannel, launch));
    if (launch.runs.empty()) {
        // A single text column carries the reason, and numberColumns stays empty so that it is
        // aligned to the left.
        t.columns = {QStringLiteral("Hinweis")};
        t.rows = {{launch.reasonText}};
        return t;
    }
    // In metres there are eight columns, so 0 to 6 are aligned to the right and the flags in 7 to
    // the left.
    t.columns = motorRunColumns(altitude);
    t.rows = motorRunRows(launch, altitude);
    // Every column but the flags holds a figure.
    for (int c = 0; c < t.columns.size() - 1; ++c)
        t.numberColumns << c;
    return t;
}
