#pragma once
#include "link/ComPort.h"

// The settings file: INI syntax, section "ComPort1". Reading ignores case; a
// missing key, or one whose value is not a valid setting, keeps the setting.
void LoadComSettings(const QString& fileName, ComSettings& settings);
// Rewrites section "ComPort1" and keeps every other line of the file; throws EComPort on failure.
void StoreComSettings(const QString& fileName, const ComSettings& settings);
