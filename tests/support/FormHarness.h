#pragma once
// The main window on a scripted serial port, in a temporary working folder,
// with every modal box answered and recorded instead of shown.

#include "app/Dialogs.h"
#include "app/Form1.h"
#include "link/ComSetupDialog.h"
#include "support/ScriptedPort.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

struct FormHarness {
    static constexpr const char* DefaultIni = "[ComPort1]\nPort=COM1\nBaudRate=9600\n";

    // ini: the settings file to put in the working folder; nullptr for none.
    // Without create, the test sets its answers first and then calls Create().
    explicit FormHarness(const char* ini = DefaultIni, bool show = true, bool create = true);
    ~FormHarness();

    QTemporaryDir Dir;
    QString OldCwd;
    ScriptedPort* Port = nullptr; // owned by the window
    std::unique_ptr<TForm1> Form;

    QStringList Errors;   // texts of the standard error box
    QStringList Messages; // texts of message boxes
    int SetupDialogs = 0;
    bool SetupAnswer = false;                    // what the setup dialog answers
    std::function<void(ComSettings&)> SetupEdit; // applied to the settings before answering
    QString SaveAnswer;                          // what the save dialog returns ("" = cancel)
    QStringList SaveRequests;                    // file names the save dialog was opened with

    QString Path(const QString& name) const { return Dir.filePath(name); }
    // Builds the window now (called by the constructor unless deferred).
    void Create(bool show = true);
};
