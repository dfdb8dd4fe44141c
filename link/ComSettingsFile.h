#pragma once
#include "link/SerialDevice.h"

// The settings file: INI syntax, section "ComPort1". Reading ignores case; a missing key, or one
// whose value is not a valid setting, keeps the setting.
void loadComSettings(const QString& fileName, ComSettings& settings);
// Rewrites section "ComPort1" and keeps every other line of the file. Creates the
// file's folder when it is missing; throws Failure, naming the file and why.
void storeComSettings(const QString& fileName, const ComSettings& settings);
