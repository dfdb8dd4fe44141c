/*
 * Keeps one program-wide set of modal dialogs as replaceable callables. Callers go through the
 * reference from Dialogs(), so swapping a member changes the dialog for every later call until
 * ResetDialogs() assigns a fresh set.
 */
#include "app/Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace {
const QString Title = QStringLiteral("Wolkenbuch");

TDialogs RealDialogs() {
    TDialogs d;
    d.ErrorBox = [](QWidget* parent, const QString& text) {
        QMessageBox box(QMessageBox::Critical, Title, text, QMessageBox::Ok, parent);
        box.exec();
    };
    d.ShowMessage = [](QWidget* parent, const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, Title, text, QMessageBox::Ok, parent);
        box.exec();
    };
    d.SaveFileName = [](QWidget* parent, const QString& filter, const QString& fileName) {
        // Qt's own dialog: the same on every desktop, and it asks before replacing a file.
        QFileDialog dlg(parent);
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setNameFilter(filter);
        dlg.selectFile(fileName);
        // Cancelling and accepting without a selection both give an empty string, so callers need
        // to test only for that.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
        return dlg.selectedFiles().constFirst();
    };
    d.PrintSetup = [](QWidget* parent, QPrinter& printer) {
        QPrintDialog dlg(&printer, parent);
        return dlg.exec() == QDialog::Accepted;
    };
    return d;
}
} // namespace

TDialogs& Dialogs() {
    // Built on the first call and then shared; the returned reference is to this one object.
    static TDialogs d = RealDialogs();
    return d;
}

void ResetDialogs() {
    Dialogs() = RealDialogs();
}
