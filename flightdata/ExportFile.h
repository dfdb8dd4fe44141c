#pragma once
// Writing an export file, and files written whole or not at all (the archive, the command
// line's output). The platform's own file interface gives the most precise reasons for a failure
// and flushes to the disk; one implementation per platform lives beside this header.

#include "flightdata/Failure.h"

#include <QByteArrayView>
#include <QString>

#include <filesystem>
#include <functional>
#include <string>

class QFileDevice;

// A file that could not be written: the reason in a few German words ("Datenträger voll") and
// the file's name, one a line. Incomplete: the file was made or cut and holds what reached it
// before the failure.
class FileWriteFailure : public Failure {
  public:
    FileWriteFailure(const QString& reason, const QString& fileName, bool incomplete = false)
        : Failure(reason + u'\n' + fileName +
                  (incomplete ? QStringLiteral("\nDie Datei ist unvollständig.") : QString())),
          reason_(reason), fileName_(fileName), incomplete_(incomplete) {}
    const QString& reason() const { return reason_; }
    const QString& fileName() const { return fileName_; }
    bool incomplete() const { return incomplete_; }

  private:
    QString reason_;
    QString fileName_;
    bool incomplete_;
};

// Faults a test puts into the writing of a file, to see that each step's failure is caught: the
// errno a step reports in place of its own result (0: none), and a change made to the file once
// it is closed, before it is read back.
struct WriteFaults {
    int write = 0; // the write of the second half of the bytes; the first half is written
    int sync = 0;
    int close = 0;
    std::function<void(const QString& path)> afterClose;
};

// Creates or replaces the file and writes the bytes; each write, the flush to the disk and the
// close are checked. Any failure throws a FileWriteFailure; what reached the file stays, and the
// message then says that the file is incomplete.
void writeExportFile(const QString& fileName, const std::string& bytes,
                     const WriteFaults& faults = {});

// Writes the file whole or not at all: the bytes go to a hidden file beside it (see StagedFile),
// which then replaces the file of that name. On a failure nothing is left behind, an existing
// file stays as it was, and a FileWriteFailure says why. A device or pipe of that name is
// written straight into, as writeExportFile does.
void writeExportFileWhole(const QString& fileName, const std::string& bytes,
                          const WriteFaults& faults = {});

// Tries, before a long job, whether the file can be written as writeExportFile will: a new file
// is made and taken away again, an existing one opened for writing and left as it was. Throws
// the Failure the export would throw.
void checkExportFileWritable(const QString& fileName);

// Bytes written beside the file they are meant for, under a hidden name no folder scan takes
// for a flight (".name.part-XXXXXX", not ending in the name's suffix): every write, the flush to
// the disk and the close are checked, the file is read back and its size and SHA-256 compared
// with the bytes meant. Only then may it take its name. Removed unless it took one; a failure
// throws a FileWriteFailure naming the file meant.
class StagedFile {
  public:
    StagedFile(const QString& fileName, QByteArrayView bytes, const WriteFaults& faults = {});
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Gives the file the name unless a file, folder or link has it: then false, and the file
    // stays staged for another name.
    bool placeAsNew(const QString& name);
    // Gives the file the name, replacing the file that has it in one step.
    void placeReplacing(const QString& name);

    // The hidden name's part after the name meant; staged files of a program that was killed
    // keep it.
    static QString partMarker() { return QStringLiteral(".part-"); }
    // A fresh hidden name beside the file meant, ending in six random letters or digits, so that
    // programs staging the same name at once each have their own.
    static QString candidatePath(const QString& fileName);

  private:
    QString path_; // empty once placed
};

// The German description of a file error (an errno value).
QString fileErrorText(int error);
// The path as the system's file functions take it.
std::filesystem::path nativePath(const QString& path);

// The German description of a failed QFile or QSaveFile, as close as its error kind and the
// file system allow.
QString fileDeviceErrorText(const QFileDevice& file, const QString& fileName);
