#pragma once
// Values for the JSON that scripts read: numbers rounded to what the figure carries, and null
// where there is nothing.

#include <QJsonValue>
#include <QString>
#include <cmath>
#include <optional>

// Rounded to decimals places, so that a script sees the figure and not the double's last bit;
// null when there is none.
inline QJsonValue jsonNumber(std::optional<double> v, int decimals = 6) {
    if (!v) return QJsonValue(QJsonValue::Null);
    const double scale = std::pow(10.0, decimals);
    return std::round(*v * scale) / scale;
}

// A text for scripts; null when empty.
inline QJsonValue jsonText(const QString& s) {
    return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s);
}
