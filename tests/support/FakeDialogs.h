#pragma once
// The windows' modal boxes and dialogs for tests: each records what it was asked and answers
// as the test set it, so that nothing modal ever shows (but the setup dialog when asked for).

#include "app/common/WindowDialogs.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class FakeDialogs : public WindowDialogs {
  public:
    QStringList errors;   // texts of the standard error box
    QStringList messages; // texts of message boxes
    // Runs while a message box is "open", before it is recorded as closed.
    std::function<void(const QString&)> whileMessageOpen;

    QString saveAnswer;       // what the save dialog returns ("" = cancel)
    QStringList saveRequests; // file names the save dialog was opened with
    QStringList saveFilters;  // its file type filters, one for each of them

    QString openAnswer;       // what the dialog to open a flight returns ("" = cancel)
    QStringList openRequests; // folders that dialog was opened in

    std::function<bool(QPrinter&)> print; // the print dialog; none: cancelled

    int setupDialogs = 0;
    std::vector<SetupContext> setupContexts; // what each setup dialog was opened for
    bool setupAnswer = false;                // what the setup dialog answers
    bool realSetupDialog = false;            // the real dialog answers instead
    // What the user changes in the dialog; as in the real one, kept only when it answers OK.
    std::function<void(ComSettings&)> setupEdit;
    std::function<void(TraceSetting&)> traceEdit; // the same for the trace

    int stopQuestions = 0;
    bool stopAnswer = true; // whether to stop a running command when the window is closed

    int keepQuestions = 0; // times the window asked before dropping an unkept flight
    // The answer to that question; Cancel by default, so that an unexpected question stops
    // what asked it and shows.
    KeepFlight keepAnswer = KeepFlight::Cancel;

    QStringList questions;      // each confirm() as its button's text, '|' and the question
    bool confirmAnswer = false; // their answer; no by default, so that nothing is done unasked

    void errorBox(QWidget*, const QString& text) override { errors << text; }
    void message(QWidget*, const QString& text) override {
        if (whileMessageOpen) whileMessageOpen(text);
        messages << text;
    }
    QString saveFileName(QWidget*, const QString& filter, const QString& fileName) override {
        saveRequests << fileName;
        saveFilters << filter;
        return saveAnswer;
    }
    bool printSetup(QWidget*, QPrinter& printer) override { return print && print(printer); }
    bool setupPort(QWidget* parent, ComSettings& settings, TraceSetting& trace,
                   const SetupContext& context) override {
        ++setupDialogs;
        setupContexts.push_back(context);
        if (realSetupDialog) return WindowDialogs::setupPort(parent, settings, trace, context);
        ComSettings edited = settings;
        TraceSetting editedTrace = trace;
        if (setupEdit) setupEdit(edited);
        if (traceEdit) traceEdit(editedTrace);
        if (setupAnswer) {
            settings = edited;
            trace = editedTrace;
        }
        return setupAnswer;
    }
    bool confirmStop(QWidget*) override {
        ++stopQuestions;
        return stopAnswer;
    }
    QString openFlightName(QWidget*, const QString& folder) override {
        openRequests << folder;
        return openAnswer;
    }
    KeepFlight askKeepFlight(QWidget*) override {
        ++keepQuestions;
        return keepAnswer;
    }
    bool confirm(QWidget*, const QString& text, const QString& yesText) override {
        questions << yesText + u'|' + text;
        return confirmAnswer;
    }
};
