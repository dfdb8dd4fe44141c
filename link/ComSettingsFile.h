#pragma once
#include "link/SerialDevice.h"

// The settings file: INI syntax, section "ComPort1". Reading ignores case; a missing key, or one
// whose value is not a valid setting, keeps the setting.
void loadComSettings(const QString& fileName, ComSettings& settings);
// Rewrites section "ComPort1" and keeps every other line of the file; throws PortError.
void storeComSettings(const QString& fileName, const ComSettings& settings);
