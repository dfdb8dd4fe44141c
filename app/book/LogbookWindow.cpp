#include "app/book/LogbookWindow.h"

#include "app/common/ChannelUnits.h"
#include "app/common/MotorSettings.h"
#include "app/common/WindowDialogs.h"
#include "app/common/WindowParts.h"
#include "flightdata/ExportFile.h"
#include "flightdata/Failure.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace {

// How a cell is written: for the table, or for a spreadsheet file with the file's decimal mark.
struct CellContext {
    const ChannelUnits& units;
    QChar mark = u',';
    bool file = false;
};

enum class Field { None, Model, Place, Note };

// A column of the table. A further column is one more entry in Columns.
struct Column {
    const char* title; // German, without the unit
    const char* hint;  // the header's tooltip
    bool number;       // right-aligned, sorted by its key as a number; else by text
    Field field;       // what editing the cell changes
    QString (*text)(const FlightRow&, const CellContext&);
    // What the column sorts by: a double, or a text compared as German readers sort; an invalid
    // key sorts before all others.
    QVariant (*key)(const FlightRow&, const CellContext&);
    QString (*unit)(const CellContext&); // nullptr: none
};

const ChannelUnit& altitudeUnit(const CellContext& c) {
    return c.units[channelIndex(Channel::Altitude)];
}

// A height gained is a difference of two heights: the offset drops out, as in the analysis
// window's figures.
// So is a start height.
template <class Counts>
std::optional<double> gainedValue(const std::optional<Counts>& counts, const ChannelUnit& u) {
    if (!counts) return std::nullopt;
    return double(*counts) * u.scale;
}

// A value that is not there: a dash on screen, an empty cell in a file.
QString noValue(const CellContext& c) {
    return c.file ? QString() : QStringLiteral("–");
}

template <class Counts>
QString heightText(const std::optional<Counts>& counts, const CellContext& c) {
    const ChannelUnit& u = altitudeUnit(c);
    const std::optional<double> v = gainedValue(counts, u);
    if (!v) return noValue(c);
    return formatNumber(*v, valueDecimals(u), c.mark);
}

template <class Counts>
QVariant heightKey(const std::optional<Counts>& counts, const CellContext& c) {
    const std::optional<double> v = gainedValue(counts, altitudeUnit(c));
    return v ? QVariant(*v) : QVariant();
}

QString heightUnit(const CellContext& c) {
    return altitudeUnit(c).unit;
}

// The day, in the number of seconds since long ago: no time zone to look up while sorting.
double localSeconds(const QDateTime& t) {
    return double(t.date().toJulianDay()) * 86400.0 + t.time().msecsSinceStartOfDay() / 1000.0;
}

const QString MissingMark = QStringLiteral("(Datei fehlt)");

const std::vector<Column> Columns = {
    {"Datum", "Der Tag des Flugs", true, Field::None,
     [](const FlightRow& r, const CellContext& c) {
         // A spreadsheet that reads a decimal point reads dates in ISO form.
         return r.when.date().toString(c.file && c.mark == u'.' ? QStringLiteral("yyyy-MM-dd")
                                                                : QStringLiteral("dd.MM.yyyy"));
     },
     [](const FlightRow& r, const CellContext&) { return QVariant(localSeconds(r.when)); },
     nullptr},
    {"Uhrzeit", "Wann der Flug heruntergeladen wurde, sonst die Zeit seiner Datei", true,
     Field::None,
     [](const FlightRow& r, const CellContext&) {
         return r.when.time().toString(QStringLiteral("HH:mm:ss"));
     },
     [](const FlightRow& r, const CellContext&) {
         return QVariant(double(r.when.time().msecsSinceStartOfDay()));
     },
     nullptr},
    {"Modell", "Das Modell; F2 oder Tippen ändert es", false, Field::Model,
     [](const FlightRow& r, const CellContext&) { return r.model; },
     [](const FlightRow& r, const CellContext&) { return QVariant(r.model); }, nullptr},
    {"Ort", "Der Ort; F2 oder Tippen ändert ihn", false, Field::Place,
     [](const FlightRow& r, const CellContext&) { return r.place; },
     [](const FlightRow& r, const CellContext&) { return QVariant(r.place); }, nullptr},
    {"Dauer", "Vom ersten bis zum letzten Block", true, Field::None,
     [](const FlightRow& r, const CellContext& c) {
         return c.file ? formatNumber(r.duration, 2, c.mark) : timeLabel(r.duration, 0);
     },
     [](const FlightRow& r, const CellContext&) { return QVariant(r.duration); },
     [](const CellContext& c) { return c.file ? QStringLiteral("s") : QString(); }},
    {"Blöcke", "Aufgezeichnete Blöcke", true, Field::None,
     [](const FlightRow& r, const CellContext&) { return QString::number(r.blocks); },
     [](const FlightRow& r, const CellContext&) { return QVariant(double(r.blocks)); }, nullptr},
    {"Abtastintervall", "Zeit zwischen zwei Blöcken", true, Field::None,
     [](const FlightRow& r, const CellContext& c) { return formatNumber(r.interval, 4, c.mark); },
     [](const FlightRow& r, const CellContext&) { return QVariant(r.interval); },
     [](const CellContext&) { return QStringLiteral("s"); }},
    {"Höhengewinn", "Höchste Höhe des Flugs über der Höhe an seinem Anfang", true, Field::None,
     [](const FlightRow& r, const CellContext& c) { return heightText(r.gained, c); },
     [](const FlightRow& r, const CellContext& c) { return heightKey(r.gained, c); }, heightUnit},
    // The launch, with the motor settings of the flight's model, else the user's default.
    {"Motorläufe",
     "Wie oft der Motor lief (Einstellungen des Modells, sonst die eigene Vorgabe); – ohne "
     "Motorkanal",
     true, Field::None,
     [](const FlightRow& r, const CellContext& c) {
         return r.motorRuns ? QString::number(*r.motorRuns) : noValue(c);
     },
     [](const FlightRow& r, const CellContext&) {
         return r.motorRuns ? QVariant(double(*r.motorRuns)) : QVariant();
     },
     nullptr},
    {"Starthöhe",
     "Starthöhe des ersten Motorlaufs (F5J): die größte Höhe bis 10 s nach dem Motor aus, über "
     "der Höhe beim Einschalten",
     true, Field::None,
     [](const FlightRow& r, const CellContext& c) { return heightText(r.startHeight, c); },
     [](const FlightRow& r, const CellContext& c) { return heightKey(r.startHeight, c); },
     heightUnit},
    {"Motorlaufzeit", "Wie lange der erste Motorlauf dauerte", true, Field::None,
     [](const FlightRow& r, const CellContext& c) {
         return r.motorTime ? formatNumber(*r.motorTime, 1, c.mark) : noValue(c);
     },
     [](const FlightRow& r, const CellContext&) {
         return r.motorTime ? QVariant(*r.motorTime) : QVariant();
     },
     [](const CellContext&) { return QStringLiteral("s"); }},
    {"Notiz", "Die Notiz; F2 oder Tippen ändert sie", false, Field::Note,
     [](const FlightRow& r, const CellContext&) {
         if (!r.missing) return r.note;
         return r.note.isEmpty() ? MissingMark : MissingMark + u' ' + r.note;
     },
     [](const FlightRow& r, const CellContext&) { return QVariant(r.note); }, nullptr},
};

QString columnTitle(const Column& column, const CellContext& c) {
    const QString title = QString::fromUtf8(column.title);
    const QString unit = column.unit ? column.unit(c) : QString();
    return unit.isEmpty() ? title : QStringLiteral("%1 [%2]").arg(title, unit);
}

// The text an edit of the column changes; none for the others.
template <class Row> auto fieldOf(Row& r, Field f) -> decltype(&r.model) {
    switch (f) {
    case Field::Model:
        return &r.model;
    case Field::Place:
        return &r.place;
    case Field::Note:
        return &r.note;
    case Field::None:
        break;
    }
    return nullptr;
}

QKeySequence ctrl(Qt::Key key) {
    return QKeySequence(QKeyCombination(Qt::ControlModifier, key));
}

// Texts as a German reader sorts them: the case ignored, "Ö" with "O", "Platz 2" before
// "Platz 10".
QCollator germanCollator() {
    QCollator c{QLocale(QLocale::German)};
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setNumericMode(true);
    return c;
}

QString flightName(const FlightRow& r) {
    return QStringLiteral("vom %1 um %2")
        .arg(r.when.toString(QStringLiteral("dd.MM.yyyy")),
             r.when.toString(QStringLiteral("HH:mm:ss")));
}

// A cell of a totals table; left alone when it shows the text already, as a reload mostly finds.
void setTotalCell(QTableWidget* t, int row, int column, const QString& text) {
    if (QTableWidgetItem* item = t->item(row, column)) {
        if (item->text() != text) item->setText(text);
        return;
    }
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (column > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    t->setItem(row, column, item);
}

QTableWidget* totalsTable(const QString& name, const QString& first, QWidget* parent) {
    auto* t = new QTableWidget(0, 6, parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels({first, QStringLiteral("Flüge"), QStringLiteral("Flugzeit"),
                                  QStringLiteral("Größter Höhengewinn"),
                                  QStringLiteral("Beste Starthöhe"),
                                  QStringLiteral("Mittlere Starthöhe")});
    t->verticalHeader()->hide();
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 8);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setTabKeyNavigation(false);
    t->setWordWrap(false);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

} // namespace

// The flights of the filter in the book's order; the sort model orders them for the view.
class FlightTableModel final : public QAbstractTableModel {
  public:
    using EditWriter = std::function<bool(const FlightRow&, Field, const QString&)>;

    FlightTableModel(const ChannelUnits& units, QObject* parent)
        : QAbstractTableModel(parent), units_(units) {}

    EditWriter writeEdit;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(Columns.size());
    }
    const FlightRow& row(int i) const { return rows_[size_t(i)]; }
    // The row of a flight, -1 when it is not shown.
    int rowOf(const QString& id) const { return byId_.value(id, -1); }
    const std::vector<FlightRow>& rows() const { return rows_; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const FlightRow& r = row(index.row());
        const Column& c = Columns[size_t(index.column())];
        switch (role) {
        case Qt::DisplayRole:
            return c.text(r, {units_});
        case Qt::EditRole:
            if (const QString* f = fieldOf(r, c.field)) return *f;
            return c.text(r, {units_});
        case Qt::TextAlignmentRole:
            return c.number ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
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
        case LogbookWindow::IdRole:
            return r.id;
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || section < 0 || section >= columnCount())
            return QAbstractTableModel::headerData(section, o, role);
        const Column& c = Columns[size_t(section)];
        if (role == Qt::DisplayRole) return columnTitle(c, {units_});
        if (role == Qt::ToolTipRole) return QString::fromUtf8(c.hint);
        // The first click on a number shows the largest first, on a text A first.
        if (role == Qt::InitialSortOrderRole)
            return int(c.number ? Qt::DescendingOrder : Qt::AscendingOrder);
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        if (index.isValid() && Columns[size_t(index.column())].field != Field::None)
            f |= Qt::ItemIsEditable;
        return f;
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole || !index.isValid() || !writeEdit) return false;
        const Field field = Columns[size_t(index.column())].field;
        QString* now = fieldOf(rows_[size_t(index.row())], field);
        if (!now) return false;
        // Model and place are kept trimmed; an unchanged cell is not written.
        const QString text = field == Field::Note ? value.toString() : value.toString().trimmed();
        if (text == *now) return true;
        if (!writeEdit(row(index.row()), field, text)) return false;
        *now = text;
        emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
        return true;
    }

    // The rows of a new reading. The rows that stay keep their place for the view (its
    // selection and an editor open on them stay); new ones are inserted, gone ones removed.
    // Returns false when the rows were replaced as a whole, the order of those that stay having
    // changed.
    bool setRows(std::vector<FlightRow> rows) {
        QHash<QString, int> next;
        for (int i = 0; i < int(rows.size()); ++i)
            next.insert(rows[size_t(i)].id, i);
        int last = -1;
        bool sameOrder = !rows_.empty();
        for (const FlightRow& r : rows_) {
            const int at = next.value(r.id, -1);
            if (at < 0) continue;
            if (at < last) sameOrder = false;
            last = at;
        }
        if (!sameOrder) {
            beginResetModel();
            rows_ = std::move(rows);
            reindex();
            endResetModel();
            return false;
        }
        // Gone, in runs from the end.
        for (int i = int(rows_.size()) - 1; i >= 0; --i) {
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
            if (i < int(rows_.size()) && rows_[size_t(i)].id == rows[size_t(i)].id) continue;
            int end = i;
            while (end < int(rows.size()) &&
                   (i >= int(rows_.size()) || rows[size_t(end)].id != rows_[size_t(i)].id))
                ++end;
            beginInsertRows({}, i, end - 1);
            rows_.insert(rows_.begin() + i, rows.begin() + i, rows.begin() + end);
            endInsertRows();
            i = end - 1;
        }
        // Changed values.
        int from = -1, to = -1;
        for (int i = 0; i < int(rows.size()); ++i) {
            if (rows_[size_t(i)] == rows[size_t(i)]) continue;
            rows_[size_t(i)] = std::move(rows[size_t(i)]);
            if (from < 0) from = i;
            to = i;
        }
        reindex();
        if (from >= 0) emit dataChanged(index(from, 0), index(to, columnCount() - 1));
        return true;
    }

    // The units changed: every height and the header with them.
    void unitsChanged() {
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }

  private:
    void reindex() {
        byId_.clear();
        byId_.reserve(qsizetype(rows_.size()));
        for (int i = 0; i < int(rows_.size()); ++i)
            byId_.insert(rows_[size_t(i)].id, i);
    }

    const ChannelUnits& units_;
    std::vector<FlightRow> rows_;
    QHash<QString, int> byId_;
};

// Sorts by the columns' keys: numbers as numbers, texts as a German reader does. Equal keys keep
// the book's order, so that the order is the same whatever was sorted before.
class FlightSortModel final : public QSortFilterProxyModel {
  public:
    FlightSortModel(const ChannelUnits& units, QObject* parent)
        : QSortFilterProxyModel(parent), units_(units), collator_(germanCollator()) {}

  protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        const auto* flights = static_cast<const FlightTableModel*>(sourceModel());
        const Column& c = Columns[size_t(left.column())];
        const CellContext context{units_};
        const QVariant a = c.key(flights->row(left.row()), context);
        const QVariant b = c.key(flights->row(right.row()), context);
        int order = 0;
        if (!a.isValid() || !b.isValid())
            order = int(a.isValid()) - int(b.isValid());
        else if (c.number)
            order = a.toDouble() < b.toDouble() ? -1 : b.toDouble() < a.toDouble() ? 1 : 0;
        else
            order = collator_.compare(a.toString(), b.toString());
        if (order != 0) return order < 0;
        // Equal keys in the book's order (newest first) either way: the view shows the rows
        // in the order of this comparison, or in its reverse.
        return sortOrder() == Qt::AscendingOrder ? left.row() < right.row()
                                                 : left.row() > right.row();
    }

  private:
    const ChannelUnits& units_;
    QCollator collator_;
};

namespace {

// Model, place and note in place: the model from the known ones in a box that takes a new name.
class FlightDelegate final : public QStyledItemDelegate {
  public:
    FlightDelegate(std::function<QStringList()> models, QObject* parent)
        : QStyledItemDelegate(parent), models_(std::move(models)) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        if (Columns[size_t(index.column())].field != Field::Model)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* box = new QComboBox(parent);
        box->setObjectName(QStringLiteral("modelEditor"));
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setFrame(false);
        box->addItems(models_());
        box->completer()->setCaseSensitivity(Qt::CaseInsensitive);
        return box;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* box = qobject_cast<QComboBox*>(editor);
        if (!box) return QStyledItemDelegate::setEditorData(editor, index);
        const QString model = index.data(Qt::EditRole).toString();
        const int at = box->findText(model);
        if (at >= 0) box->setCurrentIndex(at);
        box->setEditText(model);
        // A key that starts the edit replaces the name, as in a plain cell.
        box->lineEdit()->selectAll();
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        auto* box = qobject_cast<QComboBox*>(editor);
        if (!box) return QStyledItemDelegate::setModelData(editor, model, index);
        // The book knows a model typed in another case.
        model->setData(index, box->currentText().trimmed(), Qt::EditRole);
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        // The box with its arrow is wider than a narrow column.
        if (qobject_cast<QComboBox*>(editor))
            editor->resize(std::max(option.rect.width(), editor->sizeHint().width()),
                           option.rect.height());
    }

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        // Esc ends the edit, not the window.
        if (event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

  private:
    std::function<QStringList()> models_;
};

} // namespace

LogbookWindow::LogbookWindow(const QString& archiveFolder, WindowDialogs* dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), folder_(QDir(archiveFolder).absolutePath()),
      collator_(germanCollator()),
      ownDialogs_(dialogs ? nullptr : std::make_unique<WindowDialogs>()),
      dialogs_(dialogs ? dialogs : ownDialogs_.get()) {
    setObjectName(QStringLiteral("logbookWindow"));
    setWindowTitle(QStringLiteral("Flugbuch – Wolkenbuch"));
    // Wide enough for every column and the note beside them, and for the five figures of each
    // totals table, where the screen has the room.
    const QScreen* screen = QGuiApplication::primaryScreen();
    resize(screen ? std::min(1300, screen->availableGeometry().width() - 40) : 1300, 720);
    units_ = loadChannelUnits(*userSettings()).units;
    buildControls();
    openBook();
    reload();
    table->setFocus();
}

LogbookWindow::~LogbookWindow() = default;

void LogbookWindow::buildControls() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);
    auto* page = new QWidget(pages_);
    pages_->addWidget(page);
    bookMessage = new QLabel(pages_);
    bookMessage->setObjectName(QStringLiteral("bookMessage"));
    bookMessage->setWordWrap(true);
    bookMessage->setTextFormat(Qt::PlainText);
    bookMessage->setAlignment(Qt::AlignCenter);
    bookMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pages_->addWidget(bookMessage);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    // The search line and the dates.
    auto* search = new QHBoxLayout;
    auto* findLabel = new QLabel(QStringLiteral("&Suchen:"), page);
    filterEdit = new QLineEdit(page);
    filterEdit->setObjectName(QStringLiteral("filterEdit"));
    filterEdit->setClearButtonEnabled(true);
    filterEdit->setPlaceholderText(QStringLiteral("Modell, Ort oder Notiz enthält …"));
    findLabel->setBuddy(filterEdit);
    search->addWidget(findLabel);
    search->addWidget(filterEdit, 1);
    const auto dateEdit = [&](const char* name) {
        auto* e = new QDateEdit(QDate::currentDate(), page);
        e->setObjectName(QString::fromLatin1(name));
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        e->setCalendarPopup(true);
        // A typed date counts when it is complete (Enter or leaving the field); the arrows and
        // the calendar count at once.
        e->setKeyboardTracking(false);
        return e;
    };
    sinceCheck = new QCheckBox(QStringLiteral("&von"), page);
    sinceCheck->setObjectName(QStringLiteral("sinceCheck"));
    sinceCheck->setToolTip(QStringLiteral("Nur Flüge von diesem Tag an"));
    sinceEdit = dateEdit("sinceEdit");
    sinceEdit->setToolTip(QStringLiteral("Erster Tag; ein geänderter Tag gilt sofort"));
    untilCheck = new QCheckBox(QStringLiteral("&bis"), page);
    untilCheck->setObjectName(QStringLiteral("untilCheck"));
    untilCheck->setToolTip(QStringLiteral("Nur Flüge bis zu diesem Tag"));
    untilEdit = dateEdit("untilEdit");
    untilEdit->setToolTip(QStringLiteral("Letzter Tag; ein geänderter Tag gilt sofort"));
    search->addSpacing(12);
    search->addWidget(sinceCheck);
    search->addWidget(sinceEdit);
    search->addWidget(untilCheck);
    search->addWidget(untilEdit);
    search->addSpacing(12);
    countLabel = new QLabel(page);
    countLabel->setObjectName(QStringLiteral("countLabel"));
    search->addWidget(countLabel);
    layout->addLayout(search);

    notice = new QLabel(page);
    notice->setObjectName(QStringLiteral("notice"));
    notice->setWordWrap(true);
    notice->setTextFormat(Qt::PlainText);
    notice->setStyleSheet(QStringLiteral("color: #c00000;"));
    notice->hide();
    layout->addWidget(notice);

    // The flights over their totals.
    auto* split = new QSplitter(Qt::Vertical, page);
    model_ = new FlightTableModel(units_, this);
    model_->writeEdit = [this](const FlightRow& r, Field field, const QString& text) {
        FlightEdit e;
        QString what;
        switch (field) {
        case Field::Model:
            e.model = text;
            what = QStringLiteral("Das Modell „%1“").arg(text);
            break;
        case Field::Place:
            e.place = text;
            what = QStringLiteral("Der Ort „%1“").arg(text);
            break;
        case Field::Note:
        case Field::None:
            e.note = text;
            what = QStringLiteral("Die Notiz „%1“").arg(text);
            break;
        }
        return writeEdit(r, e, what + QStringLiteral(" des Flugs ") + flightName(r));
    };
    sorted_ = new FlightSortModel(units_, this);
    sorted_->setSourceModel(model_);
    table = new QTableView(split);
    table->setObjectName(QStringLiteral("flightTable"));
    table->setModel(sorted_);
    table->setItemDelegate(new FlightDelegate(
        [this] {
            QStringList models;
            try {
                if (usable_) models = book_.models();
            } catch (const Failure&) {
                // None offered: a name typed is still written, or refused with the reason.
            }
            std::stable_sort(
                models.begin(), models.end(),
                [this](const QString& a, const QString& b) { return collator_.compare(a, b) < 0; });
            return models;
        },
        table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A double-click opens the flight: editing starts with F2, a key typed, or a click on a
    // cell of the row already selected.
    table->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                           QAbstractItemView::SelectedClicked);
    table->setTabKeyNavigation(false);
    table->setWordWrap(false);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSortIndicatorShown(true);
    table->setSortingEnabled(true);
    table->sortByColumn(0, Qt::DescendingOrder);
    table->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* totals = new QWidget(split);
    auto* totalsLayout = new QHBoxLayout(totals);
    totalsLayout->setContentsMargins(0, 0, 0, 0);
    const auto titled = [&](const QString& caption, QTableWidget* t) {
        auto* box = new QVBoxLayout;
        auto* label = new QLabel(caption, totals);
        label->setBuddy(t);
        box->addWidget(label);
        box->addWidget(t);
        totalsLayout->addLayout(box);
    };
    modelTotals = totalsTable(QStringLiteral("modelTotals"), QStringLiteral("Modell"), totals);
    modelTotals->setToolTip(QStringLiteral("Flüge, Flugzeit und größter Höhengewinn je Modell, "
                                           "über die gefundenen Flüge"));
    dayTotals = totalsTable(QStringLiteral("dayTotals"), QStringLiteral("Tag"), totals);
    dayTotals->setToolTip(QStringLiteral("Flüge, Flugzeit und größter Höhengewinn je Tag, über "
                                         "die gefundenen Flüge"));
    titled(QStringLiteral("Je &Modell"), modelTotals);
    titled(QStringLiteral("Je &Tag"), dayTotals);
    split->addWidget(table);
    split->addWidget(totals);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    layout->addWidget(split, 1);

    auto* keysHint =
        new QLabel(QStringLiteral("Eingabe oder Doppelklick: Flug öffnen · F2 oder "
                                  "Tippen: Modell, Ort oder Notiz ändern · Entf: in den "
                                  "Papierkorb · Strg+F: suchen · Esc: schließen"),
                   page);
    keysHint->setWordWrap(true);
    layout->addWidget(keysHint);

    // The actions, each with its button.
    auto* buttons = new QHBoxLayout;
    QList<QWidget*> buttonOrder;
    const auto action = [&](const char* name, const QString& text, const QString& what,
                            const QList<QKeySequence>& keys, const QString& keysShown) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcuts(keys);
        a->setToolTip(QStringLiteral("%1 (%2)").arg(what, keysShown.isEmpty() ? germanKeyNames(keys)
                                                                              : keysShown));
        return a;
    };
    const auto button = [&](QAction* a) {
        auto* b = new QToolButton(page);
        b->setObjectName(a->objectName() + QStringLiteral("Button"));
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setFocusPolicy(Qt::StrongFocus);
        buttons->addWidget(b);
        buttonOrder << b;
        return b;
    };

    findAction = action("findAction", QStringLiteral("Suchen"),
                        QStringLiteral("In Modell, Ort und Notiz suchen"), {ctrl(Qt::Key_F)}, {});
    findAction->setShortcutContext(Qt::WindowShortcut);
    connect(findAction, &QAction::triggered, this, [this] {
        filterEdit->setFocus(Qt::ShortcutFocusReason);
        filterEdit->selectAll();
    });
    addAction(findAction);

    openAction = action("openAction", QStringLiteral("Öffnen"),
                        QStringLiteral("Den Flug im Hauptfenster zeigen"), {},
                        QStringLiteral("Eingabe oder Doppelklick"));
    connect(openAction, &QAction::triggered, this, &LogbookWindow::openCurrent);
    button(openAction);

    trashAction = action("trashAction", QStringLiteral("In den Papierkorb"),
                         QStringLiteral("Die Dateien der gewählten Flüge in den Papierkorb legen; "
                                        "Modell, Ort und Notiz bleiben im Flugbuch"),
                         {QKeySequence(Qt::Key_Delete)}, {});
    // Only in the table: elsewhere Entf deletes a character.
    trashAction->setShortcutContext(Qt::WidgetShortcut);
    connect(trashAction, &QAction::triggered, this, &LogbookWindow::trashSelected);
    table->addAction(openAction);
    table->addAction(trashAction);
    button(trashAction);

    compareAction = action(
        "compareAction", QStringLiteral("Vergleichen"),
        QStringLiteral("Die gewählten Flüge in der Flugauswertung mit dem Flug "
                       "des Hauptfensters vergleichen, bis zu acht zusammen"),
        {QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V))}, {});
    compareAction->setShortcutContext(Qt::WindowShortcut);
    connect(compareAction, &QAction::triggered, this, &LogbookWindow::compareSelected);
    addAction(compareAction);
    compareButton_ = button(compareAction);
    buttons->addSpacing(12);

    saveAction = action("saveAction", QStringLiteral("Tabelle speichern …"),
                        QStringLiteral("Die gezeigten Flüge als Tabelle für eine "
                                       "Tabellenkalkulation speichern"),
                        {ctrl(Qt::Key_S)}, {});
    saveAction->setShortcutContext(Qt::WindowShortcut);
    connect(saveAction, &QAction::triggered, this, &LogbookWindow::saveTable);
    addAction(saveAction);
    button(saveAction);
    csvFormat = spreadsheetFormatBox(page);
    buttons->addWidget(csvFormat);
    buttonOrder << csvFormat;
    buttons->addStretch(1);

    QList<QKeySequence> closeKeys{QKeySequence(Qt::Key_Escape), ctrl(Qt::Key_W)};
    for (const QKeySequence& k : QKeySequence::keyBindings(QKeySequence::Close))
        if (!closeKeys.contains(k)) closeKeys << k;
    closeAction = action("closeAction", QStringLiteral("Schließen"),
                         QStringLiteral("Das Fenster schließen"), closeKeys, {});
    closeAction->setShortcutContext(Qt::WindowShortcut);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    addAction(closeAction);
    button(closeAction);
    layout->addLayout(buttons);

    // Tab: the search, the dates, the flights, the totals, the buttons.
    QList<QWidget*> order{filterEdit, sinceCheck, sinceEdit,   untilCheck,
                          untilEdit,  table,      modelTotals, dayTotals};
    order += buttonOrder;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(filterEdit, &QLineEdit::textChanged, this, &LogbookWindow::refresh);
    // Enter in the search goes on to the flights found.
    connect(filterEdit, &QLineEdit::returnPressed, this, [this] { table->setFocus(); });
    connect(sinceCheck, &QCheckBox::toggled, this, &LogbookWindow::refresh);
    connect(untilCheck, &QCheckBox::toggled, this, &LogbookWindow::refresh);
    connect(sinceEdit, &QDateEdit::dateChanged, this, [this] { dateRangeChanged(sinceEdit); });
    connect(untilEdit, &QDateEdit::dateChanged, this, [this] { dateRangeChanged(untilEdit); });
    connect(table, &QAbstractItemView::activated, this, &LogbookWindow::openCurrent);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LogbookWindow::updateActions);
    connect(table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &LogbookWindow::updateActions);
}

OpenResult LogbookWindow::openBook() {
    const OpenResult opened = book_.open(folder_);
    usable_ = opened.usable();
    if (!usable_) {
        bookMessage->setText(opened.message.isEmpty()
                                 ? QStringLiteral("Das Flugbuch in %1 kann nicht geöffnet werden.")
                                       .arg(QDir::toNativeSeparators(folder_))
                                 : opened.message);
        pages_->setCurrentWidget(bookMessage);
        return opened;
    }
    openNotice_ = opened.message;
    pages_->setCurrentIndex(0);
    return opened;
}

Logbook::Lost LogbookWindow::followBook() {
    const Logbook::Lost lost = usable_ ? book_.lost() : Logbook::Lost::No;
    if (lost == Logbook::Lost::No) return lost;
    const bool folderWasThere = QFileInfo(folder_).isDir();
    const OpenResult opened = openBook(); // makes the folder again
    const QString folder = QDir::toNativeSeparators(folder_);
    const QString book = QDir::toNativeSeparators(book_.bookPath());
    QString why;
    if (lost == Logbook::Lost::Book && !usable_)
        why = QStringLiteral("Das Flugbuch %1 wurde gelöscht, verschoben oder ersetzt, während es "
                             "offen war.")
                  .arg(book);
    else if (lost == Logbook::Lost::Book)
        why = QStringLiteral("Das Flugbuch %1 wurde gelöscht, verschoben oder ersetzt; gezeigt "
                             "wird das Flugbuch, das jetzt im Ordner der Flüge ist.")
                  .arg(book);
    else if (!usable_)
        why = QStringLiteral("Der Ordner der Flüge %1 wurde gelöscht oder verschoben, während das "
                             "Flugbuch offen war.")
                  .arg(folder);
    else if (folderWasThere)
        why = QStringLiteral("Der Ordner der Flüge %1 wurde gelöscht oder verschoben und ist "
                             "wieder da; gezeigt wird das Flugbuch, das jetzt darin ist.")
                  .arg(folder);
    else
        why = QStringLiteral("Der Ordner der Flüge %1 wurde gelöscht oder verschoben und ist neu "
                             "angelegt, mit einem neuen, leeren Flugbuch.")
                  .arg(folder);
    if (!usable_) {
        bookMessage->setText(why + QStringLiteral("\n\n") + bookMessage->text());
        return lost;
    }
    openNotice_ = openNotice_.isEmpty() ? why : why + u'\n' + openNotice_;
    if (opened.state == OpenResult::State::Rebuilt ||
        opened.state == OpenResult::State::RenamedDamaged)
        emit bookRebuilt();
    return lost;
}

void LogbookWindow::reload() {
    if (!usable_)
        openBook();
    else
        followBook();
    if (!usable_) {
        refresh(); // empties the table behind the message
        return;
    }
    // The units may have been changed in the analysis window meanwhile.
    const ChannelUnits units = loadChannelUnits(*userSettings()).units;
    if (units != units_) {
        units_ = units;
        model_->unitsChanged();
        sorted_->invalidate();
    }
    // So may the motor default: the launch figures of flights without a model's settings follow
    // it (the book works out only those whose settings changed).
    try {
        book_.setLaunchDefault(loadUserLaunchDefault());
        launchProblem_.clear();
    } catch (const Failure& e) {
        launchProblem_ = e.message();
    }
    refresh();
    // Unused dates start at the first and the last flight, so that ticking one begins there.
    if (!sinceCheck->isChecked() && !untilCheck->isChecked() && model_->rowCount() > 0) {
        const auto [oldest, newest] = std::minmax_element(
            model_->rows().begin(), model_->rows().end(),
            [](const FlightRow& a, const FlightRow& b) { return a.when < b.when; });
        const QSignalBlocker a(sinceEdit), b(untilEdit);
        sinceEdit->setDate(oldest->when.date());
        untilEdit->setDate(newest->when.date());
    }
}

FlightFilter LogbookWindow::filter() const {
    FlightFilter f;
    f.text = filterEdit->text().trimmed();
    if (sinceCheck->isChecked()) f.since = sinceEdit->date();
    if (untilCheck->isChecked()) f.until = untilEdit->date();
    return f;
}

QStringList LogbookWindow::shownIds() const {
    QStringList ids;
    for (int i = 0; i < sorted_->rowCount(); ++i)
        ids << sorted_->index(i, 0).data(IdRole).toString();
    return ids;
}

void LogbookWindow::dateRangeChanged(QDateEdit* moved) {
    QCheckBox* check = moved == sinceEdit ? sinceCheck : untilCheck;
    {
        // A date set is a date meant: its box is ticked; the other end follows past it.
        const QSignalBlocker a(check), b(sinceEdit), c(untilEdit);
        check->setChecked(true);
        if (sinceEdit->date() > untilEdit->date()) {
            if (moved == sinceEdit)
                untilEdit->setDate(sinceEdit->date());
            else
                sinceEdit->setDate(untilEdit->date());
        }
    }
    refresh();
}

void LogbookWindow::refresh() {
    followBook();
    if (!usable_) {
        // Nothing of a book gone stays behind the message.
        if (model_->rowCount() > 0) {
            model_->setRows({});
            showTotals({});
        }
        updateActions();
        return;
    }
    const FlightFilter f = filter();
    std::vector<FlightRow> rows;
    try {
        rows = book_.flights(f);
    } catch (const Failure& e) {
        notice->setText(e.message());
        notice->show();
        return;
    }
    QStringList said;
    for (const QString& text : {openNotice_, launchProblem_})
        if (!text.isEmpty()) said << text;
    notice->setText(said.join(u'\n'));
    notice->setVisible(!said.isEmpty());

    // What the user looks at, by flight: the selection, the current flight, the top row.
    QScrollBar* scroll = table->verticalScrollBar();
    const bool atTop = scroll->value() == scroll->minimum();
    const QModelIndex top = table->indexAt(QPoint(0, 0));
    const QString topId = top.data(IdRole).toString();
    const QString currentId = table->currentIndex().data(IdRole).toString();
    const int currentColumn = std::max(0, table->currentIndex().column());
    QStringList selectedIds;
    for (const QModelIndex& i : table->selectionModel()->selectedRows())
        selectedIds << i.data(IdRole).toString();

    // The totals of the rows read, rather than the book's own, which would read them twice more.
    showTotals(rows);
    const bool firstRows = model_->rowCount() == 0 && !rows.empty();
    if (!model_->setRows(std::move(rows))) {
        QItemSelection selection;
        for (const QString& id : std::as_const(selectedIds)) {
            const int r = model_->rowOf(id);
            if (r < 0) continue;
            const QModelIndex at = sorted_->mapFromSource(model_->index(r, 0));
            selection.select(at, at.siblingAtColumn(sorted_->columnCount() - 1));
        }
        table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        if (const int r = model_->rowOf(currentId); r >= 0)
            table->selectionModel()->setCurrentIndex(
                sorted_->mapFromSource(model_->index(r, currentColumn)),
                QItemSelectionModel::NoUpdate);
    }
    if (!atTop && !topId.isEmpty()) {
        if (const int r = model_->rowOf(topId); r >= 0)
            table->scrollTo(sorted_->mapFromSource(model_->index(r, 0)),
                            QAbstractItemView::PositionAtTop);
    } else if (atTop) {
        scroll->setValue(scroll->minimum());
    }
    if (firstRows) {
        table->resizeColumnsToContents();
        // Long names are cut rather than pushing the note out of sight; a column that is edited
        // leaves room to type.
        for (int c = 0; c < sorted_->columnCount(); ++c)
            table->setColumnWidth(c, std::clamp(table->columnWidth(c),
                                                Columns[size_t(c)].field == Field::None ? 0 : 120,
                                                220));
    }
    updateActions();
}

void LogbookWindow::showTotals(const std::vector<FlightRow>& rows) {
    // Counted from the rows read, not asked of the book again; models in German order.
    std::vector<FlightTotal> byModel = totalsByModel(rows);
    std::sort(byModel.begin(), byModel.end(), [this](const FlightTotal& a, const FlightTotal& b) {
        const int order = collator_.compare(a.key, b.key);
        return order != 0 ? order < 0 : a.key < b.key;
    });
    const std::vector<FlightTotal> byDay = totalsByDay(rows);

    const CellContext context{units_};
    const QString unit = heightUnit(context);
    const auto withUnit = [&unit](const char* title) {
        const QString t = QString::fromUtf8(title);
        return unit.isEmpty() ? t : QStringLiteral("%1 [%2]").arg(t, unit);
    };
    const QString heights[] = {withUnit("Größter Höhengewinn"), withUnit("Beste Starthöhe"),
                               withUnit("Mittlere Starthöhe")};
    const QLocale german(QLocale::German);
    const auto fill = [&](QTableWidget* t, const std::vector<FlightTotal>& totals, auto keyText) {
        for (int c = 3; c < 6; ++c)
            if (t->horizontalHeaderItem(c)->text() != heights[c - 3])
                t->horizontalHeaderItem(c)->setText(heights[c - 3]);
        const bool first = t->rowCount() == 0;
        t->setRowCount(int(totals.size()));
        for (int i = 0; i < int(totals.size()); ++i) {
            const FlightTotal& total = totals[size_t(i)];
            setTotalCell(t, i, 0, keyText(total.key));
            setTotalCell(t, i, 1, QString::number(total.flights));
            setTotalCell(t, i, 2, timeLabel(total.flightTime, 0));
            setTotalCell(t, i, 3, heightText(total.highestGain, context));
            setTotalCell(t, i, 4, heightText(total.bestStartHeight, context));
            setTotalCell(t, i, 5, heightText(total.meanStartHeight, context));
        }
        // Sized once to what they show; later the user's widths stay.
        if (first && !totals.empty()) t->resizeColumnsToContents();
    };
    fill(modelTotals, byModel, [](const QString& model) {
        return model.isEmpty() ? QStringLiteral("(ohne Modell)") : model;
    });
    fill(dayTotals, byDay, [&](const QString& day) {
        return german.toString(QDate::fromString(day, Qt::ISODate),
                               QStringLiteral("ddd, dd.MM.yyyy"));
    });
}

void LogbookWindow::updateActions() {
    const int shown = sorted_->rowCount();
    bool trashable = false;
    for (const QModelIndex& i : table->selectionModel()->selectedRows())
        if (!model_->row(sorted_->mapToSource(i).row()).missing) trashable = true;
    openAction->setEnabled(usable_ && table->currentIndex().isValid());
    trashAction->setEnabled(usable_ && trashable);
    const qsizetype selected = table->selectionModel()->selectedRows().size();
    compareAction->setVisible(usable_ && selected >= 2);
    compareAction->setEnabled(usable_ && selected >= 2 && selected <= 8);
    compareButton_->setVisible(compareAction->isVisible());
    saveAction->setEnabled(usable_ && shown > 0);
    const FlightFilter f = filter();
    const bool filtered = !f.text.isEmpty() || f.since || f.until;
    if (!usable_)
        countLabel->clear();
    else if (shown == 0)
        countLabel->setText(filtered ? QStringLiteral("Kein Flug gefunden")
                                     : QStringLiteral("Noch keine Flüge im Flugbuch"));
    else
        countLabel->setText(shown == 1 ? QStringLiteral("1 Flug")
                                       : QStringLiteral("%1 Flüge").arg(shown));
}

bool LogbookWindow::writeEdit(FlightRow row, const FlightEdit& edit, const QString& what) {
    QString failure;
    Logbook::Lost lost = usable_ ? book_.lost() : Logbook::Lost::No;
    if (lost == Logbook::Lost::No) {
        try {
            book_.edit(row.id, edit);
        } catch (const Failure& e) {
            lost = book_.lost(); // gone just now
            if (lost == Logbook::Lost::No) failure = e.message();
        }
    }
    if (lost != Logbook::Lost::No) {
        const bool folderWasThere = QFileInfo(folder_).isDir();
        followBook();
        failure = writeAfterLoss(row, edit, lost, folderWasThere);
    }
    // The filter and the totals follow once the edit has ended: the row may leave the table,
    // and the view is still busy with its editor now. So does a book followed.
    if (failure.isEmpty() || lost != Logbook::Lost::No) queueRefresh();
    if (failure.isEmpty()) return true;
    // The box names what was typed, so that it is not lost.
    dialogs_->errorBox(this,
                       QStringLiteral("%1 wurde nicht gespeichert.\n\n%2").arg(what, failure));
    return false;
}

QString LogbookWindow::writeAfterLoss(const FlightRow& row, const FlightEdit& edit,
                                      Logbook::Lost lost, bool folderWasThere) {
    const QString folder = QDir::toNativeSeparators(folder_);
    if (!usable_)
        return bookMessage->text() +
               (lost == Logbook::Lost::Folder
                    ? QStringLiteral("\n\nBitte den Ordner zurückholen (etwa aus dem Papierkorb) "
                                     "oder die Schreibrechte des Ordners darüber prüfen und die "
                                     "Änderung dann noch einmal eingeben.")
                    : QStringLiteral("\n\nDie Änderung bitte noch einmal eingeben, sobald das "
                                     "Flugbuch wieder benutzt werden kann."));
    const QString file = QDir(folder_).filePath(row.path);
    try {
        // The book in its place may know the flight (one brought back), or find its file.
        std::optional<FlightRow> now = book_.flight(row.id);
        if (!now && QFileInfo(file).isFile()) now = book_.flightAt(file);
        if (now && now->id == row.id) {
            book_.edit(row.id, edit);
            return {};
        }
    } catch (const Failure& e) {
        return e.message();
    }
    if (lost == Logbook::Lost::Book)
        return QStringLiteral("Der Flug ist nicht mehr da: Das Flugbuch %1 wurde gelöscht, "
                              "verschoben oder ersetzt, und die Datei des Flugs %2 ist nicht mehr "
                              "im Ordner der Flüge.")
            .arg(QDir::toNativeSeparators(book_.bookPath()), QDir::toNativeSeparators(file));
    return (folderWasThere
                ? QStringLiteral("Der Flug ist nicht mehr da: Der Ordner der Flüge %1 wurde "
                                 "gelöscht oder verschoben und ist wieder da, aber ohne die Datei "
                                 "des Flugs.")
                : QStringLiteral("Der Flug ist nicht mehr da: Der Ordner der Flüge %1 wurde "
                                 "gelöscht oder verschoben und ist neu angelegt, ohne die Datei "
                                 "des Flugs."))
               .arg(folder) +
           QStringLiteral(" Mit dem alten Ordner (etwa aus dem Papierkorb) kommen der Flug und "
                          "seine Einträge zurück; die Änderung dann bitte noch einmal eingeben.");
}

void LogbookWindow::queueRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshQueued_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void LogbookWindow::openCurrent() {
    const QModelIndex current = table->currentIndex();
    if (!usable_ || !current.isValid()) return;
    const FlightRow& r = model_->row(sorted_->mapToSource(current).row());
    const QString path = QDir(folder_).absoluteFilePath(r.path);
    if (r.missing || !QFileInfo(path).isFile()) {
        dialogs_->message(this, QStringLiteral("Der Flug %1 kann nicht geöffnet werden: Seine "
                                               "Datei %2 ist nicht mehr im Ordner der Flüge.")
                                    .arg(flightName(r), QDir::toNativeSeparators(path)));
        return;
    }
    emit openFlight(path);
}

void LogbookWindow::compareSelected() {
    if (!usable_ || !compareAction->isEnabled()) return;
    QModelIndexList selected = table->selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList paths;
    QStringList missing;
    for (const QModelIndex& i : std::as_const(selected)) {
        const FlightRow& r = model_->row(sorted_->mapToSource(i).row());
        const QString path = QDir(folder_).absoluteFilePath(r.path);
        if (r.missing || !QFileInfo(path).isFile())
            missing << flightName(r);
        else
            paths << path;
    }
    if (missing.size() == 1)
        dialogs_->message(this, QStringLiteral("Der Flug %1 wird nicht verglichen: Seine Datei ist "
                                               "nicht mehr im Ordner der Flüge.")
                                    .arg(missing[0]));
    else if (!missing.isEmpty())
        dialogs_->message(this, QStringLiteral("Die Flüge %1 werden nicht verglichen: Ihre Dateien "
                                               "sind nicht mehr im Ordner der Flüge.")
                                    .arg(missing.join(QStringLiteral(", "))));
    if (!paths.isEmpty()) emit compareFlights(paths);
}

void LogbookWindow::trashSelected() {
    if (!usable_) return;
    std::vector<FlightRow> chosen;
    QModelIndexList selected = table->selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& i : std::as_const(selected)) {
        const FlightRow& r = model_->row(sorted_->mapToSource(i).row());
        if (!r.missing) chosen.push_back(r);
    }
    if (chosen.empty()) return;
    const QString kept = QStringLiteral("Modell, Ort und Notiz bleiben im Flugbuch.");
    const QString question =
        chosen.size() == 1
            ? QStringLiteral("Den Flug %1 in den Papierkorb legen?\n\nSeine Datei %2 wird aus dem "
                             "Ordner der Flüge in den Papierkorb gelegt. %3")
                  .arg(flightName(chosen.front()), QDir::toNativeSeparators(chosen.front().path),
                       kept)
            : QStringLiteral("Die %1 gewählten Flüge in den Papierkorb legen?\n\nIhre Dateien "
                             "werden aus dem Ordner der Flüge in den Papierkorb gelegt. %2")
                  .arg(int(chosen.size()))
                  .arg(kept);
    if (!dialogs_->confirm(this, question, QStringLiteral("In den Papierkorb"))) return;
    QStringList failures;
    for (const FlightRow& r : chosen) {
        try {
            book_.moveToTrash(r.id);
        } catch (const Failure& e) {
            failures << e.message();
        }
    }
    refresh();
    if (!failures.isEmpty()) dialogs_->errorBox(this, failures.join(u'\n'));
}

SpreadsheetFormat LogbookWindow::spreadsheetFormat() const {
    return spreadsheetFormatOf(*csvFormat);
}

void LogbookWindow::saveTable() {
    if (!usable_ || sorted_->rowCount() == 0) return;
    QString path = dialogs_->saveFileName(this, QStringLiteral("Tabellen (*.csv)"),
                                          QStringLiteral("Flugbuch.csv"));
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
    // A file of the folder may be a flight or the book itself.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QString folder = QFileInfo(folder_).canonicalFilePath();
    if (!target.isEmpty() && !folder.isEmpty() && target.startsWith(folder + u'/')) {
        dialogs_->errorBox(this, QStringLiteral("%1 liegt im Ordner der Flüge und wird nicht "
                                                "überschrieben: Es könnte ein Flug oder das "
                                                "Flugbuch sein. Bitte einen anderen Namen oder "
                                                "Ordner wählen.")
                                     .arg(QDir::toNativeSeparators(path)));
        return;
    }
    const SpreadsheetFormat format = spreadsheetFormat();
    const CellContext context{units_, format.decimalMark, true};
    QStringList header;
    for (const Column& c : Columns)
        header << columnTitle(c, context);
    QList<QStringList> rows;
    rows.reserve(sorted_->rowCount());
    for (int i = 0; i < sorted_->rowCount(); ++i) {
        const FlightRow& r = model_->row(sorted_->mapToSource(sorted_->index(i, 0)).row());
        QStringList fields;
        for (const Column& c : Columns)
            fields << c.text(r, context);
        rows << fields;
    }
    try {
        writeExportFile(path, spreadsheetTable(header, rows, format).toStdString());
    } catch (const Failure& e) {
        dialogs_->errorBox(this, e.message());
    }
}
