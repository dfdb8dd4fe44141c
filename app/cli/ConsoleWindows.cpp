// A console shows UTF-16 whatever its code page: the umlauts go there as such, while the ANSI
// page of toLocal8Bit() would show them as other letters in the console's OEM page. Files and
// pipes get UTF-8.
#include "app/cli/Console.h"

#include <windows.h>

#include <io.h>
#include <string>

namespace {
HANDLE handleOf(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && ::GetConsoleMode(h, &mode);
}
} // namespace

void writeText(std::FILE* stream, const QString& text) {
    const HANDLE h = handleOf(stream);
    if (isConsole(h)) {
        std::fflush(stream);
        const std::wstring wide = text.toStdWString();
        DWORD written = 0;
        ::WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

bool isTerminal(std::FILE* stream) {
    return isConsole(handleOf(stream));
}

void useParentConsole() {
    // Redirected streams stay where they lead; only those with nowhere to go take the console.
    const bool outMissing = !handleOf(stdout) || handleOf(stdout) == INVALID_HANDLE_VALUE;
    const bool errMissing = !handleOf(stderr) || handleOf(stderr) == INVALID_HANDLE_VALUE;
    if (!outMissing && !errMissing) return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (outMissing) std::freopen("CONOUT$", "w", stdout);
    if (errMissing) std::freopen("CONOUT$", "w", stderr);
}
