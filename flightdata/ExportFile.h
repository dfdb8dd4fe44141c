#pragma once
// Writing an export file. The platform's own file interface gives the most precise reasons for a
// failure; one implementation per platform lives beside this header.

#include "flightdata/Failure.h"

#include <QString>

class QFileDevice;
#include <string>

// Creates or replaces the file and writes the bytes. Any failure, the closing included, throws a
// Failure with the German description and the file name; what reached the file stays.
void writeExportFile(const QString& fileName, const std::string& bytes);

// Tries, before a long job, whether the file can be written as writeExportFile will: a new file
// is made and taken away again, an existing one opened for writing and left as it was. Throws
// the Failure the export would throw.
void checkExportFileWritable(const QString& fileName);

// The German description of a file error (an errno value).
QString fileErrorText(int error);

// The German description of a failed QFile or QSaveFile, as close as its error kind and the
// file system allow.
QString fileDeviceErrorText(const QFileDevice& file, const QString& fileName);
