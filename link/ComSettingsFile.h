#pragma once
#include "link/SerialDevice.h"

// What a read of the settings file had to make of it.
struct SettingsLoadNotes {
    // A "Port" value that names no port, which was read as COM1; empty when none.
    QString unknownPort;
};

// The settings file: INI syntax, section "ComPort1". Reading ignores case; a missing key, or one
// whose value is not a valid setting, keeps the setting; a "Port" that names no port is COM1.
SettingsLoadNotes loadComSettings(const QString& fileName, ComSettings& settings);
// The settings a start takes from the settings file.
struct StartSettings {
    ComSettings settings;
    SettingsLoadNotes notes;
    // The file gives no baud rate, or there is no file: no settings yet. The settings then hold
    // 9600, which the window's setup dialog offers and the command line takes.
    bool needsSetup = false;
};
// Reads the file (none: fileName empty) over `from`, whose baud rate the file must give.
StartSettings loadStartSettings(const QString& fileName, ComSettings from = {});
// The words for a "Port" value that names no port, naming the file and what to do.
QString unknownPortText(const QString& fileName, const QString& value);
// Rewrites section "ComPort1" and keeps every other line of the file. Creates the
// file's folder when it is missing; throws Failure, naming the file and why.
void storeComSettings(const QString& fileName, const ComSettings& settings);
