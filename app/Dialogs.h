#pragma once
// The modal boxes and dialogs of the window. Each is a replaceable function so
// that tests can answer them; the defaults show the real Qt dialogs.

#include <QString>
#include <functional>

class QPrinter;
class QWidget;

struct TDialogs {
    // The application's standard error box: a modal critical message with the error's text.
    std::function<void(QWidget*, const QString&)> ErrorBox;
    // A modal message with one OK button.
    std::function<void(QWidget*, const QString&)> ShowMessage;
    // The file-save dialog; returns the chosen path, empty when cancelled.
    std::function<QString(QWidget*, const QString& filter, const QString& fileName)> SaveFileName;
    // The print dialog on the printer; true when the user confirms.
    std::function<bool(QWidget*, QPrinter&)> PrintSetup;
};

TDialogs& Dialogs();
// Puts back the real dialogs (tests call it after replacing some).
void ResetDialogs();
