#pragma once
// A port's message: the German explanation first, the serial layer's own text on the last line.

#include <QString>

inline QString technicalLine(const QString& message) {
    return message.section(QLatin1Char('\n'), -1);
}

inline QString explanationOf(const QString& message) {
    return message.section(QLatin1Char('\n'), 0, -2);
}
