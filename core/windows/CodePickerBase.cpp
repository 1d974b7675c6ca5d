/*
 * A frameless tool window with a filter edit over a grid, fed by a SQL model through a filtering
 * proxy. ShowUnder places it under an edit; a show made by the application runs FormShow, which
 * queries with the subclass's ListStatement. Typing narrows the rows through filterChanged. Enter
 * or a double click writes the chosen name into the target edit and closes, and a hide made by the
 * application clears the model. m_open records whether the model holds a result, and RowCount and
 * field read through the proxy.
 */
#include "CodePickerBase.h"

#include "DbAccess.h"
#include "MainDataModule.h"
#include "OrvoStyle.h"
#include "QueryGrid.h"
#include "ZARNPublic.h"

#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Rows whose code, name or initials contain the text (letter case aside).
class CodeFilterModel : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setFilter(const QString &text, const QList<int> &columns)
    {
        m_text = text;
        m_columns = columns;
        // Reruns filterAcceptsRow over all source rows so the grid updates at once.
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        if (m_text.isEmpty())
            return true;
        for (int c : m_columns) {
            // Substring match: text "ab" accepts code "XAB1". Only columns that filterChanged
            // found in the result are checked.
            if (sourceModel()->index(row, c, parent).data().toString().contains(m_text, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }

private:
    QString m_text;
    QList<int> m_columns;
};

} // namespace

TCodePickerBase::TCodePickerBase(const QString &caption, const QSize &clientSize, int codeWidth, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_codeWidth(codeWidth)
{
    setWindowTitle(caption);
    resize(clientSize);
    QFont f(u"宋体"_s);
    f.setPixelSize(16);
    f.setBold(true);
    setFont(f);

    auto *frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto *inner = new QVBoxLayout(frame);
    inner->setContentsMargins(1, 1, 1, 1);
    inner->setSpacing(0);

    Pnl_Query = new QFrame(frame);
    Pnl_Query->setObjectName(u"Pnl_Query"_s);
    Pnl_Query->setFixedHeight(33);
    Lb_Query = new QLabel(u"过滤条件:"_s, Pnl_Query);
    Lb_Query->setObjectName(u"Lb_Query"_s);
    OrvoStyle::OptOut(Lb_Query);
    Lb_Query->setStyleSheet(u"color: blue;"_s);
    Lb_Query->adjustSize();
    Lb_Query->move(8, (33 - Lb_Query->height()) / 2);
    Ed_QueryFilter = new QLineEdit(Pnl_Query);
    Ed_QueryFilter->setObjectName(u"Ed_QueryFilter"_s);
    Btn_Close = new QPushButton(u"关闭"_s, Pnl_Query);
    Btn_Close->setObjectName(u"Btn_Close"_s);
    Btn_Close->resize(60, 25);
    inner->addWidget(Pnl_Query);

    DBGrid_Code = new QTableView(frame);
    DBGrid_Code->setObjectName(u"DBGrid_Code"_s);
    DBGrid_Code->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid_Code->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid_Code->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid_Code->verticalHeader()->setDefaultSectionSize(22);
    inner->addWidget(DBGrid_Code);

    // Both models are children of the picker; the grid shows proxy rows, which field maps back to
    // model rows.
    m_model = new QSqlQueryModel(this);
    m_filter = new CodeFilterModel(this);
    m_filter->setSourceModel(m_model);
    DBGrid_Code->setModel(m_filter);
    TGridWheelFilter::install(DBGrid_Code);

    // Defaults to the main data module's database, or an invalid QSqlDatabase when there is none;
    // SetConnection replaces this.
    m_connection = [] {
        TDM_Main *dm = TDM_Main::instance();
        return dm ? dm->database() : QSqlDatabase();
    };

    // textEdited fires only on user edits, not on setText, so this does not recurse; the cursor is
    // restored because setText moves it to the end.
    connect(Ed_QueryFilter, &QLineEdit::textEdited, this, [this](const QString &text) {
        // Typed text is upper case (codes and initials are kept that way).
        const QString upper = text.toUpper();
        if (upper != text) {
            const int cursor = Ed_QueryFilter->cursorPosition();
            Ed_QueryFilter->setText(upper);
            Ed_QueryFilter->setCursorPosition(cursor);
        }
    });
    // textChanged also fires on clear(), so clearing the edit resets the filter too.
    connect(Ed_QueryFilter, &QLineEdit::textChanged, this, &TCodePickerBase::filterChanged);
    connect(Btn_Close, &QPushButton::clicked, this, &QWidget::close);
    connect(DBGrid_Code, &QAbstractItemView::doubleClicked, this, [this] { pickCurrent(); });
    OrvoStyle::ColourOnFocus(Ed_QueryFilter);
    Ed_QueryFilter->installEventFilter(this);
    DBGrid_Code->installEventFilter(this);
    LayoutForWidth();
}

TCodePickerBase::~TCodePickerBase() = default;

void TCodePickerBase::SetConnection(std::function<QSqlDatabase()> connection)
{
    m_connection = std::move(connection);
}

void TCodePickerBase::ShowUnder(QLineEdit *edit)
{
    if (!edit)
        return;
    // The edit's bottom-left corner in screen coordinates; the picker is 2 pixels wider than the
    // edit, for example 202 under an edit 200 wide.
    const QPoint corner = edit->mapToGlobal(QPoint(0, edit->height()));
    resize(edit->width() + 2, height());
    move(corner.x() - 3, corner.y() - 2);
    // Worked out before TargetEdit changes; a hidden picker needs no layout here, since its show
    // runs FormShow, which lays it out.
    const bool moved = isVisible() && TargetEdit != edit;
    TargetEdit = edit;
    if (moved)
        LayoutForWidth();   // already open under the other edit: it only moves
    show();
    raise();
    activateWindow();
}

void TCodePickerBase::LayoutForWidth()
{
    // The button sits 5 pixels from the right; the edit fills the gap after the label, at least 40
    // pixels wide.
    Btn_Close->move(Pnl_Query->width() - Btn_Close->width() - 5, (33 - Btn_Close->height()) / 2);
    const int left = Lb_Query->x() + Lb_Query->width() + 4;
    Ed_QueryFilter->setGeometry(left, (33 - 24) / 2,
                                qMax(40, Btn_Close->x() - Lb_Query->x() - Lb_Query->width() - 8), 24);
    DBGrid_Code->setColumnWidth(m_model->record().indexOf(u"F_CODE"_s), m_codeWidth);
    // The name column takes the grid width minus 120, at least 60.
    DBGrid_Code->setColumnWidth(m_model->record().indexOf(u"F_NAME"_s), qMax(60, DBGrid_Code->width() - 120));
}

void TCodePickerBase::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, so only shows made by the application
    // requery.
    if (!event->spontaneous())
        FormShow();
}

void TCodePickerBase::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        FormClose();
}

void TCodePickerBase::setVisible(bool visible)
{
    // Closed while it had the keyboard (a pick, Esc, 关闭): the keyboard goes back to the
    // form of the edit, as the window system may hand it to nobody.
    const bool hadKeyboard = !visible && isVisible() && isActiveWindow();
    QWidget::setVisible(visible);
    if (hadKeyboard && TargetEdit && TargetEdit->window()->isVisible())
        TargetEdit->window()->activateWindow();
}

void TCodePickerBase::FormShow()
{
    Ed_QueryFilter->clear();
    if (!TargetEdit)
        return;
    // Activating the layout first gives final widget sizes to LayoutForWidth.
    layout()->activate();
    LayoutForWidth();
    QueryCodeInfo();
    Ed_QueryFilter->setFocus();
    IsShowing = true;
}

void TCodePickerBase::FormClose()
{
    CloseQuery();
    Ed_QueryFilter->clear();
    IsShowing = false;
}

void TCodePickerBase::CloseQuery()
{
    // Clearing drops rows and columns; with m_open false, RowCount is 0 and field returns empty
    // text.
    m_model->clear();
    m_open = false;
}

bool TCodePickerBase::QueryCodeInfo()
{
    CloseQuery();
    QVariantList binds;
    const QString sql = ListStatement(&binds);
    QString error;
    if (!DbAccess::model(m_model, m_connection ? m_connection() : QSqlDatabase(), sql, binds, &error,
                         DbAccess::Quiet)) {
        // A blank error text is logged as a generic message so the log line is never empty.
        TFileOper::WriteLog(QueryErrorHead() + (error.trimmed().isEmpty() ? u"unknown database error"_s : error));
        return false;
    }
    const QSqlRecord rec = m_model->record();
    for (int c = 0; c < rec.count(); ++c) {
        const QString name = rec.fieldName(c).toUpper();
        // Names are compared upper-cased, so f_code matches too; every other column stays loaded
        // but hidden.
        DBGrid_Code->setColumnHidden(c, name != u"F_CODE" && name != u"F_NAME");
    }
    m_model->setHeaderData(rec.indexOf(u"F_CODE"_s), Qt::Horizontal, u"代码"_s);
    m_model->setHeaderData(rec.indexOf(u"F_NAME"_s), Qt::Horizontal, u"名称"_s);
    m_open = true;
    // Reapplies the current filter text to the new result, then sizes the columns that now exist.
    filterChanged(Ed_QueryFilter->text());
    LayoutForWidth();
    return true;
}

void TCodePickerBase::filterChanged(const QString &text)
{
    const QSqlRecord rec = m_model->record();
    QList<int> columns;
    for (const char *name : {"F_CODE", "F_NAME", "F_NAME_PY"}) {
        // F_NAME_PY is searched only when the query returns it.
        const int c = rec.indexOf(QLatin1StringView(name));
        if (c >= 0)
            columns << c;
    }
    static_cast<CodeFilterModel *>(m_filter)->setFilter(TStrOper::TrimStr(text), columns);
    // Selects the first visible row when none is current, so Enter or Down has a row to act on.
    if (m_filter->rowCount() > 0 && !DBGrid_Code->currentIndex().isValid())
        DBGrid_Code->setCurrentIndex(m_filter->index(0, rec.indexOf(u"F_NAME"_s)));
}

int TCodePickerBase::RowCount() const
{
    return m_open ? m_filter->rowCount() : 0;
}

QString TCodePickerBase::field(int row, const char *name) const
{
    if (!m_open || row < 0 || row >= m_filter->rowCount())
        return QString();
    // For example, if the filter leaves model rows 3 and 7, view row 1 maps to model row 7.
    const int source = m_filter->mapToSource(m_filter->index(row, 0)).row();
    return m_model->record(source).value(QLatin1StringView(name)).toString();
}

QString TCodePickerBase::CodeAt(int row) const
{
    return field(row, "F_CODE");
}

QString TCodePickerBase::NameAt(int row) const
{
    return field(row, "F_NAME");
}

bool TCodePickerBase::SelectCodeInfo()
{
    // A view row, checked against RowCount, which also counts view rows.
    const int row = DBGrid_Code->currentIndex().row();
    QString why;
    if (!TargetEdit)
        why = u"没有目标编辑框"_s;
    else if (row < 0 || row >= RowCount())
        why = u"没有选中的行"_s;
    if (!why.isEmpty()) {
        TFileOper::WriteLog(SelectErrorHead() + why);
        return false;
    }
    // The name is written into the edit, not the code.
    TargetEdit->setText(NameAt(row));
    return true;
}

void TCodePickerBase::pickCurrent()
{
    // Closes only after a successful pick; a failed one is logged and the picker stays open.
    if (RowCount() > 0 && SelectCodeInfo())
        close();
}

void TCodePickerBase::keyPressEvent(QKeyEvent *event)
{
    // Esc anywhere in the picker is its close button.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TCodePickerBase::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Ed_QueryFilter) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // These keys move focus into the grid and are consumed even when no row exists, so the
            // edit never handles them.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down) {
                if (m_open && RowCount() > 0) {
                    if (!DBGrid_Code->currentIndex().isValid())
                        DBGrid_Code->setCurrentIndex(m_filter->index(0, m_model->record().indexOf(u"F_NAME"_s)));
                    DBGrid_Code->setFocus();
                }
                return true;
            }
        }
    } else if (watched == DBGrid_Code && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Consumed so the grid does not also act on Enter.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            pickCurrent();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
