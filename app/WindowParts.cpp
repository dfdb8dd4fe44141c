/*
 * Gives the windows common key names for shortcuts and one box for the spreadsheet format, whose
 * entry order spreadsheetFormatOf() relies on.
 */
#include "app/WindowParts.h"

#include <QComboBox>
#include <QLocale>
#include <QStringList>

QString germanKeyNames(const QList<QKeySequence>& keys) {
    QStringList names;
    for (const QKeySequence& k : keys) {
        // Portable text has English key names in every language, which the replacements need:
        // Ctrl+Shift+P becomes Strg+Umschalt+P.
        QString n = k.toString(QKeySequence::PortableText);
        n.replace(QStringLiteral("Ctrl+"), QStringLiteral("Strg+"));
        n.replace(QStringLiteral("Shift+"), QStringLiteral("Umschalt+"));
        n.replace(QStringLiteral("Home"), QStringLiteral("Pos1"));
        n.replace(QStringLiteral("Del"), QStringLiteral("Entf"));
        n.replace(u'-', u'−');
        // Two shortcuts with the same name are listed once.
        if (!names.contains(n)) names << n;
    }
    return names.join(QStringLiteral(" oder "));
}

QComboBox* spreadsheetFormatBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("csvFormat"));
    box->setToolTip(QStringLiteral("Trennzeichen und Dezimalzeichen der Tabelle"));
    box->addItem(QStringLiteral("Semikolon; Dezimalkomma"));
    box->addItem(QStringLiteral("Komma, Dezimalpunkt"));
    // Index 0 must stay the semicolon entry, as the choice is read back by position.
    box->setCurrentIndex(spreadsheetFormatFor(QLocale::system()) == GermanSpreadsheet ? 0 : 1);
    return box;
}

SpreadsheetFormat spreadsheetFormatOf(const QComboBox& box) {
    return box.currentIndex() == 0 ? GermanSpreadsheet : EnglishSpreadsheet;
}
