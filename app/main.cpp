#include "app/cli/CommandLine.h"
#include "app/cli/Console.h"
#include "app/common/German.h"
#include "app/main/Form1.h"

#include <QApplication>

#include <cstdio>
#include <thread>

#ifdef WOLKENBUCH_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
namespace {
// Qt's own complaints about the display it could not reach; the program says it in German.
void quietDisplayProbe(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && QByteArray(context.category).startsWith("qt.qpa")) return;
    if (type != QtDebugMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
}

void noDisplay() {
    const QByteArray display = qgetenv("DISPLAY");
    const QString why = display.isEmpty()
                            ? QStringLiteral("Es ist keine Anzeige eingestellt (DISPLAY ist leer).")
                            : QStringLiteral("Die Anzeige %1 ist nicht erreichbar.")
                                  .arg(QString::fromLocal8Bit(display));
    std::fprintf(
        stderr, "%s\n",
        qPrintable(QStringLiteral("Wolkenbuch kann sein Fenster nicht öffnen. %1\n"
                                  "Ohne Anzeige arbeitet Wolkenbuch auf der Befehlszeile, zum "
                                  "Beispiel:\n"
                                  "  wolkenbuch read-config\n"
                                  "  wolkenbuch download --output flug.csv\n"
                                  "Alle Befehle zeigt: wolkenbuch --help")
                       .arg(why)));
}
} // namespace
#endif

int main(int argc, char** argv) {
#ifdef Q_OS_WIN
    // PCRE2's compiler for patterns crashes on threads Qt did not start (the archive is written
    // on one); the interpreter matches the few short patterns here as fast.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
#endif
    if (isCommandLine(argc, argv)) {
        useParentConsole();
        return runCommandLine(argc, argv);
    }
#ifdef WOLKENBUCH_FONTCONFIG
    // The window's first paint needs the fonts, and fontconfig reads its configuration first:
    // about as long as the rest of the start-up. Read on a thread of its own, it is ready by the
    // time the application has connected to the display and built the window.
    const std::jthread fontconfig([] { FcInit(); });
#endif
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Without a display Qt would abort; with the offscreen platform behind the usual ones the
    // program learns that none could be reached and says so.
    const bool probing = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (probing)
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                                       ? "xcb;offscreen"
                                       : "wayland;xcb;offscreen");
    const QtMessageHandler previous = probing ? qInstallMessageHandler(quietDisplayProbe) : nullptr;
    QApplication app(argc, argv);
    if (probing) {
        qInstallMessageHandler(previous);
        qunsetenv("QT_QPA_PLATFORM"); // not handed on to programs started from here
        if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
            noDisplay();
            return 1;
        }
    }
#else
    QApplication app(argc, argv);
#endif
    // The same name as the command line's: both keep their flights in the same archive.
    QApplication::setApplicationName(QStringLiteral("wolkenbuch"));
    QApplication::setApplicationVersion(QStringLiteral(WOLKENBUCH_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("wolkenbuch"));
    loadGermanTranslations(app);
    useGermanLocale();
    TForm1 window;
    window.show();
    return app.exec();
}
