#pragma once
// Reading a flight back from a file in the export format, and the archive every download is
// kept in.

#include "flightdata/ExportFile.h"
#include "flightdata/Failure.h"
#include "flightdata/FlightData.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <variant>

// Larger files are refused without being read: a whole flight of 16384 blocks takes 450 KB.
constexpr qint64 MaxFlightFileBytes = 1024 * 1024;

// Why a file is not a flight: the line (1 is the header; 0 for the file as a whole) and the
// reason, in German.
struct FlightFileError {
    int line = 0;
    QString reason;
    QString text() const; // "Zeile 3: ..." or the reason alone
};

// The file's bytes as a recording: the header's count is kept as read, so that an export of the
// whole range writes the same bytes again.
std::variant<Recording, FlightFileError> parseFlightCsv(const QByteArray& bytes);

// Reads and checks a file; its size is looked at before anything is read.
std::variant<Recording, FlightFileError> readFlightFile(const QString& path);

// Why a flight could not be archived: the whole message, and the reason alone in a few words
// ("Datenträger voll"), for a label.
class ArchiveFailure : public Failure {
  public:
    ArchiveFailure(const QString& message, const QString& reason)
        : Failure(message), reason_(reason) {}
    const QString& reason() const { return reason_; }

  private:
    QString reason_;
};

// The archive: the folder "Flüge" in the user's data location.
QString archiveFolder();

// The time an archive's name gives ("2026-12-16 18-21-44.csv", "… (2).csv"); invalid for any
// other name.
QDateTime archiveNameTime(const QString& fileName);

// Writes the bytes under the first free name of "stem suffix", "stem (2)suffix", …: the file is
// staged in the folder under a hidden name, checked whole, and only then takes the name, which it
// never takes from another file, so that a program writing beside this one gets the next name.
// A name never shows a file that is not whole. Returns the path; throws an ArchiveFailure, and
// then leaves nothing in the folder.
QString writeUnderFreeName(const QString& folder, const QString& stem, const QString& suffix,
                           const QByteArray& bytes, const WriteFaults& faults = {});

// Writes the whole recording, atomically, to the archive under a name made from the time
// ("2026-12-16 14-05-33.csv", then " (2)" and so on when that exists). Returns the file's
// path; throws an ArchiveFailure saying why when the archive cannot be written.
QString archiveRecording(const Recording& r, const QDateTime& when,
                         const QString& folder = archiveFolder());
