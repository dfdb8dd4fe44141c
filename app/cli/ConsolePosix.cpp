/*
 * Writes text in the system's encoding, flushing each time, and detects terminals with isatty.
 */
#include "app/cli/Console.h"

#include <unistd.h>

void writeText(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

bool isTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream));
}

void useParentConsole() {}
