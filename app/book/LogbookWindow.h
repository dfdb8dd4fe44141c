#pragma once
// The flight book's window "Flugbuch": every flight of the archive folder in a table, newest
// first, found by a text and a date range, with totals per model and per day. Model, place and
// note are edited in place and written to the book at once; a flight is opened with Enter or a
// double-click, moved to the trash, and the rows shown are saved as a spreadsheet table.
// Everything works from the keyboard: Tab reaches every control, each action has a shortcut
// shown in its tooltip, Esc and Ctrl+W close the window.

#include "flightdata/FlightAnalysis.h"
#include "logbook/Logbook.h"

#include <QCollator>
#include <QWidget>
#include <memory>

class FlightLibrary;
class FlightTableModel;
class FlightSortModel;
enum class BookField;
class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QModelIndex;
class QStackedWidget;
class QTableView;
class QTableWidget;
class QToolButton;
class WindowDialogs;

class LogbookWindow : public QWidget {
    Q_OBJECT
  public:
    // The flight's id in the table's model (Qt::UserRole + 1).
    static constexpr int IdRole = Qt::UserRole + 1;

    // Opens the book of the library's folder; a book that cannot be used is named in place of
    // the table. The window follows every change the library tells, and writes through it; it
    // does not scan the folder: the library does, and tells when it has. dialogs answers the boxes
    // and the file dialog; it is not owned and must outlive the window. Without it, the real
    // dialogs.
    LogbookWindow(FlightLibrary& library, WindowDialogs* dialogs, QWidget* parent = nullptr);
    // A window on its own, with a library of its own for the folder.
    LogbookWindow(const QString& archiveFolder, WindowDialogs* dialogs, QWidget* parent = nullptr);
    ~LogbookWindow() override;
    FlightLibrary& library() { return library_; }

    // Reads the flights, the totals and the user's units again (after a download was entered or
    // a scan ended), opening the book first if it could not be opened before, or again when it
    // is gone (its folder or file removed, moved or replaced). The selection, an edit under way
    // and the flight at the top of the view stay.
    void reload();
    // Whether the book could be opened; else bookMessage says why.
    bool bookUsable() const { return usable_; }
    // The filter the controls set.
    FlightFilter filter() const;
    // The ids of the flights shown, in the table's order.
    QStringList shownIds() const;

    // Opens the current flight (as Enter and a double-click do); a missing one is refused.
    void openCurrent();
    // Moves the selected flights to the trash after asking.
    void trashSelected();
    // Compares the selected flights (as compareAction does); missing files are named.
    void compareSelected();
    // Writes the rows shown as a spreadsheet table; asks for the file name.
    void saveTable();
    SpreadsheetFormat spreadsheetFormat() const;

    QLineEdit* filterEdit;
    QCheckBox* sinceCheck;
    QDateEdit* sinceEdit;
    QCheckBox* untilCheck;
    QDateEdit* untilEdit;
    QLabel* countLabel;
    QLabel* notice;      // what the book said when it was opened, or why a query failed
    QLabel* bookMessage; // in place of everything when the book cannot be used
    QTableView* table;
    QTableWidget* modelTotals;
    QTableWidget* dayTotals;
    QComboBox* csvFormat;
    QAction* findAction;
    QAction* openAction;
    QAction* trashAction;
    QAction* saveAction;
    QAction* closeAction;
    // The flights selected, two to eight, compared in the analysis window; shown while two or
    // more are selected.
    QAction* compareAction;

  signals:
    // A flight to show in the main window: the absolute path of its file.
    void openFlight(const QString& path);
    // Flights to compare with the main window's: the absolute paths of their files, in the
    // table's order.
    void compareFlights(const QStringList& paths);
    // The book was gone and the one opened in its place is new: the owner scans the folder into
    // it and calls reload() after.
    void bookRebuilt();

  private:
    LogbookWindow(std::unique_ptr<FlightLibrary> own, FlightLibrary* shared, WindowDialogs* dialogs,
                  QWidget* parent);
    // The layout and the table (LogbookWindow.cpp).
    void buildControls();
    // Reads the rows and the totals of the filter; keeps what reload() keeps.
    void refresh();
    // The totals per model and per day of the rows read.
    void showTotals(const std::vector<FlightRow>& rows);
    void updateActions();
    void queueRefresh();
    void dateRangeChanged(QDateEdit* moved);
    // The flight of a row of the view.
    const FlightRow& shownFlight(const QModelIndex& index) const;
    // The flights selected, in the view's order; valid until the next refresh().
    std::vector<const FlightRow*> selectedFlights() const;

    // Everything the window asks of the book or tells it (LogbookWindowBook.cpp), and only
    // there.
    OpenResult openBook();
    // Opens the book again when the one open is gone, making its folder again; says why over
    // the table. Returns what was gone.
    Logbook::Lost followBook();
    // Gives the book the user's motor default; says over the table when it cannot be read.
    void followLaunchDefault();
    // Throws a Failure when the book cannot be read.
    std::vector<FlightRow> readFlights(const FlightFilter& f) const;
    // The models the book knows; none when it cannot tell.
    QStringList knownModels() const;
    // An edit of a cell of the table.
    bool writeCell(const FlightRow& row, BookField field, const QString& text);
    // Copies the row: following the book may read the rows anew.
    bool writeEdit(FlightRow row, const FlightEdit& edit, const QString& what);
    // Writes the edit to the book opened in place of one gone, when it has the flight; else
    // says why not and what to do.
    QString writeAfterLoss(const FlightRow& row, const FlightEdit& edit, Logbook::Lost lost,
                           bool folderWasThere);
    // Moves the flights' files to the trash on the library's thread; says why some could not
    // be moved.
    void moveToTrash(const std::vector<FlightRow>& flights);
    // Says why an edit was not written, naming what was typed.
    void editFailed(const QString& what, const QString& failure);

    std::unique_ptr<FlightLibrary> ownLibrary_;
    FlightLibrary& library_;
    QString folder_;
    QCollator collator_; // names in the order a German reader expects
    std::unique_ptr<WindowDialogs> ownDialogs_;
    WindowDialogs* dialogs_;
    Logbook book_; // used in LogbookWindowBook.cpp only
    bool usable_ = false;
    QToolButton* compareButton_ = nullptr;
    bool refreshQueued_ = false;
    ChannelUnits units_;
    QString openNotice_;
    QString launchProblem_; // why the launch figures could not follow the motor default
    QStackedWidget* pages_;
    FlightTableModel* model_;
    FlightSortModel* sorted_;
};
