#pragma once
// The export of the marked range as a semicolon-separated file for a spreadsheet.

#include "app/AppState.h"

#include <QString>
#include <string>

// The file's bytes: the header line, then one line per block from SelectionStart to
// SelectionEnd; a ";" after every value and CR LF after every line.
std::string CsvText(const TAppState& state);
// The German description of a file error (errno), with the system's text when there is none.
QString FileErrorText(int error);
// Creates or replaces the file and writes the bytes. Any failure, the closing included, throws
// an Exception with the German description and the file name.
void WriteExportFile(const QString& fileName, const std::string& bytes);
