#include "link/ComSettingsFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <array>
#include <optional>

namespace {

const QString Section = QStringLiteral("ComPort1");
constexpr std::array<int, 15> BaudRates{110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                        19200, 38400, 56000, 57600, 115200, 128000, 256000};
// A settings file is a few lines; anything larger is not ours to read whole.
constexpr qint64 MaxFileSize = 64 * 1024;

struct Line {
    QByteArray raw; // as in the file, so a store writes other lines back unchanged
    QString text;
    QString section; // the section the line belongs to
    QString key;     // empty for headers, comments and blanks
};

std::optional<QString> SectionOf(const QString& trimmed) {
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']')))
        return trimmed.mid(1, trimmed.size() - 2).trimmed();
    return std::nullopt;
}

// complete: false when the file is larger than what is read of it.
QList<Line> ReadLines(const QString& fileName, bool* complete = nullptr) {
    QList<Line> lines;
    if (complete) *complete = true;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return lines;
    QByteArray bytes = f.read(MaxFileSize + 1);
    if (bytes.size() > MaxFileSize) {
        bytes.truncate(MaxFileSize);
        if (complete) *complete = false;
    }
    QString section;
    for (const QByteArray& raw : bytes.split('\n')) {
        QString text = QString::fromUtf8(raw);
        if (text.endsWith(QLatin1Char('\r'))) text.chop(1);
        const QString t = text.trimmed();
        Line l{raw, text, section, {}};
        if (auto s = SectionOf(t)) {
            section = *s;
            l.section = section;
        } else if (const qsizetype eq = t.indexOf(QLatin1Char('='));
                   eq > 0 && !t.startsWith(QLatin1Char(';'))) {
            l.key = t.left(eq).trimmed();
        }
        lines.append(l);
    }
    while (!lines.isEmpty() && lines.last().text.trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

bool Is(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

std::optional<int> ParseInt(const QString& v) {
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

void Apply(ComSettings& s, const QString& key, const QString& value, std::optional<int>& customRate,
           bool& custom) {
    const QString v = value.trimmed();
    if (Is(key, "Port")) {
        const QString p = ParsePortName(v);
        s.Port = p.isEmpty() ? QStringLiteral("COM1") : p;
    } else if (Is(key, "BaudRate")) {
        if (Is(v, "Custom")) {
            custom = true;
        } else if (auto n = ParseInt(v);
                   n && std::find(BaudRates.begin(), BaudRates.end(), *n) != BaudRates.end()) {
            s.BaudRate = *n;
            s.CustomBaud = false;
        }
    } else if (Is(key, "CustomBaudRate")) {
        if (auto n = ParseInt(v); n && *n > 0 && *n <= 4000000) customRate = *n;
    } else if (Is(key, "StopBits")) {
        if (v == QLatin1String("1"))
            s.StopBits = TStopBits::sbOneStopBit;
        else if (v == QLatin1String("1.5"))
            s.StopBits = TStopBits::sbOne5StopBits;
        else if (v == QLatin1String("2"))
            s.StopBits = TStopBits::sbTwoStopBits;
    } else if (Is(key, "DataBits")) {
        if (auto n = ParseInt(v); n && *n >= 5 && *n <= 8) s.DataBits = *n;
    } else if (Is(key, "Parity")) {
        static const std::pair<const char*, TParityBits> names[] = {
            {"None", TParityBits::prNone},
            {"Odd", TParityBits::prOdd},
            {"Even", TParityBits::prEven},
            {"Mark", TParityBits::prMark},
            {"Space", TParityBits::prSpace}};
        for (const auto& [n, p] : names)
            if (Is(v, n)) s.Parity = p;
    } else if (Is(key, "FlowControl")) {
        if (Is(v, "Hardware"))
            s.FlowControl = TFlowControl::fcHardware;
        else if (Is(v, "Software"))
            s.FlowControl = TFlowControl::fcSoftware;
        else if (Is(v, "None"))
            s.FlowControl = TFlowControl::fcNone;
        // "Custom" keeps whatever mix is set.
    }
}

QString StopBitsText(TStopBits b) {
    switch (b) {
    case TStopBits::sbOne5StopBits:
        return QStringLiteral("1.5");
    case TStopBits::sbTwoStopBits:
        return QStringLiteral("2");
    default:
        return QStringLiteral("1");
    }
}

QString ParityText(TParityBits p) {
    switch (p) {
    case TParityBits::prOdd:
        return QStringLiteral("Odd");
    case TParityBits::prEven:
        return QStringLiteral("Even");
    case TParityBits::prMark:
        return QStringLiteral("Mark");
    case TParityBits::prSpace:
        return QStringLiteral("Space");
    default:
        return QStringLiteral("None");
    }
}

QString FlowText(TFlowControl f) {
    switch (f) {
    case TFlowControl::fcHardware:
        return QStringLiteral("Hardware");
    case TFlowControl::fcSoftware:
        return QStringLiteral("Software");
    case TFlowControl::fcCustom:
        return QStringLiteral("Custom");
    default:
        return QStringLiteral("None");
    }
}

} // namespace

void LoadComSettings(const QString& fileName, ComSettings& settings) {
    std::optional<int> customRate;
    bool custom = false;
    for (const Line& l : ReadLines(fileName)) {
        if (!l.key.isEmpty() && l.section.compare(Section, Qt::CaseInsensitive) == 0) {
            const QString t = l.text.trimmed();
            Apply(settings, l.key, t.mid(t.indexOf(QLatin1Char('=')) + 1), customRate, custom);
        }
    }
    if (custom) {
        settings.BaudRate = customRate.value_or(9600);
        settings.CustomBaud = true;
    }
}

void StoreComSettings(const QString& fileName, const ComSettings& s) {
    QStringList ours{QLatin1Char('[') + Section + QLatin1Char(']'),
                     QStringLiteral("Port=") + s.Port};
    const bool listed =
        std::find(BaudRates.begin(), BaudRates.end(), s.BaudRate) != BaudRates.end();
    if (s.CustomBaud || !listed) {
        ours << QStringLiteral("BaudRate=Custom")
             << QStringLiteral("CustomBaudRate=%1").arg(s.BaudRate);
    } else {
        ours << QStringLiteral("BaudRate=%1").arg(s.BaudRate);
    }
    ours << QStringLiteral("StopBits=") + StopBitsText(s.StopBits)
         << QStringLiteral("DataBits=%1").arg(s.DataBits)
         << QStringLiteral("Parity=") + ParityText(s.Parity)
         << QStringLiteral("FlowControl=") + FlowText(s.FlowControl);

    // Other sections of the file stay as they are, byte for byte; ours replaces the old one in
    // place. A file too large to read whole is not rewritten, or its end would be lost.
    bool complete = true;
    const QList<Line> lines = ReadLines(fileName, &complete);
    if (!complete) throw EComPort(QStringLiteral("Failed to store settings"));
    QByteArrayList out;
    bool written = false;
    for (const Line& l : lines) {
        if (l.section.compare(Section, Qt::CaseInsensitive) == 0) {
            if (!written) {
                for (const QString& o : ours)
                    out << o.toUtf8();
                written = true;
            }
            continue;
        }
        out << l.raw;
    }
    if (!written) {
        if (!out.isEmpty()) out << QByteArray();
        for (const QString& o : ours)
            out << o.toUtf8();
    }

    QSaveFile f(fileName);
    const QByteArray data = out.join('\n') + '\n';
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        throw EComPort(QStringLiteral("Failed to store settings"));
}
