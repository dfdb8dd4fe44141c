/*
 * Holds helpers for shortcut names, the spreadsheet format choice and the placing of child
 * windows. The format box and its reader are tied by item order alone: index 0 is the German
 * format, any other the English one. Placing works from the parent's screen and moves the window
 * only when it would not fit where it is centred.
 */
#include "app/common/WindowParts.h"

#include <QComboBox>
#include <QLocale>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <algorithm>

QString germanKeyNames(const QList<QKeySequence>& keys) {
    QStringList names;
    for (const QKeySequence& k : keys) {
        // The portable form has English key names whatever translation is loaded, and the
        // replacements below rely on that.
        QString n = k.toString(QKeySequence::PortableText);
        n.replace(QStringLiteral("Ctrl+"), QStringLiteral("Strg+"));
        n.replace(QStringLiteral("Shift+"), QStringLiteral("Umschalt+"));
        n.replace(QStringLiteral("Home"), QStringLiteral("Pos1"));
        n.replace(QStringLiteral("Del"), QStringLiteral("Entf"));
        // Turns the hyphen of a shortcut such as "Ctrl+-" into a real minus sign: "Strg+−".
        n.replace(u'-', u'−');
        // Different shortcuts can end up with the same name, which is listed once.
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
    box->setCurrentIndex(spreadsheetFormatFor(QLocale::system()) == GermanSpreadsheet ? 0 : 1);
    return box;
}

SpreadsheetFormat spreadsheetFormatOf(const QComboBox& box) {
    return box.currentIndex() == 0 ? GermanSpreadsheet : EnglishSpreadsheet;
}

void placeOverParent(QWidget* window) {
    const QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    const QScreen* screen = parent ? parent->screen() : nullptr;
    if (!screen) return;
    // Room for the frame the system adds: a title bar above, borders beside and below.
    const QRect room = screen->availableGeometry().adjusted(8, 32, -8, -8);
    QRect r(QPoint(), window->size());
    r.moveCenter(parent->geometry().center());
    if (room.contains(r)) return;
    // With room from 8 to 991, a window 300 wide at 800 moves to 992 - 300 = 692. The max comes
    // last, so a window larger than the room keeps its left and top edges visible and runs over at
    // the right and bottom.
    r.moveLeft(std::max(room.left(), std::min(r.left(), room.right() + 1 - r.width())));
    r.moveTop(std::max(room.top(), std::min(r.top(), room.bottom() + 1 - r.height())));
    window->move(r.topLeft());
}
