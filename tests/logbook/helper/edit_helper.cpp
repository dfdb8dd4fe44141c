// Another program using the flight book at the same time as the test: opens the book of a folder,
// scans it, gives one flight a model and a note, and says on stderr what failed.
//   logbook_edit_helper FOLDER FILE MODEL NOTE
#include "flightdata/Failure.h"
#include "logbook/Logbook.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) return 2;
    Logbook book;
    const OpenResult opened = book.open(args[1]);
    if (!opened.usable()) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.message));
        return 1;
    }
    try {
        book.scan();
        book.editAt(args[2], {args[3], std::nullopt, args[4]});
    } catch (const Failure& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
