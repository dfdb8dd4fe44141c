#pragma once
// The command line's text output, written as the system's console shows it.

#include <QString>
#include <cstdio>

// Writes text to stdout or stderr: to a console in the console's own way, to a file or a pipe as
// the system's encoding for text (UTF-8 on Windows, where the JSON for scripts goes so).
void writeText(std::FILE* stream, const QString& text);
// Whether a person watches the stream (a terminal or a console), not a file or a pipe.
bool isTerminal(std::FILE* stream);
// The window program started with a command from a console writes to that console; a no-op where
// every program has its standard streams.
void useParentConsole();
