// "Daten für Excel speichern": the marked range as a CSV file.
#include "flightdata/CsvExport.h"

#include "app/Dialogs.h"
#include "app/Form1.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <charconv>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
// Twelve characters hold the ten digits of the largest 32-bit value. to_chars writes no
// terminating zero, so the returned end bounds the copy.
void Append(std::string& out, unsigned value) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
    out.push_back(';');
}

void EndLine(std::string& out) {
    out.append("\r\n", 2);
}

// Since this never returns, callers need no code after it, and the cases that call it in a switch
// cannot fall through.
[[noreturn]] void ThrowFileError(int error, const QString& fileName) {
    throw Exception(FileErrorText(error) + QStringLiteral("\n") + fileName);
}
} // namespace

std::string CsvText(const TAppState& s) {
    std::string out;
    // Both ends count: a selection from 3 to 5 gives 3 lines. An end below the start gives zero or
    // less.
    const int lines = s.SelectionEnd - s.SelectionStart + 1;
    // Room for the header and the lines at 40 bytes each, so 3 lines reserve 160. The test keeps a
    // negative count from becoming a huge size_t.
    out.reserve(static_cast<size_t>(lines > 0 ? lines + 1 : 1) * 40);
    Append(out, s.HeaderFlags);
    Append(out, s.HeaderRate);
    // LastBlock is an index, hence the 1 added. The header gives the count of the whole recording,
    // even when the marked range is shorter.
    Append(out, static_cast<unsigned>(s.LastBlock + 1));
    for (uint8_t e : s.HeaderExtra)
        Append(out, e);
    EndLine(out);
    for (int i = s.SelectionStart; i <= s.SelectionEnd; ++i) {
        const DataBlock& b = s.DataBlocks[i];
        Append(out, Altitude(b));
        Append(out, Speed(b));
        Append(out, AD2(b));
        Append(out, RC1(b));
        Append(out, RC2(b));
        Append(out, RC3(b));
        Append(out, RC4(b));
        EndLine(out);
    }
    return out;
}

QString FileErrorText(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("Dateizugriff verweigert");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("Pfad nicht gefunden");
    case ENOSPC:
#ifdef EDQUOT
    // Not every platform defines this code, and a used-up quota reads to the user like a full
    // disk.
    case EDQUOT:
#endif
        return QStringLiteral("Datenträger voll");
    case EFBIG:
        return QStringLiteral("Datei zu groß");
    case EISDIR:
        return QStringLiteral("Der Name gehört zu einem Ordner, nicht zu einer Datei");
    case EROFS:
        return QStringLiteral("Schreibgeschützter Datenträger");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("Die Datei wird von einem anderen Programm verwendet");
    case ENAMETOOLONG:
        return QStringLiteral("Dateiname zu lang");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Zu viele offene Dateien");
    // Codes without a text of their own keep their number and the system's wording, so the cause
    // can still be looked up.
    default:
        return QStringLiteral("Ein-/Ausgabefehler %1 (%2)")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

#ifdef Q_OS_UNIX
void WriteExportFile(const QString& fileName, const std::string& bytes) {
    const QByteArray path = QFile::encodeName(fileName);
    int fd;
    // A signal can interrupt the open before it succeeds; only that case is tried again.
    do
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) ThrowFileError(errno, fileName);
    size_t done = 0;
    // One write may take only part of the bytes. If 60 of 100 are taken, the next call starts at
    // offset 60 and asks for 40.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved before the close, which may overwrite errno. A write of zero bytes sets no
            // errno, so EIO stands in.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ThrowFileError(error, fileName);
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a full disk or a lost write only here.
    if (::close(fd) != 0 && errno != EINTR) ThrowFileError(errno, fileName);
}
#else
void WriteExportFile(const QString& fileName, const std::string& bytes) {
    QFile file(fileName);
    // Translates Qt's error kinds into errno values to reuse the German texts; other kinds keep
    // Qt's own text. Each branch throws.
    const auto fail = [&] {
        switch (file.error()) {
        case QFileDevice::PermissionsError:
            ThrowFileError(EACCES, fileName);
        case QFileDevice::ResourceError:
            ThrowFileError(ENOSPC, fileName);
        default:
            throw Exception(file.errorString() + QStringLiteral("\n") + fileName);
        }
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail();
    // The flush hands Qt's buffer to the system, so a failure held back by buffering shows here.
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.flush())
        fail();
    file.close();
    // close returns nothing, so its failure can only be read from the error state.
    if (file.error() != QFileDevice::NoError) fail();
}
#endif

void TForm1::SaveButtonClick(QObject*) {
    const QString chosen =
        Dialogs().SaveFileName(this, QStringLiteral("*.csv"), QStringLiteral("*.csv"));
    if (chosen.isEmpty()) return;
    AppState.ExportFileName = chosen;
    // The dialog hands the untouched default back with its folder.
    if (QFileInfo(chosen).fileName() == QStringLiteral("*.csv")) return;
    // The text is complete before the file is opened, so an exception while building it leaves an
    // existing file untouched.
    WriteExportFile(AppState.ExportFileName, CsvText(AppState));
}
