// QueryGrid: what every grid that shows one query needs (alarm queries, person query, local
// control list, log viewer, pickers).
//
//   TGridWheelFilter   the mouse wheel over the grid moves the current row: wheel down = next
//                      row, wheel up = previous row (one row per wheel event); when the model
//                      has no rows the grid scrolls as usual.
//   TCalcColumnsModel  a read-only proxy over a QSqlQueryModel that shows a chosen list of
//                      columns: a field of the query by name, or a text calculated per row
//                      from the whole row (code -> name, digits -> date, ...), each with an
//                      optional text colour chosen from the shown text. Calculated texts are
//                      worked out when the grid first asks for them and kept until the query
//                      runs again.
//   TQueryGrid         both together on one QTableView: the query model (run through
//                      DbAccess::model, every row fetched), the column proxy, whole-row
//                      read-only selection, column widths and the wheel.
//
// Use (GUI thread; the grid object is a child of the view):
//
//   auto *grid = new TQueryGrid(DBGrid_Info);
//   grid->columns()->addField(u"人员姓名"_s, u"F_Name"_s, 99);
//   grid->columns()->addCalculated(u"性别"_s, 48, [](const QSqlRecord &r) { return sexText(r); });
//   grid->columns()->setColour(4, [](const QString &text) { return QColor(Qt::red); });
//   grid->applyColumnWidths();
//   QString error;
//   if (!grid->open(sql, binds, dm->database(), &error))     // every row fetched on success
//       TFileOper::WriteLog(u"...错误原因:"_s + error);      // the grid is left empty
//   status->showMessage(QString::number(grid->rowCount()));
//   QString id = grid->currentValue(u"F_AlarmId"_s);
//
// A query that failed has no count: a window shows QueryFailedText where its count would
// stand, never a 0 (the one wording of every window that counts a query's rows).
//
// Every value that comes from outside goes into `binds` (":name" -> QVariantMap or "?" ->
// QVariantList), never into the statement text.
#pragma once

#include <QAbstractProxyModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class QAbstractItemView;
class QSqlQueryModel;
class QTableView;

// What a window shows in place of its count when the query did not run.
inline const QString QueryFailedText = QStringLiteral("查询失败,数据库没有响应");

// Event filter on an item view's viewport: the wheel moves the current row. Install with
// TGridWheelFilter::install(view); it is a child of the view.
class TGridWheelFilter : public QObject
{
    Q_OBJECT
public:
    explicit TGridWheelFilter(QAbstractItemView *view);
    static TGridWheelFilter *install(QAbstractItemView *view);

    // Moves the current row by one (down when `down`); false when the view has no rows.
    static bool step(QAbstractItemView *view, bool down);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QAbstractItemView> m_view;
};

class TCalcColumnsModel : public QAbstractProxyModel
{
    Q_OBJECT
public:
    using Calc = std::function<QString(const QSqlRecord &row)>;
    using Colour = std::function<QColor(const QString &shownText)>;

    explicit TCalcColumnsModel(QObject *parent = nullptr);

    // Columns are shown in the order they are added; each returns its column number.
    int addField(const QString &title, const QString &field, int width = -1);
    int addCalculated(const QString &title, int width, Calc calc);
    // Text colour of a column (an invalid colour = the grid's own).
    void setColour(int column, Colour colour);

    int columnWidth(int column) const;
    QString columnField(int column) const;   // "" for a calculated column

    // The whole row of the query (an empty record for a row out of range).
    QSqlRecord record(int row) const;
    // A field of the query as text ("" when out of range, unknown or NULL).
    QString value(int row, const QString &field) const;
    // What column `column` shows for the row (a calculated text is worked out if needed).
    QString text(int row, int column) const;

    // Shows these rows instead of the source's until releaseRows() (the rows of a query that
    // has already let go of its connection).
    void holdRows(QList<QSqlRecord> rows);
    void releaseRows();

    void setSourceModel(QAbstractItemModel *source) override;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Column {
        QString title;
        QString field;
        int width = -1;
        Calc calc;
        Colour colour;
    };
    QSqlQueryModel *sqlSource() const;
    void forgetCalculated();

    QList<Column> m_columns;
    mutable QHash<quint64, QString> m_calculated;   // (row << 16 | column) -> text
    QList<QSqlRecord> m_held;
    bool m_holding = false;
};

class TQueryGrid : public QObject
{
    Q_OBJECT
public:
    // Sets the view's model, whole-row single selection, no editing, and the wheel filter.
    explicit TQueryGrid(QTableView *view);

    TCalcColumnsModel *columns() const { return m_columns; }
    QSqlQueryModel *source() const { return m_source; }
    QTableView *view() const { return m_view; }

    // Widths given to addField/addCalculated (call after the columns were added).
    void applyColumnWidths();

    // For a short list refreshed again and again (the live query terminal): the rows are
    // copied out of each query that ran, so a query that fails leaves the rows and the
    // current row as they were and the grid open. Every row is copied: not for long lists.
    void setKeepRowsOnFailure(bool keep);

    // Runs the statement with its bound values on db and fetches every row; the first row
    // becomes current. False with the driver's message when it failed: the grid is empty
    // and closed then (unless it keeps its rows on failure). Nothing is logged here; the
    // caller writes its own line.
    bool open(const QString &sql, const QVariantMap &binds, const QSqlDatabase &db, QString *error = nullptr);
    bool open(const QString &sql, const QVariantList &binds, const QSqlDatabase &db, QString *error = nullptr);
    void close();
    bool isOpen() const { return m_open; }
    // All rows of the last query (0 when closed).
    int rowCount() const;

    int currentRow() const;          // -1 when none
    void setCurrentRow(int row);
    QString currentValue(const QString &field) const;   // "" when no current row

private:
    template <typename Binds>
    bool openWith(const QString &sql, const Binds &binds, const QSqlDatabase &db, QString *error);

    QTableView *m_view;
    QSqlQueryModel *m_source;
    TCalcColumnsModel *m_columns;
    bool m_open = false;
    bool m_keep = false;
};
