/*
 * Turns a recording's raw counts into what the user reads: numbers, time labels, range statistics
 * and spreadsheet files. Values take one path: recordedChannels picks the channels by the header's
 * flags, rawValue fetches the count and ChannelUnit::value scales it; for text, formatNumber then
 * writes it with valueDecimals decimals. Block ranges pass through normalizedRange before blocks
 * are read, and a block's time is its index times the sample period. No state is kept between
 * calls.
 */
#include "flightdata/FlightAnalysis.h"

#include "flightdata/ChartGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr int MaxDecimals = 6;

// Decimals that x needs to be written exactly, at most MaxDecimals; a value too small for them
// gets them all.
int decimalsOf(double x) {
    QString s = QString::number(std::abs(x), 'f', MaxDecimals);
    while (s.endsWith(u'0'))
        s.chop(1);
    // The point stops the chopping, so 0.25 goes from "0.250000" to "0.25" and gives 4 - 1 - 1 =
    // 2, while 1 becomes "1." and gives 0.
    const int decimals = static_cast<int>(s.size() - s.indexOf(u'.') - 1);
    return decimals == 0 && x != 0 && std::abs(x) < 1 ? MaxDecimals : decimals;
}

// Wraps a field in quotes and doubles those inside, but only when it holds the separator or a
// quote. Line breaks are not looked for here; spreadsheetTable handles them before calling.
QString csvField(const QString& text, QChar separator) {
    if (!text.contains(separator) && !text.contains(u'"')) return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}
} // namespace

QString channelName(Channel c) {
    // Indexed by channelIndex, so the order must stay that of the Channel enum; the same holds for
    // Keys in channelKey.
    constexpr std::array<const char*, ChannelCount> Names{"Höhe", "Speed", "AD2", "RC1",
                                                          "RC2",  "RC3",   "RC4"};
    return QString::fromUtf8(Names[size_t(channelIndex(c))]);
}

QString channelKey(Channel c) {
    constexpr std::array<const char*, ChannelCount> Keys{"altitude", "speed", "ad2", "rc1",
                                                         "rc2",      "rc3",   "rc4"};
    return QString::fromLatin1(Keys[size_t(channelIndex(c))]);
}

bool channelRecorded(const DownloadHeader& h, Channel c) {
    return h.recorded(c);
}

std::vector<Channel> recordedChannels(const DownloadHeader& h) {
    std::vector<Channel> out;
    for (Channel c : AllChannels)
        if (channelRecorded(h, c)) out.push_back(c);
    return out;
}

unsigned rawValue(const DataBlock& b, Channel c) {
    switch (c) {
    case Channel::Altitude:
        return altitude(b);
    case Channel::Speed:
        return speed(b);
    case Channel::Ad2:
        return ad2(b);
    case Channel::Rc1:
        return b.rc1;
    case Channel::Rc2:
        return b.rc2;
    case Channel::Rc3:
        return b.rc3;
    case Channel::Rc4:
        return b.rc4;
    }
    return 0;
}

QString unitError(const ChannelUnit& u) {
    if (!std::isfinite(u.scale) || !std::isfinite(u.offset))
        return QStringLiteral("Faktor und Offset müssen Zahlen sein.");
    if (u.scale == 0) return QStringLiteral("Der Faktor darf nicht 0 sein.");
    if (u.unit.size() > MaxUnitLength)
        return QStringLiteral("Die Einheit darf höchstens %1 Zeichen lang sein.")
            .arg(MaxUnitLength);
    // The unit ends up in the CSV header through csvField, which does not quote line breaks. The
    // line and paragraph separators have Unicode categories of their own and need separate tests.
    for (QChar ch : u.unit)
        if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format ||
            ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator)
            return QStringLiteral("Die Einheit darf keine Steuerzeichen enthalten.");
    return {};
}

std::optional<double> parseDecimal(const QString& text) {
    const QString t = text.trimmed();
    int digits = 0;
    int marks = 0;
    for (int i = 0; i < t.size(); ++i) {
        const QChar ch = t[i];
        // isDigit also accepts the digits of other scripts; the bound keeps to ASCII.
        if (ch.isDigit() && ch.unicode() < 128)
            ++digits;
        else if (ch == u',' || ch == u'.')
            ++marks;
        else if (!((ch == u'-' || ch == u'+') && i == 0))
            return std::nullopt;
    }
    if (digits == 0 || marks > 1) return std::nullopt;
    QString c = t;
    c.replace(u',', u'.');
    bool ok = false;
    const double v = QLocale::c().toDouble(c, &ok);
    // A long enough run of digits passes the character check and can still exceed the range of a
    // double.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

QString formatNumber(double v, int decimals, QChar decimalMark) {
    QString s = QString::number(v, 'f', decimals);
    const auto zeroDigit = [](QChar ch) { return ch == u'0' || ch == u'.'; };
    // At one decimal -0.04 prints as "-0.0" and loses its sign here. This must run before the
    // decimal mark is replaced, because zeroDigit knows only the point.
    if (s.startsWith(u'-') && std::all_of(s.begin() + 1, s.end(), zeroDigit)) s.remove(0, 1);
    s.replace(u'.', decimalMark);
    return s;
}

QString plainNumber(double v, QChar decimalMark) {
    // Twelve decimals hide the binary error of values such as 0.1. The mark stops the chopping, so
    // 100 goes from "100,000000000000" through "100," to "100" and keeps its own zeros.
    QString s = formatNumber(v, 12, decimalMark);
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(decimalMark)) s.chop(1);
    return s;
}

int valueDecimals(const ChannelUnit& u) {
    return std::max(decimalsOf(u.scale), decimalsOf(u.offset));
}

int derivedDecimals(const ChannelUnit& u) {
    return valueDecimals(u) + 1;
}

QString channelTitle(Channel c, const ChannelUnit& u) {
    if (u.unit.isEmpty()) return channelName(c);
    return QStringLiteral("%1 [%2]").arg(channelName(c), u.unit);
}

QString timeLabel(double seconds, int decimals, QChar decimalMark) {
    if (!std::isfinite(seconds)) return QStringLiteral("–");
    decimals = std::clamp(decimals, 0, 3);
    long long unitsPerSecond = 1;
    for (int d = 0; d < decimals; ++d)
        unitsPerSecond *= 10;
    // Rounding to the smallest unit shown before splitting carries into minutes and hours: 3599.96
    // s with one decimal gives 36000 tenths, hence "1:00:00,0" and not "59:60,0".
    const long long total = std::llround(std::abs(seconds) * static_cast<double>(unitsPerSecond));
    const long long whole = total / unitsPerSecond;
    const long long fraction = total % unitsPerSecond;
    const long long h = whole / 3600, m = whole % 3600 / 60, s = whole % 60;
    // A negative time that rounds to zero gets no sign.
    QString out = seconds < 0 && total != 0 ? QStringLiteral("-") : QString();
    if (h > 0)
        out +=
            QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar(u'0')).arg(s, 2, 10, QChar(u'0'));
    else
        out += QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QChar(u'0'));
    if (decimals > 0)
        out += decimalMark + QStringLiteral("%1").arg(fraction, decimals, 10, QChar(u'0'));
    return out;
}

double timeTickStep(double span, int targetTicks) {
    static constexpr double Steps[] = {0.01, 0.02, 0.05, 0.1,  0.2,   0.5,   1,     2,
                                       5,    10,   15,   30,   60,    120,   300,   600,
                                       900,  1800, 3600, 7200, 10800, 21600, 43200, 86400};
    // Written as a negation so that NaN is caught too.
    if (!(span > 0) || !std::isfinite(span) || targetTicks < 1) return 1;
    const double wanted = span / targetTicks;
    // The slack keeps a rounding error in the division from skipping to the next step. A span of
    // 600 s with 8 ticks wants 75 s and gets 120.
    for (double s : Steps)
        if (s >= wanted * (1 - 1e-9)) return s;
    // Beyond the table the step is whole days: 2.5 days wanted become 3.
    return std::ceil(wanted / 86400) * 86400;
}

int timeStepDecimals(double step) {
    if (step < 0.1 - 1e-12) return 2;
    if (step < 1 - 1e-12) return 1;
    return 0;
}

QString timeAxisTitle(double lastTick, int decimals) {
    // Counting colons in the real label applies the same rounding, so the title changes to hours
    // exactly when the last label does.
    return timeLabel(lastTick, decimals).count(u':') > 1 ? QStringLiteral("Zeit (h:min:s)")
                                                         : QStringLiteral("Zeit (min:s)");
}

TimeSpan clampView(TimeSpan view, double end, double minSpan) {
    // A flight shorter than minSpan is treated as minSpan long, which keeps the lower clamp bounds
    // below from exceeding the upper ones.
    const double full = std::max(end, minSpan);
    if (!std::isfinite(view.lower) || !std::isfinite(view.upper) || view.upper <= view.lower)
        return {0, full};
    const double width = std::clamp(view.upper - view.lower, minSpan, full);
    const double centre = (view.lower + view.upper) / 2;
    // The width is kept and the view shifted: with a full span of 100, a view of 90 to 120 has
    // width 30 and centre 105, and its start moves from 90 to 70, giving 70 to 100.
    double lower = std::clamp(centre - width / 2, 0.0, full - width);
    return {lower, lower + width};
}

BlockRange normalizedRange(int first, int last, int lastBlock) {
    // A negative lastBlock counts as 0, since std::clamp needs ordered bounds.
    lastBlock = std::max(lastBlock, 0);
    first = std::clamp(first, 0, lastBlock);
    last = std::clamp(last, 0, lastBlock);
    if (first > last) std::swap(first, last);
    return {first, last};
}

int blockAt(double seconds, long double period, int lastBlock) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    const long double n = std::nearbyint(seconds / period);
    // Compared before the cast, because converting a value too large for int is undefined.
    return n >= lastBlock ? std::max(lastBlock, 0) : static_cast<int>(n);
}

int secondStep(long double period) {
    // A period of 0.25 s gives 4 blocks; one of 5 s would round to 0, and the loops of rangeStats
    // would not advance, hence the minimum of 1.
    return std::max(1, roundHalfEven(1 / period));
}

RangeStats rangeStats(const Recording& r, BlockRange range, const ChannelUnits& units) {
    range = normalizedRange(range.first, range.last, r.lastBlock);
    const long double period = samplePeriod(r.header.rate);
    RangeStats st;
    st.range = range;
    st.start = static_cast<double>(range.first * period);
    st.duration = static_cast<double>((range.last - range.first) * period);
    // The range is normalized and includes both ends, so count is at least 1 and can divide the
    // sum.
    const int count = range.last - range.first + 1;
    for (Channel c : recordedChannels(r.header)) {
        const ChannelUnit& u = units[channelIndex(c)];
        ChannelStats cs{c};
        cs.minimum = std::numeric_limits<double>::infinity();
        cs.maximum = -cs.minimum;
        long double sum = 0;
        for (int i = range.first; i <= range.last; ++i) {
            const double v = u.value(rawValue(r.block(i), c));
            cs.minimum = std::min(cs.minimum, v);
            cs.maximum = std::max(cs.maximum, v);
            sum += v;
        }
        cs.mean = static_cast<double>(sum / count);
        st.channels.push_back(cs);
    }
    if (!channelRecorded(r.header, Channel::Altitude)) return st;

    const ChannelUnit& u = units[channelIndex(Channel::Altitude)];
    const auto h = [&](int i) { return u.value(altitude(r.block(i))); };
    AltitudeStats a;
    double highest = h(range.first);
    for (int i = range.first; i <= range.last; ++i)
        highest = std::max(highest, h(i));
    // The search started from the first block's value, so this is 0 or more even in a flight that
    // only sinks.
    a.gained = highest - h(range.first);
    const int n = secondStep(period);
    // Steps do not overlap. With blocks 0 to 10 and n = 4 they run 0-4, 4-8 and 8-10, the last cut
    // short by the min.
    for (int i = range.first; i < range.last; i += n) {
        const double rise = h(std::min(i + n, range.last)) - h(i);
        if (rise > 0) a.totalClimb += rise;
    }
    const double stepTime = static_cast<double>(n * period);
    // Unlike the climb steps, these windows start at every block and must fit whole; if none fits,
    // both rates stay empty.
    for (int i = range.first; i + n <= range.last; ++i) {
        const double rate = (h(i + n) - h(i)) / stepTime;
        // The first window sets the value instead of being compared with 0, so the climb rate is
        // negative when every window sinks.
        a.maxClimbRate = std::max(a.maxClimbRate.value_or(rate), rate);
        a.maxSinkRate = std::max(a.maxSinkRate.value_or(-rate), -rate);
    }
    st.altitude = a;
    return st;
}

QString readoutText(const Recording& r, int block, const ChannelUnits& units) {
    block = std::clamp(block, 0, std::max(r.lastBlock, 0));
    const long double period = samplePeriod(r.header.rate);
    QStringList parts{QStringLiteral("Zeit %1").arg(timeLabel(double(block * period), 2))};
    for (Channel c : recordedChannels(r.header)) {
        const ChannelUnit& u = units[channelIndex(c)];
        QString part = channelName(c) + u' ' +
                       formatNumber(u.value(rawValue(r.block(block), c)), valueDecimals(u));
        if (!u.unit.isEmpty()) part += u' ' + u.unit;
        parts << part;
    }
    return parts.join(QStringLiteral("   "));
}

SpreadsheetFormat spreadsheetFormatFor(const QLocale& locale) {
    return locale.decimalPoint() == QStringLiteral(",") ? GermanSpreadsheet : EnglishSpreadsheet;
}

QByteArray spreadsheetCsv(const Recording& r, BlockRange range, const ChannelUnits& units,
                          SpreadsheetFormat format) {
    range = normalizedRange(range.first, range.last, r.lastBlock);
    const std::vector<Channel> channels = recordedChannels(r.header);
    const QString sep(format.separator);
    QStringList header{QStringLiteral("Zeit [s]")};
    for (Channel c : channels)
        header << csvField(channelTitle(c, units[channelIndex(c)]), format.separator);
    QString text = header.join(sep) + QStringLiteral("\r\n");
    const long double period = samplePeriod(r.header.rate);
    for (int i = range.first; i <= range.last; ++i) {
        // The time is computed from the index rather than summed up, so rounding errors do not
        // build up over the rows.
        text += formatNumber(static_cast<double>(i * period), 3, format.decimalMark);
        for (Channel c : channels) {
            const ChannelUnit& u = units[channelIndex(c)];
            // Numbers go in unquoted, so the format's decimal mark must differ from its separator.
            text += sep + formatNumber(u.value(rawValue(r.block(i), c)), valueDecimals(u),
                                       format.decimalMark);
        }
        text += QStringLiteral("\r\n");
    }
    // The leading bytes are the UTF-8 byte-order mark, by which spreadsheet programs recognise the
    // encoding and show "Höhe" correctly.
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray spreadsheetTable(const QStringList& header, const QList<QStringList>& rows,
                            SpreadsheetFormat format) {
    // Builds one row for header and data alike. Field counts are not compared, so a short row
    // stays short and an empty list gives a bare line end.
    const auto line = [&](const QStringList& fields) {
        QString out;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0) out += format.separator;
            const QString& f = fields[i];
            // A line break inside a field would end the row.
            if (f.contains(u'\n') || f.contains(u'\r'))
                out += u'"' + QString(f).replace(u'"', QStringLiteral("\"\"")) + u'"';
            else
                out += csvField(f, format.separator);
        }
        return out + QStringLiteral("\r\n");
    };
    QString text = line(header);
    for (const QStringList& row : rows)
        text += line(row);
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}
