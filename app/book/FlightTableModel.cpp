/*
 * Feeds the book's flights to the window's table and takes edits back. FlightTableModel holds the
 * rows in the book's order; FlightSortModel sits on top of it and compares its rows directly, and
 * FlightDelegate supplies the editor of the model column. An edit goes from the delegate through
 * setData() to the writeEdit callback, and reaches the row only when the callback returns true. A
 * new reading comes in through setRows(), which turns it into removals, insertions and changes
 * where it can and resets the table where it cannot. The rows and the id lookup must agree, so
 * setRows() ends either way with a reindex().
 */
#include "app/book/FlightTableModel.h"

#include "app/book/LogbookWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>

namespace {

// The text an edit of the column changes; none for the others.
template <class Row> auto fieldOf(Row& r, BookField f) -> decltype(&r.model) {
    // The pointer is const for a const row and writable otherwise, so data() and setData() share
    // this one mapping.
    switch (f) {
    case BookField::Model:
        return &r.model;
    case BookField::Place:
        return &r.place;
    case BookField::Note:
        return &r.note;
    case BookField::None:
        break;
    }
    return nullptr;
}

} // namespace

// Two different texts can compare as equal here, for instance when only their case differs, so a
// caller that needs a fixed order must settle ties itself.
QCollator germanCollator() {
    QCollator c{QLocale(QLocale::German)};
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setNumericMode(true);
    return c;
}

QString namedFlight(const FlightRow& r) {
    return QStringLiteral("vom %1 um %2")
        .arg(r.when.toString(QStringLiteral("dd.MM.yyyy")),
             r.when.toString(QStringLiteral("HH:mm:ss")));
}

// Keeps a reference to the units, not a copy: they must outlive the model, and whoever alters them
// calls unitsChanged() afterwards.
FlightTableModel::FlightTableModel(const ChannelUnits& units, QObject* parent)
    : QAbstractTableModel(parent), units_(units) {}

// The table is flat: a valid parent is a cell, and a cell has no children.
int FlightTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int FlightTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(flightColumns().size());
}

QVariant FlightTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const FlightRow& r = row(index.row());
    const FlightColumn& c = column(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(c, r, {units_});
    case Qt::EditRole:
        // The stored text itself, the same that setData() compares the edited text with.
        if (const QString* f = fieldOf(r, c.field)) return *f;
        return cellText(c, r, {units_});
    case Qt::TextAlignmentRole:
        return columnAlign(c, BookOutput::Window) == ColumnAlign::Right
                   ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                   : QVariant();
    case Qt::ForegroundRole:
        if (r.missing) return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::FontRole:
        if (r.missing) {
            QFont italic;
            italic.setItalic(true);
            return italic;
        }
        return {};
    case Qt::ToolTipRole:
        return r.missing ? QStringLiteral("Die Datei %1 ist nicht mehr im Ordner der Flüge; "
                                          "Modell, Ort und Notiz bleiben im Flugbuch.")
                               .arg(QDir::toNativeSeparators(r.path))
                         : QDir::toNativeSeparators(r.path);
    // Carries the flight's id through the sort model, so that the window can find a flight again
    // whatever row it moves to.
    case LogbookWindow::IdRole:
        return r.id;
    default:
        return {};
    }
}

QVariant FlightTableModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, o, role);
    const FlightColumn& c = column(section);
    if (role == Qt::DisplayRole) return columnTitle(c, {units_});
    if (role == Qt::ToolTipRole) return QString::fromUtf8(c.hint);
    // The first click on a number shows the largest first, on a text A first.
    if (role == Qt::InitialSortOrderRole)
        return int(c.number ? Qt::DescendingOrder : Qt::AscendingOrder);
    return {};
}

Qt::ItemFlags FlightTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && column(index.column()).field != BookField::None) f |= Qt::ItemIsEditable;
    return f;
}

bool FlightTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Without a writeEdit callback the table refuses edits.
    if (role != Qt::EditRole || !index.isValid() || !writeEdit) return false;
    const BookField field = column(index.column()).field;
    QString* now = fieldOf(rows_[size_t(index.row())], field);
    if (!now) return false;
    // Model and place are kept trimmed; an unchanged cell is not written.
    const QString text = field == BookField::Note ? value.toString() : value.toString().trimmed();
    if (text == *now) return true;
    // The book is written first and the row only after it agreed, so a refused edit leaves the old
    // text showing. The pointer now leads into rows_ and is used after this call, so writeEdit
    // must not replace the rows before it returns.
    if (!writeEdit(row(index.row()), field, text)) return false;
    *now = text;
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    return true;
}

// Replaces the row with the same id in its place, so the lookup stays right. Nothing happens when
// the flight is no longer shown.
void FlightTableModel::putBack(const FlightRow& row) {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id != row.id) continue;
        rows_[i] = row;
        emit dataChanged(index(int(i), 0), index(int(i), columnCount() - 1));
        return;
    }
}

// Needs ids that are unique in both lists. From A B C to B D C, A is removed, D is inserted before
// C, and then the values are compared. From A B to B A, A is found at 1 and B at 0; 0 is less than
// 1, so the whole table is reset.
bool FlightTableModel::setRows(std::vector<FlightRow> rows) {
    QHash<QString, int> next;
    for (int i = 0; i < int(rows.size()); ++i)
        next.insert(rows[size_t(i)].id, i);
    int last = -1;
    // An empty table counts as out of order: its first rows come in by a reset, and the result is
    // false.
    bool sameOrder = !rows_.empty();
    for (const FlightRow& r : rows_) {
        const int at = next.value(r.id, -1);
        if (at < 0) continue;
        if (at < last) sameOrder = false;
        last = at;
    }
    if (!sameOrder) {
        // The lookup is rebuilt before endResetModel(), whose signal makes listeners ask again, so
        // rowOf() already answers for the new rows.
        beginResetModel();
        rows_ = std::move(rows);
        reindex();
        endResetModel();
        return false;
    }
    // Gone, in runs from the end.
    for (int i = int(rows_.size()) - 1; i >= 0; --i) {
        // Working backwards keeps the positions still to be visited valid after each erase.
        if (next.contains(rows_[size_t(i)].id)) continue;
        int first = i;
        while (first > 0 && !next.contains(rows_[size_t(first - 1)].id))
            --first;
        beginRemoveRows({}, first, i);
        rows_.erase(rows_.begin() + first, rows_.begin() + i + 1);
        endRemoveRows();
        i = first;
    }
    // New, in runs before the next row that stays.
    for (int i = 0; i < int(rows.size()); ++i) {
        // By now rows_ holds only flights that are in the new reading too, in the same order. A
        // difference at i therefore means that new flights belong here, up to the one rows_ has at
        // i, or up to the end when rows_ has no more.
        if (i < int(rows_.size()) && rows_[size_t(i)].id == rows[size_t(i)].id) continue;
        int end = i;
        while (end < int(rows.size()) &&
               (i >= int(rows_.size()) || rows[size_t(end)].id != rows_[size_t(i)].id))
            ++end;
        beginInsertRows({}, i, end - 1);
        // Copied, not moved: the pass below still compares these rows with the new ones.
        rows_.insert(rows_.begin() + i, rows.begin() + i, rows.begin() + end);
        endInsertRows();
        i = end - 1;
    }
    // Changed values.
    int from = -1, to = -1;
    // Both lists now have the same flights at the same positions. The changes are announced as one
    // span, so changes in rows 2 and 7 are sent as 2 to 7.
    for (int i = 0; i < int(rows.size()); ++i) {
        if (rows_[size_t(i)] == rows[size_t(i)]) continue;
        rows_[size_t(i)] = std::move(rows[size_t(i)]);
        if (from < 0) from = i;
        to = i;
    }
    // While the removals and insertions above are announced, the lookup still has the old
    // positions; rowOf() holds again from here on.
    reindex();
    if (from >= 0) emit dataChanged(index(from, 0), index(to, columnCount() - 1));
    return true;
}

// Tells the views only. The sort keys are worked out with the units too, so the sort model has to
// be invalidated separately.
void FlightTableModel::unitsChanged() {
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void FlightTableModel::reindex() {
    byId_.clear();
    byId_.reserve(qsizetype(rows_.size()));
    for (int i = 0; i < int(rows_.size()); ++i)
        byId_.insert(rows_[size_t(i)].id, i);
}

FlightSortModel::FlightSortModel(const ChannelUnits& units, QObject* parent)
    : QSortFilterProxyModel(parent), units_(units), collator_(germanCollator()) {}

bool FlightSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // The cast is unchecked: the source must be a FlightTableModel.
    const auto* flights = static_cast<const FlightTableModel*>(sourceModel());
    const FlightColumn& c = FlightTableModel::column(left.column());
    int order = 0;
    // A column without a key leaves the order at 0 and so falls back to the book's order.
    if (c.key) {
        const CellContext context{units_};
        const QVariant a = c.key(flights->row(left.row()), context);
        const QVariant b = c.key(flights->row(right.row()), context);
        // A row without a key is less than one with a key (0 - 1 = -1), so it comes first when
        // ascending and last when descending. Two without a key are equal.
        if (!a.isValid() || !b.isValid())
            order = int(a.isValid()) - int(b.isValid());
        else if (c.number)
            order = a.toDouble() < b.toDouble() ? -1 : b.toDouble() < a.toDouble() ? 1 : 0;
        else
            order = collator_.compare(a.toString(), b.toString());
    }
    // Suppose rows 3 and 5 have equal keys. Ascending, 3 is less than 5 and comes first;
    // descending, 5 is made the lesser, and the reversal puts 3 first again.
    if (order != 0) return order < 0;
    // Equal keys in the book's order (newest first) either way: the view shows the rows in the
    // order of this comparison, or in its reverse.
    return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
}

FlightDelegate::FlightDelegate(std::function<QStringList()> models, QObject* parent)
    : QStyledItemDelegate(parent), models_(std::move(models)) {}

QWidget* FlightDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    if (FlightTableModel::column(index.column()).field != BookField::Model)
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("modelEditor"));
    box->setEditable(true);
    // Enter does not add the typed name to the box's list; the name is saved by setModelData().
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setFrame(false);
    // The callback runs each time an editor opens, so the names are not fixed when the delegate is
    // made.
    box->addItems(models_());
    // The completer exists only because the box was made editable above.
    box->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    return box;
}

void FlightDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box) return QStyledItemDelegate::setEditorData(editor, index);
    const QString model = index.data(Qt::EditRole).toString();
    const int at = box->findText(model);
    // A listed model also becomes the current entry, so that the arrow keys go on from it; the
    // text set below covers a name that is not in the list.
    if (at >= 0) box->setCurrentIndex(at);
    box->setEditText(model);
    // A key that starts the edit replaces the name, as in a plain cell.
    box->lineEdit()->selectAll();
}

// Takes the box's text rather than its chosen entry, so a new name counts too. The sort model
// passes the call on to FlightTableModel::setData().
void FlightDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                  const QModelIndex& index) const {
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box) return QStyledItemDelegate::setModelData(editor, model, index);
    // The book knows a model typed in another case.
    model->setData(index, box->currentText().trimmed(), Qt::EditRole);
}

void FlightDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    // The box with its arrow is wider than a narrow column.
    if (qobject_cast<QComboBox*>(editor))
        editor->resize(std::max(option.rect.width(), editor->sizeHint().width()),
                       option.rect.height());
}

bool FlightDelegate::eventFilter(QObject* object, QEvent* event) {
    // Esc ends the edit, not the window.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Qt offers a key to the focused widget in this event before it fires a shortcut.
        // Accepting it sends Esc on as a plain key press, which the base class turns into giving
        // up the edit; otherwise the window's close action would get it.
        event->accept();
        return true;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
