#pragma once
// The book window's table of flights: the flights of the filter in the book's order, with a
// column per entry of flightColumns(); a sort model that orders them for the view; and the editor
// of model, place and note.

#include "app/book/BookColumns.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QHash>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <functional>
#include <vector>

// Texts as a German reader sorts them: the case ignored, "Ö" with "O", "Platz 2" before
// "Platz 10".
QCollator germanCollator();
// A flight as the window's messages name it: "vom 12.07.2026 um 10:00:00".
QString namedFlight(const FlightRow& r);

class FlightTableModel final : public QAbstractTableModel {
  public:
    // Writes an edit of a cell to the book; false when it was not written.
    using EditWriter = std::function<bool(const FlightRow&, BookField, const QString&)>;

    FlightTableModel(const ChannelUnits& units, QObject* parent);

    EditWriter writeEdit;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    static const FlightColumn& column(int i) { return flightColumns()[size_t(i)]; }
    const FlightRow& row(int i) const { return rows_[size_t(i)]; }
    // The row of a flight, -1 when it is not shown.
    int rowOf(const QString& id) const { return byId_.value(id, -1); }
    const std::vector<FlightRow>& rows() const { return rows_; }

    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The rows of a new reading. The rows that stay keep their place for the view (its
    // selection and an editor open on them stay); new ones are inserted, gone ones removed.
    // Returns false when the rows were replaced as a whole, the order of those that stay having
    // changed.
    bool setRows(std::vector<FlightRow> rows);
    // Shows the row as it was before an edit the book did not take.
    void putBack(const FlightRow& row);
    // The units changed: every height and the header with them.
    void unitsChanged();

  private:
    void reindex();

    const ChannelUnits& units_;
    std::vector<FlightRow> rows_;
    QHash<QString, int> byId_;
};

// Sorts by the columns' keys: numbers as numbers, texts as a German reader does. Equal keys keep
// the book's order, so that the order is the same whatever was sorted before.
class FlightSortModel final : public QSortFilterProxyModel {
  public:
    FlightSortModel(const ChannelUnits& units, QObject* parent);

  protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  private:
    const ChannelUnits& units_;
    QCollator collator_;
};

// Model, place and note in place: the model from the known ones in a box that takes a new name.
class FlightDelegate final : public QStyledItemDelegate {
  public:
    // models: the names offered, in their order.
    FlightDelegate(std::function<QStringList()> models, QObject* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override;

  private:
    std::function<QStringList()> models_;
};
