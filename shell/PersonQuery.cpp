/*
 * Builds the domestic and foreign person lists and the query dialog that shows them. Each
 * TPersonList runs one statement with Run, keeps the whole result, and makes its grid and export
 * texts through per-column functions. Page moves only change PageNo, and showPage then refills
 * that list's grid. The dialog's first showing loads today's uploads into both lists. 查 询 runs the
 * active tab's filter dialog and passes its condition and binds to runList. The status panels
 * always describe the active tab's list, and a process-wide detail opener can replace the detail
 * windows.
 */
#include "PersonQuery.h"

#include "ConfigDataModule.h"
#include "FPersonDetail.h"
#include "FPersonFilter.h"
#include "LPersonDetail.h"
#include "LPersonFilter.h"
#include "MainDataModule.h"
#include "ModalForm.h"
#include "QueryGrid.h"
#include "ZARNPublic.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// What each list reads of its view, in the order of its dataset.
const QStringList DomesticFields{u"F_PersonId"_s, u"F_Name"_s, u"F_Sex"_s, u"F_BirthDay"_s,
                                 u"F_Nation"_s, u"F_CardType"_s, u"F_CardNum"_s, u"F_IsUpload"_s,
                                 u"F_UploadTime"_s, u"F_CollectType"_s, u"F_ClientId"_s};
// The statement selects only these names, so every field a column reads must be listed here, such
// as F_ClientId for the gate text.
const QStringList ForeignFields{u"F_PersonId"_s, u"F_SurName"_s, u"F_EngName"_s, u"F_CardType"_s,
                                u"F_CardNum"_s, u"F_Nationality"_s, u"F_IsUpload"_s, u"F_UploadTime"_s};

// Ties of the registration time are broken by the id, so a page always holds the same rows.
const QString ListOrder = u" ORDER BY F_RegTime DESC, F_PersonId DESC"_s;

using Column = TPersonList::Column;

// The code comparisons in the columns below compare this TStrOper::TrimStr result, not the raw
// stored value.
QString trimmed(const TPersonList &l, int row, const QString &field)
{
    return TStrOper::TrimStr(l.field(row, field));
}

// The field name is captured by value, so the lambda does not depend on the caller's string. The
// text is the stored value, not trimmed.
Column fieldColumn(const QString &title, int width, const QString &field)
{
    return {title, width, [field](const TPersonList &l, int row) { return l.field(row, field); }};
}

// The code is trimmed before lookup, and codeName returns "" for an empty code without asking the
// configuration.
Column codeColumn(const QString &title, int width, const QString &field, const QString &codeType)
{
    return {title, width, [field, codeType](const TPersonList &l, int row) {
                return l.codeName(codeType, trimmed(l, row, field));
            }};
}

Column sexColumn(const QString &title, int width)
{
    return {title, width, [](const TPersonList &l, int row) {
                const QString sex = trimmed(l, row, u"F_Sex"_s);
                // Only "1" and "2" are mapped, so an empty or unknown value shows 未说明.
                return sex == u"1" ? u"男"_s : sex == u"2" ? u"女"_s : u"未说明"_s;
            }};
}

Column birthColumn(const QString &title, int width)
{
    return {title, width, [](const TPersonList &l, int row) {
                return TDateOper::FormatDateStamp(trimmed(l, row, u"F_BirthDay"_s), false);
            }};
}

Column collectColumn(const QString &title, int width)
{
    // For "2" the gate number comes from F_ClientId, so client "3" shows "3号闸机". Any other value
    // is shown as stored, untrimmed.
    return {title, width, [](const TPersonList &l, int row) -> QString {
                const QString type = l.field(row, u"F_CollectType"_s);
                const QString t = TStrOper::TrimStr(type);
                if (t == u"0")
                    return u"二代证读卡"_s;
                if (t == u"1")
                    return u"手工采集"_s;
                if (t == u"2")
                    return trimmed(l, row, u"F_ClientId"_s) + u"号闸机"_s;
                return type;
            }};
}

// Every upload flag other than "0" counts as uploaded here (the detail windows count only "1").
bool notUploaded(const TPersonList &l, int row)
{
    // Only a trimmed "0" counts as not uploaded, so an empty flag shows as uploaded.
    return trimmed(l, row, u"F_IsUpload"_s) == u"0";
}

Column uploadStateColumn(const QString &title, int width)
{
    return {title, width, [](const TPersonList &l, int row) {
                return notUploaded(l, row) ? u"未上传"_s : u"已上传"_s;
            }};
}

Column uploadTimeColumn(const QString &title, int width)
{
    return {title, width, [](const TPersonList &l, int row) {
                // A not-uploaded row shows the padded "--" and never formats whatever F_UploadTime
                // holds.
                return notUploaded(l, row) ? u"        --"_s
                                           : TDateOper::FormatDateStamp(trimmed(l, row, u"F_UploadTime"_s), true);
            }};
}

// The whole result as the export reads it: column 0 the person id (never exported), then
// the exported columns with their headers.
class ExportModel : public QAbstractTableModel
{
public:
    // Holds a reference to the list, so the model must not outlive it. ExportAll keeps it on the
    // stack for the length of the export call.
    explicit ExportModel(const TPersonList &list) : m_list(list) {}
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // The model is a flat table, so any valid parent has no rows.
        return parent.isValid() ? 0 : m_list.rows().rowCount();
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_list.exportColumns().size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return QVariant();
        // Model column n is exportColumns()[n], so column 0 is the person id. ExportAll leaves it
        // out by listing columns from 1.
        return m_list.exportColumns().at(index.column()).text(m_list, index.row());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
            || section >= m_list.exportColumns().size())
            return QVariant();
        return m_list.exportColumns().at(section).title;
    }

private:
    const TPersonList &m_list;
};

// A function-local static shared by every TFrm_PersonQuery. While it is empty, showDetail opens
// the real detail windows.
TFrm_PersonQuery::DetailOpener &detailOpener()
{
    static TFrm_PersonQuery::DetailOpener opener;
    return opener;
}

} // namespace

// ---- TPersonList -----------------------------------------------------------------------------

TPersonList::TPersonList(Kind kind) : m_kind(kind)
{
    // Width -1 makes makeGrid hide the column. The same id column ends m_grid, where idColumn()
    // expects it, and starts m_export.
    const Column id = fieldColumn(u"人员编号"_s, -1, u"F_PersonId"_s);
    if (kind == Domestic) {
        // Widths are pixel widths for makeGrid.
        m_grid = {fieldColumn(u"人员姓名"_s, 90, u"F_Name"_s),
                  sexColumn(u"性别"_s, 50),
                  birthColumn(u"出生日期"_s, 100),
                  codeColumn(u"证件类型"_s, 140, u"F_CardType"_s, u"004"_s),
                  fieldColumn(u"证件号码"_s, 170, u"F_CardNum"_s),
                  collectColumn(u"采集方式"_s, 110),
                  uploadStateColumn(u"是否上传"_s, 80),
                  uploadTimeColumn(u"上传时间"_s, 160),
                  id};
        // Widths here are 0 because ExportModel reads only title and text. This export adds the
        // nation (code type 002) and leaves out the collection type.
        m_export = {id,
                    fieldColumn(u"人员姓名"_s, 0, u"F_Name"_s),
                    sexColumn(u"性别"_s, 0),
                    birthColumn(u"出生日期"_s, 0),
                    codeColumn(u"民族"_s, 0, u"F_Nation"_s, u"002"_s),
                    codeColumn(u"证件类型"_s, 0, u"F_CardType"_s, u"004"_s),
                    fieldColumn(u"证件号码"_s, 0, u"F_CardNum"_s),
                    uploadStateColumn(u"是否上传"_s, 0),
                    uploadTimeColumn(u"上传时间"_s, 0)};
    } else {
        // Code type 005 names the card types and 003 the nationalities of foreign persons.
        m_grid = {fieldColumn(u"英 文 姓"_s, 120, u"F_SurName"_s),
                  fieldColumn(u"英 文 名"_s, 140, u"F_EngName"_s),
                  codeColumn(u"证件类型"_s, 120, u"F_CardType"_s, u"005"_s),
                  fieldColumn(u"证件号码"_s, 150, u"F_CardNum"_s),
                  codeColumn(u"国    籍"_s, 120, u"F_Nationality"_s, u"003"_s),
                  uploadStateColumn(u"是否上传"_s, 80),
                  uploadTimeColumn(u"上传时间"_s, 160),
                  id};
        // Leaves out nothing of the foreign grid except its order: the id comes first here and
        // last there.
        m_export = {id,
                    fieldColumn(u"英文姓"_s, 0, u"F_SurName"_s),
                    fieldColumn(u"英文名"_s, 0, u"F_EngName"_s),
                    codeColumn(u"证件类型"_s, 0, u"F_CardType"_s, u"005"_s),
                    fieldColumn(u"证件号码"_s, 0, u"F_CardNum"_s),
                    codeColumn(u"国籍"_s, 0, u"F_Nationality"_s, u"003"_s),
                    uploadStateColumn(u"是否上传"_s, 0),
                    uploadTimeColumn(u"上传时间"_s, 0)};
    }
}

QString TPersonList::kindText() const
{
    // Used in the status bar's last panel and in the export titles.
    return m_kind == Domestic ? u"国内人员信息"_s : u"国外人员信息"_s;
}

QString TPersonList::filterStatement(const TFilterCondition &condition) const
{
    const QString view = m_kind == Domestic ? u"V_LPerson"_s : u"V_FPerson"_s;
    const QStringList &fields = m_kind == Domestic ? DomesticFields : ForeignFields;
    // "WHERE 1=1 " lets the condition's clauses, each beginning with " AND ", be appended
    // unchanged. An empty condition selects every row. Run appends the ORDER BY, and the binds
    // travel separately.
    return u"SELECT "_s + fields.join(u", "_s) + u" FROM "_s + view + u" WHERE 1=1 "_s + condition.text;
}

QString TPersonList::todayStatement(const QString &day, QVariantList *binds) const
{
    TFilterCondition today;
    // A day D gives the bounds D+"000000" and D+"235959", which cover the whole day in the
    // 14-digit stored form.
    today.add(u"F_UploadTime"_s, u">="_s, QString(day + u"000000"_s));
    today.add(u"F_UploadTime"_s, u"<="_s, QString(day + u"235959"_s));
    *binds = today.binds;
    return filterStatement(today);
}

bool TPersonList::Run(const QString &statement, const QVariantList &binds, int pageSize)
{
    // An empty statement returns before Failed, the rows or the counts are touched.
    if (statement.isEmpty())
        return false;
    // Cleared on every run, so each code is looked up once per statement.
    m_codeNames.clear();
    TDM_Main *dm = TDM_Main::instance();
    QString error;
    // Without a data module, the comma expression sets the error text, empties the rows and yields
    // false, so the failure is logged like a database error.
    const bool ok = dm ? m_rows.open(dm->database(), statement + ListOrder, binds, &error)
                       : (error = u"数据模块未创建"_s, m_rows.clear(), false);
    // Set before the early return, so ShowPageInfo can report the failure while the grid still
    // shows the old rows.
    Failed = !ok;
    if (!ok) {
        TFileOper::WriteLog((m_kind == Domestic ? u"查询国内人员列表失败,TFrm_PersonQuery->LGuestInfo中错误:"_s
                                                : u"查询国外人员信息列表失败,TFrm_PersonQuery->FPersonInfo中错误:"_s)
                            + error);
        return false;
    }
    // Clamped to at least 1 so the page count below never divides by zero.
    PageSize = qMax(1, pageSize);
    RecordCount = m_rows.rowCount();
    // Rounds up: 51 records at 25 a page give (51+24)/25 = 3 pages. Zero records give 0 pages
    // while PageNo is 1.
    PageCount = (RecordCount + PageSize - 1) / PageSize;
    PageNo = 1;
    return true;
}

QString TPersonList::codeName(const QString &codeType, const QString &code) const
{
    if (code.isEmpty())
        return QString();
    // The \x1f separator keeps keys distinct: type "004" with code "1" and type "00" with code
    // "41" would both join to "0041" without it.
    const QString key = codeType + u'\x1f' + code;
    auto it = m_codeNames.constFind(key);
    if (it != m_codeNames.cend())
        return it.value();
    TDM_Config *cfg = TDM_Config::instance();
    // The result is cached even when it is empty or the configuration is missing, so a failed
    // lookup is not repeated until the next Run.
    const QString name = cfg ? cfg->Func_GetNameByCode(codeType, code) : QString();
    m_codeNames.insert(key, name);
    return name;
}

void TPersonList::ShowPage(QTableWidget *grid) const
{
    TSysOper::ClearGrid(grid);
    if (!isOpen() || RecordCount == 0)
        return;
    // Page 3 of 51 records at 25 a page gives first 50 and count min(25, 1) = 1.
    const int first = (PageNo - 1) * PageSize;
    const int count = qMin(PageSize, RecordCount - first);
    // Guards against PageNo or PageSize values that would point before the first row or past the
    // last.
    if (first < 0 || count <= 0)
        return;
    grid->setRowCount(count);
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < m_grid.size(); ++c)
            grid->setItem(r, c, new QTableWidgetItem(m_grid.at(c).text(*this, first + r)));
    }
}

bool TPersonList::First()
{
    // Returning false tells movePage to skip redrawing the grid.
    if (PageNo == 1)
        return false;
    PageNo = 1;
    return true;
}

bool TPersonList::Previous()
{
    if (PageNo <= 1)
        return false;
    --PageNo;
    return true;
}

bool TPersonList::Next()
{
    // With an empty result, PageNo 1 is at least PageCount 0, so Next refuses.
    if (PageNo >= PageCount)
        return false;
    ++PageNo;
    return true;
}

bool TPersonList::Last()
{
    // An empty result has no last page to go to.
    if (PageCount < 1 || PageNo == PageCount)
        return false;
    PageNo = PageCount;
    return true;
}

// ---- TFrm_PersonQuery ------------------------------------------------------------------------

void TFrm_PersonQuery::SetDetailOpener(DetailOpener opener)
{
    // Passing {} empties the shared opener, and the real windows are used again.
    detailOpener() = std::move(opener);
}

TFrm_PersonQuery::TFrm_PersonQuery(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
{
    setObjectName(u"Frm_PersonQuery"_s);
    setWindowTitle(u"人员信息查询"_s);
    resize(1000, 680);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Each button gets an object name so it can be found by name. The buttons are added to the bar
    // in call order.
    auto tool = [this, bar](const QString &name, const QString &caption) {
        auto *b = new QToolButton(bar);
        b->setObjectName(name);
        b->setText(caption);
        b->setMinimumWidth(64);
        bar->addWidget(b);
        return b;
    };
    Tbt_Query = tool(u"Tbt_Query"_s, u"查  询"_s);
    Tbt_Ok = tool(u"Tbt_Ok"_s, u"详 情"_s);
    Tbt_Export = tool(u"Tbt_Export"_s, u"导 出"_s);
    TBt_First = tool(u"TBt_First"_s, u"最前页"_s);
    Tbt_Previous = tool(u"Tbt_Previous"_s, u"上一页"_s);
    Tbt_Next = tool(u"Tbt_Next"_s, u"下一页"_s);
    Tbt_Last = tool(u"Tbt_Last"_s, u"最后页"_s);
    Tbt_Close = tool(u"Tbt_Close"_s, u" 退 出 "_s);
    Pm_Excel = new QMenu(this);
    QAction *page = Pm_Excel->addAction(u"导出当前页"_s);
    QAction *all = Pm_Excel->addAction(u"导出全部信息"_s);
    Tbt_Export->setMenu(Pm_Excel);
    // InstantPopup makes a click on 导 出 open the menu straight away instead of acting as a button.
    Tbt_Export->setPopupMode(QToolButton::InstantPopup);
    layout->addWidget(bar);

    Page_Query = new QTabWidget(this);
    Tab_LPerson = new QWidget(Page_Query);
    Tab_FPerson = new QWidget(Page_Query);
    Page_Query->addTab(Tab_LPerson, u"国内人员查询"_s);
    Page_Query->addTab(Tab_FPerson, u"国外人员查询"_s);
    SG_LPerson = makeGrid(m_l, Tab_LPerson);
    SG_FPerson = makeGrid(m_f, Tab_FPerson);
    layout->addWidget(Page_Query, 1);

    StatusBar_Info = new QStatusBar(this);
    StatusBar_Info->setSizeGripEnabled(false);
    // Panels 0, 2 and 4 are fixed labels. 1, 3 and 5 hold the values ShowPageInfo writes, and 6,
    // made wider, holds the list's kind.
    for (int i = 0; i < 7; ++i) {
        auto *panel = new QLabel(StatusBar_Info);
        panel->setMinimumWidth(i == 6 ? 120 : 80);
        StatusBar_Info->addWidget(panel);
        m_panels.append(panel);
    }
    m_panels.at(0)->setText(u"总记录数"_s);
    m_panels.at(2)->setText(u"总页数"_s);
    m_panels.at(4)->setText(u"当前页"_s);
    layout->addWidget(StatusBar_Info);

    TDM_Config *cfg = TDM_Config::instance();
    // With foreign entry off, the tab bar is hidden and the domestic list takes 26 rows a page.
    // The foreign list is still created and loaded on the first showing.
    if (cfg && cfg->ForeignEntry == u"N") {
        // Foreign persons off: only the domestic list, one row more on a page.
        Page_Query->tabBar()->hide();
        Page_Query->setCurrentWidget(Tab_LPerson);
        PageSize = 26;
    } else {
        PageSize = 25;
    }
    LFilter = new TFrm_LPersonFilter(this);
    FFilter = new TFrm_FPersonFilter(this);
    // Without a configuration, or without a leading 'Y' in ExportPrintFlags, the export button
    // stays hidden.
    Tbt_Export->setVisible(cfg && cfg->ExportPrintFlags.startsWith(u'Y'));

    connect(Tbt_Query, &QToolButton::clicked, this, [this] { Tbt_QueryClick(); });
    connect(Tbt_Ok, &QToolButton::clicked, this, [this] { Tbt_OkClick(); });
    connect(TBt_First, &QToolButton::clicked, this, [this] { TBt_FirstClick(); });
    connect(Tbt_Previous, &QToolButton::clicked, this, [this] { Tbt_PreviousClick(); });
    connect(Tbt_Next, &QToolButton::clicked, this, [this] { Tbt_NextClick(); });
    connect(Tbt_Last, &QToolButton::clicked, this, [this] { Tbt_LastClick(); });
    // Goes through reject, so 退 出 closes the dialog the same way Esc does.
    connect(Tbt_Close, &QToolButton::clicked, this, &QDialog::reject);
    connect(page, &QAction::triggered, this, [this] { ExportCurrentPage(); });
    connect(all, &QAction::triggered, this, [this] { ExportAll(); });
    // Switching tabs rewrites the panels for the newly active list. Grids are not refilled, since
    // each keeps its own rows.
    connect(Page_Query, &QTabWidget::currentChanged, this, [this] { ShowPageInfo(); });
    // The clicked cell is ignored, and showDetail uses the grid's current row.
    connect(SG_LPerson, &QTableWidget::cellDoubleClicked, this, [this] { ShowLPersonDetail(); });
    connect(SG_FPerson, &QTableWidget::cellDoubleClicked, this, [this] { ShowFPersonDetail(); });
}

TFrm_PersonQuery::~TFrm_PersonQuery() = default;

QTableWidget *TFrm_PersonQuery::makeGrid(const TPersonList &list, QWidget *tab)
{
    auto *grid = new QTableWidget(tab);
    grid->setObjectName(list.kind() == TPersonList::Domestic ? u"SG_LPerson"_s : u"SG_FPerson"_s);
    auto *box = new QVBoxLayout(tab);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(grid);
    const QList<TPersonList::Column> &columns = list.gridColumns();
    grid->setColumnCount(int(columns.size()));
    QStringList titles;
    for (const TPersonList::Column &c : columns)
        titles << c.title;
    grid->setHorizontalHeaderLabels(titles);
    for (int c = 0; c < columns.size(); ++c) {
        // A negative width hides the column, which keeps the person id out of sight but readable.
        if (columns.at(c).width < 0)
            grid->setColumnHidden(c, true);
        else
            grid->setColumnWidth(c, columns.at(c).width);
    }
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The grid starts in the same cleared state ShowPage leaves before filling.
    TSysOper::ClearGrid(grid);
    return grid;
}

void TFrm_PersonQuery::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Today's lists load only on the first showing. Later showings keep the lists and the page the
    // user left.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    const QString today = QDate::currentDate().toString(u"yyyyMMdd"_s);
    QVariantList binds;
    QString sql = m_f.todayStatement(today, &binds);
    // The foreign list runs first, and the tab is then set to domestic.
    FPersonInfo(sql, binds);
    sql = m_l.todayStatement(today, &binds);
    LGuestInfo(sql, binds);
    Page_Query->setCurrentWidget(Tab_LPerson);
    // Called explicitly because setCurrentWidget emits currentChanged only when the tab actually
    // changes.
    ShowPageInfo();
}

bool TFrm_PersonQuery::isForeignActive() const
{
    return Page_Query->currentWidget() == Tab_FPerson;
}

QTableWidget *TFrm_PersonQuery::activeGrid() const
{
    return isForeignActive() ? SG_FPerson : SG_LPerson;
}

QString TFrm_PersonQuery::panelText(int i) const
{
    // An out-of-range index gives "" instead of failing.
    return i >= 0 && i < m_panels.size() ? m_panels.at(i)->text() : QString();
}

bool TFrm_PersonQuery::runList(TPersonList &list, const QString &statement, const QVariantList &binds)
{
    // An empty statement leaves the grid and the status unchanged.
    if (statement.isEmpty())
        return false;
    if (!list.Run(statement, binds, PageSize)) {
        ShowPageInfo();   // the grid keeps what it shows; the status says the query failed
        return false;
    }
    showPage(list);
    return true;
}

bool TFrm_PersonQuery::LGuestInfo(const QString &statement, const QVariantList &binds)
{
    return runList(m_l, statement, binds);
}

bool TFrm_PersonQuery::FPersonInfo(const QString &statement, const QVariantList &binds)
{
    return runList(m_f, statement, binds);
}

void TFrm_PersonQuery::showPage(TPersonList &list)
{
    // The grid is chosen by the list's kind, not the active tab, so loading the hidden tab's list
    // fills its own grid.
    list.ShowPage(list.kind() == TPersonList::Domestic ? SG_LPerson : SG_FPerson);
    ShowPageInfo();
}

void TFrm_PersonQuery::ShowLPersonPage()
{
    showPage(m_l);
}

void TFrm_PersonQuery::ShowFPersonPage()
{
    showPage(m_f);
}

void TFrm_PersonQuery::ShowPageInfo()
{
    // Describes the active tab's list, which may not be the list just run.
    const TPersonList &list = activeList();
    if (list.Failed) {
        // The rows still in the grid are an earlier statement's: no count or page is this one's.
        m_panels.at(1)->setText(QueryFailedText);
        m_panels.at(3)->clear();
        m_panels.at(5)->clear();
    } else {
        m_panels.at(1)->setText(u"共"_s + QString::number(list.RecordCount) + u"条记录"_s);
        m_panels.at(3)->setText(u"共"_s + QString::number(list.PageCount) + u"页"_s);
        m_panels.at(5)->setText(u"第"_s + QString::number(list.PageNo) + u"页"_s);
    }
    m_panels.at(6)->setText(list.kindText());
}

void TFrm_PersonQuery::movePage(bool (TPersonList::*move)())
{
    TPersonList &list = activeList();
    // The member-function pointer applies one of the four page moves. The grid is refilled only
    // when the move changed PageNo.
    if ((list.*move)())
        showPage(list);
}

void TFrm_PersonQuery::TBt_FirstClick()
{
    movePage(&TPersonList::First);
}

void TFrm_PersonQuery::Tbt_PreviousClick()
{
    movePage(&TPersonList::Previous);
}

void TFrm_PersonQuery::Tbt_NextClick()
{
    movePage(&TPersonList::Next);
}

void TFrm_PersonQuery::Tbt_LastClick()
{
    movePage(&TPersonList::Last);
}

void TFrm_PersonQuery::Tbt_QueryClick()
{
    TPersonList &list = activeList();
    // The filter dialog matches the active tab, and each dialog keeps its entries from one query
    // to the next.
    TPersonFilterBase *filter = isForeignActive() ? static_cast<TPersonFilterBase *>(FFilter)
                                                  : static_cast<TPersonFilterBase *>(LFilter);
    ModalForm::Exec(filter, this);
    // Confirmed is cleared when the dialog is shown, so closing it without 查 询 runs nothing.
    if (!filter->Confirmed)
        return;
    // The condition is kept in the list, and its binds are passed with it to runList.
    list.Filter = filter->GetFilterStr();
    runList(list, list.filterStatement(list.Filter), list.Filter.binds);
}

void TFrm_PersonQuery::showDetail(TPersonList &list, QTableWidget *grid)
{
    const int row = grid->currentRow();
    // The id comes from the hidden last column. The empty row of a cleared grid has no item, so
    // nothing opens.
    const QTableWidgetItem *item = row >= 0 ? grid->item(row, list.idColumn()) : nullptr;
    const QString personId = item ? TStrOper::TrimStr(item->text()) : QString();
    if (personId.isEmpty())
        return;
    // A set opener takes precedence over the real detail windows.
    if (const DetailOpener &open = detailOpener())
        open(this, list.kind(), personId);
    else if (list.kind() == TPersonList::Domestic)
        TFrm_LPersonDetail::ShowPersonDetail(this, personId);
    else
        TFrm_FPersonDetail::ShowPersonDetail(this, personId);
}

void TFrm_PersonQuery::ShowLPersonDetail()
{
    showDetail(m_l, SG_LPerson);
}

void TFrm_PersonQuery::ShowFPersonDetail()
{
    showDetail(m_f, SG_FPerson);
}

void TFrm_PersonQuery::Tbt_OkClick()
{
    if (isForeignActive())
        ShowFPersonDetail();
    else
        ShowLPersonDetail();
}

QString TFrm_PersonQuery::ExportCurrentPage()
{
    const TPersonList &list = activeList();
    // Exports the active grid as shown, titled with the kind and page, such as 国内人员信息 plus 第2页.
    return TSysOper::ExportGridToExcel(activeGrid(),
                                       list.kindText() + u"第"_s + QString::number(list.PageNo) + u"页"_s);
}

QString TFrm_PersonQuery::ExportAll()
{
    const TPersonList &list = activeList();
    // Reads the whole result through the model rather than the grid, so every row of every page is
    // exported.
    ExportModel model(list);
    QList<int> exported;
    // Starts at 1, so the person id in column 0 is not exported.
    for (int c = 1; c < list.exportColumns().size(); ++c)
        exported << c;
    return TSysOper::ExportQueryToExcel(&model, exported, list.kindText());
}
