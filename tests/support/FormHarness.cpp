#include "support/FormHarness.h"

#include <QDir>
#include <QFile>

FormHarness::FormHarness(const char* ini, bool show, bool create) {
    OldCwd = QDir::currentPath();
    QDir::setCurrent(Dir.path());
    if (ini) {
        QFile f(Dir.filePath(QStringLiteral("loggerc.ini")));
        f.open(QIODevice::WriteOnly);
        f.write(ini);
    }
    Dialogs().ErrorBox = [this](QWidget*, const QString& t) { Errors << t; };
    Dialogs().ShowMessage = [this](QWidget*, const QString& t) { Messages << t; };
    Dialogs().SaveFileName = [this](QWidget*, const QString&, const QString& name) {
        SaveRequests << name;
        return SaveAnswer;
    };
    Dialogs().PrintSetup = [](QWidget*, QPrinter&) { return false; };
    SetupDialogRunner() = [this](QWidget*, ComSettings& s) {
        ++SetupDialogs;
        if (SetupEdit) SetupEdit(s);
        return SetupAnswer;
    };
    if (create) Create(show);
}

void FormHarness::Create(bool show) {
    AppState = TAppState{};
    Form.reset();
    auto port = std::make_unique<ScriptedPort>();
    Port = port.get();
    Form = std::make_unique<TForm1>(std::move(port));
    if (show) {
        Form->show();
        Form->repaint();
    }
}

FormHarness::~FormHarness() {
    Form.reset();
    ResetDialogs();
    ResetSetupDialogRunner();
    QDir::setCurrent(OldCwd);
}
