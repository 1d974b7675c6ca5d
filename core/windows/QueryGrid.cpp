/*
 * Turns one SQL query into a read-only table on a QTableView. TQueryGrid owns a QSqlQueryModel and
 * a TCalcColumnsModel proxy over it, puts the proxy on the view and hooks a TGridWheelFilter onto
 * the viewport. The proxy shows only the columns added to it, either reading a named field from
 * the row's record or running a per-row function whose text it caches by row and column until the
 * next reset. A normal open fills the query model in place. When rows are kept on failure, the
 * query runs into a temporary model and its records are copied into the proxy's held list, so a
 * failed run leaves the shown rows alone.
 */
#include "QueryGrid.h"

#include "DbAccess.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSqlField>
#include <QSqlQueryModel>
#include <QTableView>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

// ---- TGridWheelFilter ------------------------------------------------------------------------

TGridWheelFilter::TGridWheelFilter(QAbstractItemView *view)
    : QObject(view)
    , m_view(view)
{
}

// The filter is parented to the view through its constructor, so it lives and dies with it. It is
// installed on the viewport because that is the widget of a scroll area that receives the wheel
// events.
TGridWheelFilter *TGridWheelFilter::install(QAbstractItemView *view)
{
    auto *filter = new TGridWheelFilter(view);
    view->viewport()->installEventFilter(filter);
    return filter;
}

// Returns false only when there is no view, no model or no rows, which lets the caller pass the
// wheel on. At the first or last row it still returns true without moving, so the wheel is
// swallowed there rather than scrolling the grid.
bool TGridWheelFilter::step(QAbstractItemView *view, bool down)
{
    QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!model || model->rowCount() <= 0)
        return false;
    const QModelIndex current = view->currentIndex();
    // Without a current index the move lands on row 0, column 0. For example, with 10 rows and row
    // 9 current, a step down gives 10, which is clamped back to 9; that equals the current row, so
    // nothing is selected again.
    int row = current.isValid() ? current.row() + (down ? 1 : -1) : 0;
    row = qBound(0, row, model->rowCount() - 1);
    const int column = current.isValid() ? current.column() : 0;
    const QModelIndex target = model->index(row, qMax(0, column));
    // The selection is touched only on a real change of row, and Rows selects the whole row to
    // match the grid's whole-row selection.
    if (!current.isValid() || target.row() != current.row()) {
        view->selectionModel()->setCurrentIndex(
            target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->scrollTo(target);
    }
    return true;
}

bool TGridWheelFilter::eventFilter(QObject *watched, QEvent *event)
{
    // m_view is a QPointer, so it reads null once the view has been destroyed. A negative vertical
    // delta, meaning the wheel was turned toward the user, moves down.
    if (event->type() == QEvent::Wheel && m_view) {
        const int dy = static_cast<QWheelEvent *>(event)->angleDelta().y();
        // A sideways scroll is no wheel turn: the grid scrolls as usual.
        if (dy != 0 && step(m_view, dy < 0))
            return true;
    }
    // Every other event, and a wheel event that step declined, goes on to the viewport's usual
    // handling.
    return QObject::eventFilter(watched, event);
}

// ---- TCalcColumnsModel -----------------------------------------------------------------------

TCalcColumnsModel::TCalcColumnsModel(QObject *parent)
    : QAbstractProxyModel(parent)
{
}

// Each add is wrapped in a model reset so attached views pick up the new column count. The return
// value is the new position; for example, the third column added returns 2.
int TCalcColumnsModel::addField(const QString &title, const QString &field, int width)
{
    beginResetModel();
    m_columns.append({title, field, width, {}, {}});
    forgetCalculated();
    endResetModel();
    return int(m_columns.size()) - 1;
}

// The field is left empty, and that is how columnField and mapFromSource recognise a calculated
// column.
int TCalcColumnsModel::addCalculated(const QString &title, int width, Calc calc)
{
    beginResetModel();
    m_columns.append({title, QString(), width, std::move(calc), {}});
    forgetCalculated();
    endResetModel();
    return int(m_columns.size()) - 1;
}

// A column number out of range is ignored. No signal is emitted, so views show the new colour the
// next time they ask for ForegroundRole data.
void TCalcColumnsModel::setColour(int column, Colour colour)
{
    if (column >= 0 && column < m_columns.size())
        m_columns[column].colour = std::move(colour);
}

// Gives -1 for an unknown column; applyColumnWidths skips any width that is not above 0.
int TCalcColumnsModel::columnWidth(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns.at(column).width : -1;
}

QString TCalcColumnsModel::columnField(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns.at(column).field : QString();
}

QSqlQueryModel *TCalcColumnsModel::sqlSource() const
{
    return qobject_cast<QSqlQueryModel *>(sourceModel());
}

// The cache is keyed by position, not by record, so it is dropped on every change to the rows or
// the columns.
void TCalcColumnsModel::forgetCalculated()
{
    m_calculated.clear();
}

// The whole swap is one reset, and every connection from the old source to this proxy is cut so
// the old source can no longer drive it. Source resets are mirrored as begin/end resets, with the
// cache cleared in between. Inserted rows are forwarded with the same first and last numbers,
// which matches because the proxy has one row per source row, in the same order.
void TCalcColumnsModel::setSourceModel(QAbstractItemModel *source)
{
    beginResetModel();
    if (QAbstractItemModel *old = sourceModel())
        disconnect(old, nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(source);
    forgetCalculated();
    if (source) {
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::modelReset, this, [this] {
            forgetCalculated();
            endResetModel();
        });
        // Lazy fetching appends rows at the end.
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &, int first, int last) { beginInsertRows({}, first, last); });
        connect(source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    }
    endResetModel();
}

// From now on record() and rowCount() read the held list and ignore the source. An empty list, as
// close() and setKeepRowsOnFailure pass, shows an empty grid while staying in holding mode.
void TCalcColumnsModel::holdRows(QList<QSqlRecord> rows)
{
    beginResetModel();
    m_held = std::move(rows);
    m_holding = true;
    forgetCalculated();
    endResetModel();
}

// Returns to reading rows from the source model.
void TCalcColumnsModel::releaseRows()
{
    beginResetModel();
    m_held.clear();
    m_holding = false;
    forgetCalculated();
    endResetModel();
}

// Both paths are bounds-checked, so any row out of range gives an empty QSqlRecord.
QSqlRecord TCalcColumnsModel::record(int row) const
{
    if (m_holding)
        return row >= 0 && row < m_held.size() ? m_held.at(row) : QSqlRecord();
    QSqlQueryModel *source = sqlSource();
    if (!source || row < 0 || row >= source->rowCount())
        return QSqlRecord();
    return source->record(row);
}

QString TCalcColumnsModel::value(int row, const QString &field) const
{
    const QSqlRecord r = record(row);
    // The field is looked up by name in the row's record, so it is found wherever the query put
    // that column.
    const int i = r.indexOf(field);
    return i < 0 || r.isNull(i) ? QString() : r.value(i).toString();
}

QString TCalcColumnsModel::text(int row, int column) const
{
    if (column < 0 || column >= m_columns.size() || row < 0 || row >= rowCount())
        return QString();
    const Column &c = m_columns.at(column);
    if (!c.calc)
        return value(row, c.field);
    // The row goes in the high bits and the column in the low 16. For example, row 3, column 2
    // gives 3*65536+2 = 196610.
    const quint64 key = (quint64(row) << 16) | quint64(column);
    // m_calculated is mutable, so a const data() call can fill it. A hit means calc is not run
    // again for that cell.
    auto it = m_calculated.constFind(key);
    if (it != m_calculated.constEnd())
        return *it;
    // calc receives the whole record, so it can combine several fields of the row.
    const QString shown = c.calc(record(row));
    m_calculated.insert(key, shown);
    return shown;
}

// The model is flat: a valid parent or a position out of range gives an invalid index.
// setCurrentRow relies on this to ignore bad rows.
QModelIndex TCalcColumnsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex TCalcColumnsModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int TCalcColumnsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    if (m_holding)
        return int(m_held.size());
    return sourceModel() ? sourceModel()->rowCount() : 0;
}

int TCalcColumnsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

// Held rows have no counterpart in the source, so they map to an invalid index. A field column
// maps to the source column with that name; a calculated column, or a field the source lacks,
// falls back to source column 0.
QModelIndex TCalcColumnsModel::mapToSource(const QModelIndex &proxyIndex) const
{
    QSqlQueryModel *source = sqlSource();
    if (!source || !proxyIndex.isValid() || m_holding)
        return QModelIndex();
    const QString field = columnField(proxyIndex.column());
    const int sourceColumn = field.isEmpty() ? 0 : source->record().indexOf(field);
    return source->index(proxyIndex.row(), qMax(0, sourceColumn));
}

// The name match is case-insensitive and takes the first proxy column that shows the field. A
// source column that no proxy column shows maps to proxy column 0 of the same row.
QModelIndex TCalcColumnsModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    QSqlQueryModel *source = sqlSource();
    if (!source || !sourceIndex.isValid())
        return QModelIndex();
    const QString field = source->record().fieldName(sourceIndex.column());
    for (int c = 0; c < m_columns.size(); ++c) {
        if (!m_columns.at(c).field.isEmpty()
            && m_columns.at(c).field.compare(field, Qt::CaseInsensitive) == 0)
            return index(sourceIndex.row(), c);
    }
    return index(sourceIndex.row(), 0);
}

QVariant TCalcColumnsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // The tooltip shows the same text as the cell, so a cut-off value can be read in full on
    // hover.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return text(index.row(), index.column());
    if (role == Qt::ForegroundRole) {
        const Column &c = m_columns.at(index.column());
        if (c.colour) {
            // The colour function receives the shown text, so a calculated column is coloured by
            // its result. An invalid colour falls through to the view's default colour.
            const QColor colour = c.colour(text(index.row(), index.column()));
            if (colour.isValid())
                return colour;
        }
    }
    return QVariant();
}

QVariant TCalcColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < m_columns.size())
        return m_columns.at(section).title;
    // Rows get no number in the vertical header.
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return QVariant();
    return QAbstractProxyModel::headerData(section, orientation, role);
}

// Cells are enabled and selectable only, never editable.
Qt::ItemFlags TCalcColumnsModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- TQueryGrid ------------------------------------------------------------------------------

TQueryGrid::TQueryGrid(QTableView *view)
    : QObject(view)
    , m_view(view)
    , m_source(new QSqlQueryModel(this))
    , m_columns(new TCalcColumnsModel(this))
{
    // Both models are children of this object, which is itself a child of the view, so all three
    // go away with the view.
    m_columns->setSourceModel(m_source);
    view->setModel(m_columns);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The row height is the font's line height plus 6 pixels; for example, a 16-pixel line gives
    // 22-pixel rows.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    TGridWheelFilter::install(view);
}

// Must run after the columns are added. Columns added with a width of -1 keep the view's default
// width.
void TQueryGrid::applyColumnWidths()
{
    for (int c = 0; c < m_columns->columnCount(); ++c) {
        if (m_columns->columnWidth(c) > 0)
            m_view->setColumnWidth(c, m_columns->columnWidth(c));
    }
}

// close() runs first, while m_keep still holds the old mode, so the switch always starts from an
// empty, closed grid. Turning keep on puts the proxy in holding mode with no rows; turning it off
// makes the proxy read the query model again, which has just been cleared.
void TQueryGrid::setKeepRowsOnFailure(bool keep)
{
    close();
    m_keep = keep;
    if (keep)
        m_columns->holdRows({});
    else
        m_columns->releaseRows();
}

template <typename Binds>
bool TQueryGrid::openWith(const QString &sql, const Binds &binds, const QSqlDatabase &db, QString *error)
{
    // A grid that keeps its rows runs the statement beside them and copies the result in
    // only once it ran.
    if (!m_keep)
        close();
    QSqlQueryModel fresh;
    // fresh is used only in keep mode. Otherwise the statement runs straight into m_source, which
    // close() has already emptied.
    QSqlQueryModel *target = m_keep ? &fresh : m_source;
    QString message;
    if (!db.isValid()) {
        message = u"数据库未连接"_s;
    } else if (!DbAccess::model(target, db, sql, binds, &message, DbAccess::Quiet) && !db.isOpen()) {
        message = u"数据库未连接"_s;
    }
    // On failure in keep mode, the held rows, the current row and m_open stay exactly as they
    // were.
    if (!message.isEmpty()) {
        if (error)
            *error = message;
        return false;
    }
    if (m_keep) {
        // The records are copied one by one so the grid no longer depends on fresh, which is
        // destroyed when this call returns.
        QList<QSqlRecord> rows;
        rows.reserve(fresh.rowCount());
        for (int r = 0; r < fresh.rowCount(); ++r)
            rows.append(fresh.record(r));
        fresh.clear();   // the query lets go of the connection at once
        m_columns->holdRows(std::move(rows));
    }
    m_open = true;
    // The first row becomes current only if there is one, so an empty result leaves no current
    // row.
    if (rowCount() > 0)
        setCurrentRow(0);
    return true;
}

bool TQueryGrid::open(const QString &sql, const QVariantMap &binds, const QSqlDatabase &db, QString *error)
{
    return openWith(sql, binds, db, error);
}

bool TQueryGrid::open(const QString &sql, const QVariantList &binds, const QSqlDatabase &db, QString *error)
{
    return openWith(sql, binds, db, error);
}

// Clearing the query model resets the proxy through the forwarded reset signals. In keep mode the
// held rows are emptied as well. With m_open false, rowCount() reports 0 and currentRow() reports
// -1 even if the view still holds an index.
void TQueryGrid::close()
{
    m_open = false;
    m_source->clear();
    if (m_keep)
        m_columns->holdRows({});
}

int TQueryGrid::rowCount() const
{
    return m_open ? m_columns->rowCount() : 0;
}

int TQueryGrid::currentRow() const
{
    const QModelIndex current = m_view->currentIndex();
    return m_open && current.isValid() ? current.row() : -1;
}

// A row out of range gives an invalid index and is ignored. Otherwise the row is selected with the
// same whole-row call that the wheel uses.
void TQueryGrid::setCurrentRow(int row)
{
    const QModelIndex target = m_columns->index(row, 0);
    if (!target.isValid())
        return;
    m_view->selectionModel()->setCurrentIndex(
        target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->scrollTo(target);
}

// The value is read from the proxy's record, so it works the same whether rows come from the query
// model or from the held list.
QString TQueryGrid::currentValue(const QString &field) const
{
    const int row = currentRow();
    return row < 0 ? QString() : m_columns->value(row, field);
}
