#pragma once
// The words for what the logger session reports: the texts of the main window's status panels
// and the lines the command line prints. The session itself knows none of them.

#include "link/SessionReport.h"

#include <QString>
#include <optional>
#include <vector>

struct StatusText {
    int panel; // 0: connection and block count; 1: instruction and result
    QString text;
};

// The texts the main window's status panels take for a report, in the order they are set; none
// for most reports. A power-on read appends PowerOnMark to panel 1 instead.
std::vector<StatusText> statusTexts(const SessionReport& r);
constexpr char16_t PowerOnMark = u'<';

// The window's box and the command line's warning when the receive queue fills.
QString queueWarningText();
// The window's box after a download that brought too little for a chart.
QString noDataText();
// A record the logger cut short, and what to do.
QString recordIncompleteText(int received);
// A header that silence cut short.
QString headerIncompleteText(int received);
// The command line's note of a last block that came cut short and was dropped.
QString cutBlockText(int received, int blockSize);
// Why no logger was found on a line that never fell silent, and what to check.
QString lineNeverSilentText(const QString& port, int baudRate);

// What the command line prints on a line of its own for a report; none for what a user at a
// terminal does not need (the prompt's countdown and the progress are drawn apart).
std::optional<QString> consoleLine(const SessionReport& r, bool terminal);
// The countdown of the power-on wait at a terminal.
QString powerOnPrompt(int readsLeft);
