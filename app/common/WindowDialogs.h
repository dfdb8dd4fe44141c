#pragma once
// The modal boxes and dialogs of the main window. The window asks through this interface, so
// that tests can answer them; the base class shows the real dialogs.

#include "app/common/ComSetupDialog.h"
#include "link/SerialDevice.h"

#include <QString>
#include <memory>

class QFileDialog;
class QPrinter;
class QWidget;

// The dialog that opens a flight, starting in folder, not yet shown.
std::unique_ptr<QFileDialog> openFlightDialog(QWidget* parent, const QString& folder);

class WindowDialogs {
  public:
    virtual ~WindowDialogs() = default;
    // The standard error box: a modal critical message with the error's text.
    virtual void errorBox(QWidget* parent, const QString& text);
    // A modal message with one OK button.
    virtual void message(QWidget* parent, const QString& text);
    // The file-save dialog; the chosen path, empty when cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& filter, const QString& fileName);
    // The print dialog on the printer; true when the user confirms.
    virtual bool printSetup(QWidget* parent, QPrinter& printer);
    // The port's setup dialog on a copy of the settings and the trace; true on "OK".
    virtual bool setupPort(QWidget* parent, ComSettings& settings, TraceSetting& trace,
                           const SetupContext& context);
    // Asked when the window is closed while a command runs; true: stop it and quit.
    virtual bool confirmStop(QWidget* parent);
    // The file-open dialog for a flight, starting in folder; empty when cancelled.
    virtual QString openFlightName(QWidget* parent, const QString& folder);
    // Asked before a flight that is neither saved nor archived would be dropped.
    enum class KeepFlight { Save, Discard, Cancel };
    virtual KeepFlight askKeepFlight(QWidget* parent);
    // A question with a button that does it (yesText) and "Abbrechen"; true for the first.
    virtual bool confirm(QWidget* parent, const QString& text, const QString& yesText);
};
