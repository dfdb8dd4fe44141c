/*
 * Builds the book window and keeps what it shows in step with the book. Set-up has a fixed order:
 * the units, the controls, the book, the first reading, and only then the library's signals. The
 * search, the dates and the library's signals all lead to refresh(), which reads the flights of
 * the filter, hands them to the totals and the table model, and brings back the user's selection
 * and scroll position. reload() comes before it for changes from outside and brings the units and
 * the launch default up to date first. usable_ decides whether there is a book to show or the
 * window empties itself. Across a reading flights are followed by id, as their rows may change.
 */
#include "app/book/LogbookWindow.h"
#include "app/common/FlightLibrary.h"

#include "app/book/BookTotals.h"
#include "app/book/FlightTableModel.h"
#include "app/common/ChannelUnits.h"
#include "app/common/WindowDialogs.h"
#include "app/common/WindowParts.h"
#include "flightdata/Failure.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QKeySequence ctrl(Qt::Key key) {
    return QKeySequence(QKeyCombination(Qt::ControlModifier, key));
}

} // namespace

// Makes a library of the window's own; the absolute path stays right if the working directory
// changes.
LogbookWindow::LogbookWindow(const QString& archiveFolder, WindowDialogs* dialogs, QWidget* parent)
    : LogbookWindow(std::make_unique<FlightLibrary>(QDir(archiveFolder).absolutePath()), nullptr,
                    dialogs, parent) {}

// Works on a library owned by the caller, which must outlive the window.
LogbookWindow::LogbookWindow(FlightLibrary& library, WindowDialogs* dialogs, QWidget* parent)
    : LogbookWindow(nullptr, &library, dialogs, parent) {}

// The constructors above pass either an own library or a shared one, and library_ is bound to
// whichever is there. ownLibrary_ must therefore be initialised before library_, and library_
// before folder_; the order of the members in the class decides this, not the order written here.
// The same goes for ownDialogs_ and dialogs_, where own dialogs are made only when none are passed
// in.
LogbookWindow::LogbookWindow(std::unique_ptr<FlightLibrary> own, FlightLibrary* shared,
                             WindowDialogs* dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), ownLibrary_(std::move(own)),
      library_(shared ? *shared : *ownLibrary_), folder_(QDir(library_.folder()).absolutePath()),
      collator_(germanCollator()),
      ownDialogs_(dialogs ? nullptr : std::make_unique<WindowDialogs>()),
      dialogs_(dialogs ? dialogs : ownDialogs_.get()) {
    setObjectName(QStringLiteral("logbookWindow"));
    setWindowTitle(QStringLiteral("Flugbuch – Wolkenbuch"));
    // Wide enough for every column and the note beside them, and for the five figures of each
    // totals table, where the screen has the room.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A screen with 1280 pixels available gives a width of 1240, one with 1920 gives 1300. Without
    // a screen the full width is taken.
    resize(screen ? std::min(1300, screen->availableGeometry().width() - 40) : 1300, 720);
    // Loaded before the controls are built, since the totals tables made there already take their
    // titles from the units.
    units_ = loadChannelUnits(*userSettings()).units;
    buildControls();
    openBook();
    reload();
    table->setFocus();
    // Connected after the first reading, so that signals sent during the set-up do not start
    // another one, and before checkBook(), so that a signal it sends is heard.
    connect(&library_, &FlightLibrary::changed, this, &LogbookWindow::reload);
    connect(&library_, &FlightLibrary::unitsChanged, this, &LogbookWindow::reload);
    // What the command line or a second program writes shows here too.
    library_.checkBook();
    library_.watchBook();
}

// Defined here, where the types held by the unique_ptr members are complete.
LogbookWindow::~LogbookWindow() = default;

// Makes two pages: the one with the table, and a lone label that can take its place when there is
// a message instead of a book.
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
    // Plain text, so that characters such as < in a message are shown and not read as markup.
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

    // Stays hidden until refresh() has something to report: a reading that failed, or one of the
    // lasting notices.
    notice = new QLabel(page);
    notice->setObjectName(QStringLiteral("notice"));
    notice->setWordWrap(true);
    notice->setTextFormat(Qt::PlainText);
    notice->setStyleSheet(QStringLiteral("color: #c00000;"));
    notice->hide();
    layout->addWidget(notice);

    // The flights over their totals.
    auto* split = new QSplitter(Qt::Vertical, page);
    // Both models refer to units_ itself, so they see a change at once but have to be told to show
    // it; reload() does that.
    model_ = new FlightTableModel(units_, this);
    // The model asks here before it changes a cell, and keeps the old text when the answer is
    // false.
    model_->writeEdit = [this](const FlightRow& r, BookField field, const QString& text) {
        return writeCell(r, field, text);
    };
    sorted_ = new FlightSortModel(units_, this);
    sorted_->setSourceModel(model_);
    table = new QTableView(split);
    table->setObjectName(QStringLiteral("flightTable"));
    // The view's rows are rows of sorted_, not of model_. shownFlight() leads from the view to the
    // flight, mapFromSource() the other way; mixing them up would pick a different flight as soon
    // as the order differs from the book's.
    table->setModel(sorted_);
    table->setItemDelegate(new FlightDelegate(
        [this] {
            QStringList models = knownModels();
            // Stable, so that names the collator takes as equal keep the order of knownModels().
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
    // Tab leaves the table for the next control, as the tab order set below needs, rather than
    // stepping through the cells.
    table->setTabKeyNavigation(false);
    table->setWordWrap(false);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSortIndicatorShown(true);
    table->setSortingEnabled(true);
    // Switching sorting on sorts by whatever the header's indicator says; this fixes the start at
    // the first column, largest first.
    table->sortByColumn(0, Qt::DescendingOrder);
    // The context menu consists of the actions added to the table below.
    table->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* totals = new QWidget(split);
    auto* totalsLayout = new QHBoxLayout(totals);
    totalsLayout->setContentsMargins(0, 0, 0, 0);
    // Puts a caption over a table and makes the table its buddy, so that the letter marked with &
    // moves the focus there.
    const auto titled = [&](const QString& caption, QTableWidget* t) {
        auto* box = new QVBoxLayout;
        auto* label = new QLabel(caption, totals);
        label->setBuddy(t);
        box->addWidget(label);
        box->addWidget(t);
        totalsLayout->addLayout(box);
    };
    modelTotals = totalsTable(QStringLiteral("modelTotals"), modelTotalColumns(), {units_}, totals);
    modelTotals->setToolTip(QStringLiteral("Flüge, Flugzeit und größter Höhengewinn je Modell, "
                                           "über die gefundenen Flüge"));
    dayTotals = totalsTable(QStringLiteral("dayTotals"), dayTotalColumns(), {units_}, totals);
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
    // keysShown stands in the tooltip when the keys are not shortcuts of the action itself, as
    // with openAction, where Enter and the double-click come from the table's activated signal.
    const auto action = [&](const char* name, const QString& text, const QString& what,
                            const QList<QKeySequence>& keys, const QString& keysShown) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcuts(keys);
        a->setToolTip(QStringLiteral("%1 (%2)").arg(what, keysShown.isEmpty() ? germanKeyNames(keys)
                                                                              : keysShown));
        return a;
    };
    // The button takes its text, tooltip and enabled state from the action, so updateActions()
    // need only set the action. Each button is also noted for the tab order.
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
    // A shortcut works only when its action belongs to a widget, and this action has no button to
    // carry it.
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
    // Puts the action in the table's context menu. For trashAction below it also ties Entf to the
    // table, without which the key would do nothing there.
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
    // Kept because the button has to be hidden by hand along with its action.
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

    // Esc and Ctrl+W close the window on every platform; the platform's own keys for closing are
    // added unless they are in the list already.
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
    // Each widget follows the one before it in the list, so a control added to the window needs
    // its place there as well.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // The controls are connected last, so that setting them up does not call refresh() before the
    // widgets it uses exist. Every change of the search text starts a new reading.
    connect(filterEdit, &QLineEdit::textChanged, this, &LogbookWindow::refresh);
    // Enter in the search goes on to the flights found.
    connect(filterEdit, &QLineEdit::returnPressed, this, [this] { table->setFocus(); });
    connect(sinceCheck, &QCheckBox::toggled, this, &LogbookWindow::refresh);
    connect(untilCheck, &QCheckBox::toggled, this, &LogbookWindow::refresh);
    connect(sinceEdit, &QDateEdit::dateChanged, this, [this] { dateRangeChanged(sinceEdit); });
    connect(untilEdit, &QDateEdit::dateChanged, this, [this] { dateRangeChanged(untilEdit); });
    connect(table, &QAbstractItemView::activated, this, &LogbookWindow::openCurrent);
    // This selection model came with setModel() above. Giving the table another model would
    // replace it, and both of these connections would have to be made again.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LogbookWindow::updateActions);
    // The current cell can move while the selection stays the same, and openAction depends on the
    // current cell.
    connect(table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &LogbookWindow::updateActions);
}

// Runs at the start and on the library's signals. A book that could not be used is tried again,
// one in use is followed; usable_ is then asked once more, as either call may have changed it.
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
    // units_ is replaced before the models are told, because they read it by reference. The sort
    // keys depend on the units too, so the rows are also sorted again.
    if (units != units_) {
        units_ = units;
        model_->unitsChanged();
        sorted_->invalidate();
    }
    // So may the motor default.
    followLaunchDefault();
    refresh();
    // Unused dates start at the first and the last flight, so that ticking one begins there.
    if (!sinceCheck->isChecked() && !untilCheck->isChecked() && model_->rowCount() > 0) {
        // A search text may still be narrowing the rows, so these are the first and last of the
        // flights found. The check for rows above is needed, as both iterators are dereferenced
        // below.
        const auto [oldest, newest] = std::minmax_element(
            model_->rows().begin(), model_->rows().end(),
            [](const FlightRow& a, const FlightRow& b) { return a.when < b.when; });
        // Unblocked, these changes would reach dateRangeChanged() as if the user had set the
        // dates, and it would tick a box.
        const QSignalBlocker a(sinceEdit), b(untilEdit);
        sinceEdit->setDate(oldest->when.date());
        untilEdit->setDate(newest->when.date());
    }
}

// A date whose box is not ticked stays unset, which leaves that end of the range open.
FlightFilter LogbookWindow::filter() const {
    FlightFilter f;
    f.text = filterEdit->text().trimmed();
    if (sinceCheck->isChecked()) f.since = sinceEdit->date();
    if (untilCheck->isChecked()) f.until = untilEdit->date();
    return f;
}

// The ids come in the order the view shows, not in the book's.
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
        // With the range at 1 to 5 May, moving the first day to 10 May takes the last day to 10
        // May as well, leaving a range of one day. The other end follows even when its box is not
        // ticked, so that ticking it later does not give a range that ends before it starts.
        if (sinceEdit->date() > untilEdit->date()) {
            if (moved == sinceEdit)
                untilEdit->setDate(sinceEdit->date());
            else
                sinceEdit->setDate(untilEdit->date());
        }
    }
    // Called once here, since the signals of the box and of both dates were blocked above.
    refresh();
}

void LogbookWindow::refresh() {
    // Comes first, so that usable_ below speaks of the book as it is now.
    followBook();
    if (!usable_) {
        // Nothing of a book gone stays behind the message.
        if (model_->rowCount() > 0) {
            // The empty list goes through setRows() as one removal of all rows.
            model_->setRows({});
            showTotals({});
        }
        updateActions();
        return;
    }
    const FlightFilter f = filter();
    std::vector<FlightRow> rows;
    try {
        rows = readFlights(f);
    } catch (const Failure& e) {
        // The rows and totals of the last good reading stay under the message. The next reading
        // that succeeds replaces the text or hides the notice.
        notice->setText(e.message());
        notice->show();
        return;
    }
    QStringList said;
    // The notices that outlast a reading, one to a line.
    for (const QString& text : {openNotice_, launchProblem_})
        if (!text.isEmpty()) said << text;
    notice->setText(said.join(u'\n'));
    notice->setVisible(!said.isEmpty());

    // What the user looks at, by flight: the selection, the current flight, the top row.
    QScrollBar* scroll = table->verticalScrollBar();
    // Whoever is at the top stays there, so that flights added at the top come into view; from
    // further down, the top row is followed instead.
    const bool atTop = scroll->value() == scroll->minimum();
    // All of this is noted before setRows(), and as ids, because a reset makes every index
    // invalid.
    const QModelIndex top = table->indexAt(QPoint(0, 0));
    const QString topId = top.data(IdRole).toString();
    const QString currentId = table->currentIndex().data(IdRole).toString();
    // Without a current cell the column is -1, which becomes 0 here.
    const int currentColumn = std::max(0, table->currentIndex().column());
    QStringList selectedIds;
    for (const QModelIndex& i : table->selectionModel()->selectedRows())
        selectedIds << i.data(IdRole).toString();

    // The totals of the rows read, rather than the book's own, which would read them twice more.
    showTotals(rows);
    // Has to be asked before the rows are moved away. It is true whenever an empty table gets
    // rows, so also after a search that found nothing.
    const bool firstRows = model_->rowCount() == 0 && !rows.empty();
    // False means a reset, which has cleared the view's selection and current cell, so both are
    // rebuilt from the ids. Otherwise the view has kept them itself.
    if (!model_->setRows(std::move(rows))) {
        QItemSelection selection;
        for (const QString& id : std::as_const(selectedIds)) {
            const int r = model_->rowOf(id);
            // A flight that is no longer shown drops out of the selection.
            if (r < 0) continue;
            const QModelIndex at = sorted_->mapFromSource(model_->index(r, 0));
            selection.select(at, at.siblingAtColumn(sorted_->columnCount() - 1));
        }
        // Set as one selection, so that its signal, and updateActions() with it, runs once and not
        // for each flight.
        table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        // NoUpdate moves the current cell without touching the selection just restored.
        if (const int r = model_->rowOf(currentId); r >= 0)
            table->selectionModel()->setCurrentIndex(
                sorted_->mapFromSource(model_->index(r, currentColumn)),
                QItemSelectionModel::NoUpdate);
    }
    // Needed even when the rows kept their places, since flights inserted above push the old top
    // row down. If that flight is gone, the table is not scrolled.
    if (!atTop && !topId.isEmpty()) {
        if (const int r = model_->rowOf(topId); r >= 0)
            table->scrollTo(sorted_->mapFromSource(model_->index(r, 0)),
                            QAbstractItemView::PositionAtTop);
    } else if (atTop) {
        scroll->setValue(scroll->minimum());
    }
    if (firstRows) {
        // Limited to an empty table being filled, so that ordinary readings leave the user's
        // widths alone. A column whose contents need 400 pixels gets 220; one that needs 60 gets
        // 120 if it can be edited and keeps its 60 otherwise.
        table->resizeColumnsToContents();
        // Long names are cut rather than pushing the note out of sight; a column that is edited
        // leaves room to type.
        for (int c = 0; c < sorted_->columnCount(); ++c)
            table->setColumnWidth(
                c, std::clamp(table->columnWidth(c),
                              FlightTableModel::column(c).field == BookField::None ? 0 : 120, 220));
    }
    updateActions();
}

void LogbookWindow::showTotals(const std::vector<FlightRow>& rows) {
    // Counted from the rows read, not asked of the book again; models in German order.
    std::vector<FlightTotal> byModel = totalsByModel(rows);
    std::sort(byModel.begin(), byModel.end(), [this](const FlightTotal& a, const FlightTotal& b) {
        // Names that differ only in case are equal to the collator. The plain comparison then
        // settles them, as std::sort() promises nothing about the order of equal entries.
        const int order = collator_.compare(a.key, b.key);
        return order != 0 ? order < 0 : a.key < b.key;
    });
    const CellContext context{units_};
    fillTotals(modelTotals, modelTotalColumns(), byModel, context);
    fillTotals(dayTotals, dayTotalColumns(), totalsByDay(rows), context);
}

// Sets the actions and the count from the book's state, the selection and the rows shown, so it
// has to run after a change to one of these.
void LogbookWindow::updateActions() {
    const int shown = sorted_->rowCount();
    bool trashable = false;
    // One selected flight whose file is still there is enough for the trash action; missing ones
    // may be among the selection.
    for (const QModelIndex& i : table->selectionModel()->selectedRows())
        if (!shownFlight(i).missing) trashable = true;
    openAction->setEnabled(usable_ && table->currentIndex().isValid());
    trashAction->setEnabled(usable_ && trashable);
    const qsizetype selected = table->selectionModel()->selectedRows().size();
    // With one flight selected the action is hidden, with 2 to 8 it can be used, and with 9 it
    // stays in sight but disabled.
    compareAction->setVisible(usable_ && selected >= 2);
    compareAction->setEnabled(usable_ && selected >= 2 && selected <= 8);
    // A tool button does not follow the visibility of its action, so it is set here.
    compareButton_->setVisible(compareAction->isVisible());
    saveAction->setEnabled(usable_ && shown > 0);
    // The filter is needed to tell an empty result of a search from a book that has no flights
    // yet.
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

// Puts refresh() off until control is back in the event loop, and runs it once however often it is
// asked for before then. The caller can go on using its rows and indexes meanwhile, which a direct
// refresh() might replace.
void LogbookWindow::queueRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the call, so that a request made during refresh() queues another one.
            refreshQueued_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

// Takes a valid index of the view. The reference leads into the model's rows and holds only until
// the next setRows().
const FlightRow& LogbookWindow::shownFlight(const QModelIndex& index) const {
    return model_->row(sorted_->mapToSource(index).row());
}

// Sorted by the view's rows, so the flights come in the order on screen and not in the order they
// were selected. The pointers lead into the model's rows: a caller that refreshes the window while
// working through them has to copy what it needs first.
std::vector<const FlightRow*> LogbookWindow::selectedFlights() const {
    QModelIndexList selected = table->selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<const FlightRow*> flights;
    for (const QModelIndex& i : std::as_const(selected))
        flights.push_back(&shownFlight(i));
    return flights;
}
