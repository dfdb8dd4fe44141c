/*
 * Shows the main window's questions and messages as modal Qt dialogs and reduces each outcome to a
 * plain value. The dialogs live only for the call, and exec blocks until the user has answered.
 * File dialogs all pass through germanFileDialog before anything else is set on them. An empty
 * path means no file was chosen, and a question left without a clear answer counts as the choice
 * that loses nothing.
 */
#include "app/common/WindowDialogs.h"

#include "app/common/German.h"

#include "app/common/ComSetupDialog.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

namespace {
const QString Title = QStringLiteral("Wolkenbuch");
}

void WindowDialogs::errorBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, Title, text, QMessageBox::Ok, parent);
    box.exec();
}

void WindowDialogs::message(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, Title, text, QMessageBox::Ok, parent);
    box.exec();
}

QString WindowDialogs::saveFileName(QWidget* parent, const QString& filter,
                                    const QString& fileName) {
    // Qt's own dialog: the same on every desktop, and it asks before replacing a file.
    QFileDialog dlg(parent);
    // Comes first because Qt wants the option against native dialogs set before other properties
    // are changed.
    germanFileDialog(dlg);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilter(filter);
    dlg.selectFile(fileName);
    // Checking the list as well keeps constFirst from being called on an empty one.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().constFirst();
}

bool WindowDialogs::printSetup(QWidget* parent, QPrinter& printer) {
    // The dialog works on the caller's printer itself, so the choices made in it are there when
    // this returns.
    QPrintDialog dlg(&printer, parent);
    return dlg.exec() == QDialog::Accepted;
}

bool WindowDialogs::setupPort(QWidget* parent, ComSettings& settings, TraceSetting& trace,
                              const SetupContext& context) {
    return runSetupDialog(parent, settings, trace, context);
}

bool WindowDialogs::confirmStop(QWidget* parent) {
    QMessageBox box(QMessageBox::Question, Title,
                    QStringLiteral("Ein Vorgang mit dem Logger läuft noch. Soll er abgebrochen "
                                   "und Wolkenbuch beendet werden?"),
                    QMessageBox::NoButton, parent);
    QPushButton* stop =
        box.addButton(QStringLiteral("Abbrechen und beenden"), QMessageBox::DestructiveRole);
    QPushButton* keep =
        box.addButton(QStringLiteral("Weiterlaufen lassen"), QMessageBox::RejectRole);
    // Enter keeps the command running. As the only button with the reject role, it is also what
    // Escape and closing the box select, so stopping takes a deliberate click.
    box.setDefaultButton(keep);
    box.exec();
    return box.clickedButton() == stop;
}

// The caller owns the dialog although it has a parent. It has to be destroyed before the parent,
// which would otherwise delete it while the unique_ptr still points to it; destroyed first, it
// removes itself from the parent.
std::unique_ptr<QFileDialog> openFlightDialog(QWidget* parent, const QString& folder) {
    auto dlg = std::make_unique<QFileDialog>(parent, QStringLiteral("Flug öffnen"), folder);
    germanFileDialog(*dlg);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    // Only a single file that exists can be accepted, so a mistyped name keeps the dialog open.
    dlg->setFileMode(QFileDialog::ExistingFile);
    // The save adds no extension: a flight saved without one is found with the second filter.
    dlg->setNameFilters(
        {QStringLiteral("Flugaufzeichnungen (*.csv)"), QStringLiteral("Alle Dateien (*)")});
    return dlg;
}

QString WindowDialogs::openFlightName(QWidget* parent, const QString& folder) {
    const std::unique_ptr<QFileDialog> dlg = openFlightDialog(parent, folder);
    if (dlg->exec() != QDialog::Accepted || dlg->selectedFiles().isEmpty()) return QString();
    return dlg->selectedFiles().constFirst();
}

WindowDialogs::KeepFlight WindowDialogs::askKeepFlight(QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, Title,
                    QStringLiteral("Der Flug ist weder gespeichert noch archiviert und ginge "
                                   "verloren. Soll er gespeichert werden?"),
                    QMessageBox::NoButton, parent);
    QPushButton* save = box.addButton(QStringLiteral("Speichern …"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Verwerfen"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    // Escape and the window's close button count as "Abbrechen", so the flight is never dropped by
    // dismissing the box.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save) return KeepFlight::Save;
    if (box.clickedButton() == discard) return KeepFlight::Discard;
    // Anything but the two buttons checked above ends here, which keeps the flight.
    return KeepFlight::Cancel;
}

bool WindowDialogs::confirm(QWidget* parent, const QString& text, const QString& yesText) {
    QMessageBox box(QMessageBox::Question, Title, text, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(yesText, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    // Enter confirms here, unlike in confirmStop, where it picks the harmless button.
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == yes;
}
