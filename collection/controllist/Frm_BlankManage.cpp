/*
 * The management dialog of the local control list: a tool bar, a details panel and a grid of
 * entries, all built in code. Each load of the grid goes through GetBlankList with ListSQL and
 * ListBinds, which the query window can change and every later load then reuses. A change of grid
 * row refills the details through ShowBlankInfo, but only in Browse. EditState (Browse, Adding,
 * Editing) is applied to the widgets by SetEditState, and Save runs CheckBlankInfo, then
 * AddBlankInfo or ModifyBlankInfo on the TBlankOper, then SavePersonTypes, and goes back to Browse
 * and reloads. The region edits are read-only and are filled through the region picker, which the
 * event filter opens.
 */
#include "Frm_BlankManage.h"

#include "BlankOper.h"
#include "ConfigDataModule.h"
#include "DialogFolder.h"
#include "Frm_ImportData.h"
#include "Frm_QueryBlank.h"
#include "Frm_RegionFilter.h"
#include "IDCardCheck.h"
#include "MainDataModule.h"
#include "ModalForm.h"
#include "OrvoStyle.h"
#include "QueryGrid.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// One hook per process, shared by every instance of the form, held in a function-local static.
// While it is empty, Tbt_ImportExcelClick shows the file dialog.
TFrm_BlankManage::OpenFileHook &openFileHook()
{
    static TFrm_BlankManage::OpenFileHook hook;
    return hook;
}
// When set, runs the import dialog in place of ModalForm::Exec. It is empty until SetImportRunner
// is called.
TFrm_BlankManage::ImportRunner &importRunner()
{
    static TFrm_BlankManage::ImportRunner runner;
    return runner;
}
// When set, runs the query window in place of ModalForm::Exec. Tbt_QueryClick still reads
// Confirmed afterwards, so the runner must leave that field set.
TFrm_BlankManage::QueryRunner &queryRunner()
{
    static TFrm_BlankManage::QueryRunner runner;
    return runner;
}

// what() gives bytes, which are read here as text of the system code page.
QString exceptionText(const std::exception &e)
{
    return QString::fromLocal8Bit(e.what());
}

// A memo holds at most `limit` characters.
void limitLength(QPlainTextEdit *memo, int limit)
{
    // Each change over the limit is cut back to the first `limit` characters. For example, a paste
    // that makes 1005 characters with a limit of 1000 keeps 1000. setPlainText fires textChanged
    // again, but the text is then within the limit, so it stops after one round. The cursor goes
    // to the end because setPlainText moves it to the start.
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, limit] {
        const QString text = memo->toPlainText();
        if (text.size() > limit) {
            memo->setPlainText(text.left(limit));
            memo->moveCursor(QTextCursor::End);
        }
    });
}

} // namespace

void TFrm_BlankManage::SetOpenFileHook(OpenFileHook hook)
{
    openFileHook() = std::move(hook);
}

void TFrm_BlankManage::SetImportRunner(ImportRunner runner)
{
    importRunner() = std::move(runner);
}

void TFrm_BlankManage::SetQueryRunner(QueryRunner runner)
{
    queryRunner() = std::move(runner);
}

// Display text of the stored sex code for the grid's calculated column. Any code but "1" or "2",
// including "9" and "", shows as 未说明.
QString TFrm_BlankManage::SexText(const QString &sex)
{
    if (sex == u"1")
        return u"男"_s;
    if (sex == u"2")
        return u"女"_s;
    return u"未说明"_s;
}

// Builds every widget, creates the store (which reads the category file), then shows or hides
// Import from the configuration. A missing category file gives an error box, but the form still
// opens with an empty category list.
TFrm_BlankManage::TFrm_BlankManage(QWidget *parent, TDM_Main *main, TDM_Config *config)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), TDataModuleRefs(main, config)
{
    setObjectName(u"TFrm_BlankManage"_s);
    setWindowTitle(u"重点人员管理"_s);
    setFixedSize(984, 690);
    QFont f(u"宋体"_s);
    f.setPixelSize(16);
    setFont(f);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 0);

    // Tool bar.
    auto *bar = new QToolBar(this);
    // Returns the QAction that addWidget made for the button. Only the Import one is kept, because
    // visibility on a tool bar goes through that action.
    auto tool = [&](QToolButton *&b, const QString &name, const QString &caption) {
        b = new QToolButton(bar);
        b->setObjectName(name);
        b->setText(caption);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return bar->addWidget(b);
    };
    tool(Tbt_Query, u"Tbt_Query"_s, u"查 询"_s);
    Act_ImportExcel = tool(Tbt_ImportExcel, u"Tbt_ImportExcel"_s, u"导 入"_s);
    tool(Tbt_Add, u"Tbt_Add"_s, u" 新 增 "_s);
    tool(Tbt_Edit, u"Tbt_Edit"_s, u" 编 辑 "_s);
    tool(Tbt_Delete, u"Tbt_Delete"_s, u" 删 除 "_s);
    bar->addSeparator();
    tool(Tbt_Save, u"Tbt_Save"_s, u" 保 存 "_s);
    tool(Tbt_Cancel, u"Tbt_Cancel"_s, u" 撤 消 "_s);
    bar->addSeparator();
    tool(Tbt_Close, u"Tbt_Close"_s, u" 退 出 "_s);
    root->addWidget(bar);

    // Details.
    auto *details = new QGroupBox(u"人员详情"_s, this);
    auto *grid = new QGridLayout(details);
    // Labels of required fields are shown in red. OptOut is called on them before their own style
    // sheet is set.
    auto label = [&](const QString &text, bool required) {
        auto *l = new QLabel(text, details);
        if (required) {
            OrvoStyle::OptOut(l);
            l->setStyleSheet(u"color: red;"_s);
        }
        return l;
    };
    // A maxLength of 0 leaves Qt's default length. Only the two read-only region edits get 0,
    // since the picker fills them.
    auto edit = [&](QLineEdit *&e, const QString &name, int maxLength) {
        e = new QLineEdit(details);
        e->setObjectName(name);
        if (maxLength > 0)
            e->setMaxLength(maxLength);
        return e;
    };
    Cb_PersonType = new QComboBox(details);
    Cb_PersonType->setObjectName(u"Cb_PersonType"_s);
    Cb_PersonType->setEditable(true);
    Cb_PersonType->setInsertPolicy(QComboBox::NoInsert);
    // Typed categories are limited to 50 characters. With NoInsert, Enter does not add them to the
    // list; SavePersonTypes adds them after a successful save.
    Cb_PersonType->lineEdit()->setMaxLength(50);
    Rbt_Nan = new QRadioButton(u"男"_s, details);
    Rbt_Nan->setObjectName(u"Rbt_Nan"_s);
    Rbt_Nv = new QRadioButton(u"女"_s, details);
    Rbt_Nv->setObjectName(u"Rbt_Nv"_s);
    OrvoStyle::OptOut(Rbt_Nan);
    OrvoStyle::OptOut(Rbt_Nv);
    // Both buttons may be unchecked (an entry of unknown sex).
    Rbt_Nan->setAutoExclusive(false);
    Rbt_Nv->setAutoExclusive(false);
    // These two handlers keep the buttons exclusive by hand, so checking one unchecks the other
    // while both may still stay unchecked.
    connect(Rbt_Nan, &QRadioButton::toggled, this, [this](bool on) { if (on) Rbt_Nv->setChecked(false); });
    connect(Rbt_Nv, &QRadioButton::toggled, this, [this](bool on) { if (on) Rbt_Nan->setChecked(false); });
    auto *sex = new QHBoxLayout;
    sex->addWidget(Rbt_Nan);
    sex->addWidget(Rbt_Nv);
    sex->addStretch();

    grid->addWidget(label(u"人员类别"_s, true), 0, 0);
    grid->addWidget(Cb_PersonType, 0, 1);
    grid->addWidget(label(u"姓名"_s, true), 0, 2);
    grid->addWidget(edit(Ed_Name, u"Ed_Name"_s, 30), 0, 3);
    grid->addWidget(label(u"身份证号"_s, true), 1, 0);
    grid->addWidget(edit(Ed_IDCard, u"Ed_IDCard"_s, 18), 1, 1);
    grid->addWidget(label(u"性别"_s, true), 1, 2);
    grid->addLayout(sex, 1, 3);
    grid->addWidget(label(u"户籍地区"_s, false), 2, 0);
    grid->addWidget(edit(Ed_Region, u"Ed_Region"_s, 0), 2, 1);
    grid->addWidget(label(u"户籍地址"_s, false), 2, 2);
    grid->addWidget(edit(Ed_RegionAddress, u"Ed_RegionAddress"_s, 200), 2, 3);
    grid->addWidget(label(u"现住地区"_s, false), 3, 0);
    grid->addWidget(edit(Ed_NowRegion, u"Ed_NowRegion"_s, 0), 3, 1);
    grid->addWidget(label(u"现住地址"_s, false), 3, 2);
    grid->addWidget(edit(Ed_NowAddress, u"Ed_NowAddress"_s, 200), 3, 3);
    Me_AQJJ = new QPlainTextEdit(details);
    Me_AQJJ->setObjectName(u"Me_AQJJ"_s);
    Me_Note = new QPlainTextEdit(details);
    Me_Note->setObjectName(u"Me_Note"_s);
    for (QPlainTextEdit *m : {Me_AQJJ, Me_Note}) {
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m->setFixedHeight(60);
        m->setTabChangesFocus(true);
        limitLength(m, 1000);
    }
    grid->addWidget(label(u"案件情况"_s, false), 4, 0);
    grid->addWidget(Me_AQJJ, 4, 1, 1, 3);
    grid->addWidget(label(u"备注信息"_s, false), 5, 0);
    grid->addWidget(Me_Note, 5, 1, 1, 3);
    // Tab and Enter go through the details as they are laid out, row by row.
    const QList<QWidget *> order = {Cb_PersonType, Ed_Name, Ed_IDCard, Rbt_Nan, Rbt_Nv, Ed_Region,
                                    Ed_RegionAddress, Ed_NowRegion, Ed_NowAddress, Me_AQJJ, Me_Note};
    // Chains each widget to the one after it, so the Tab order follows the list above.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    for (QLineEdit *e : {Ed_Region, Ed_NowRegion}) {
        e->setReadOnly(true);
        e->setProperty("tag", 1);
    }
    root->addWidget(details);

    // List.
    auto *list = new QGroupBox(u"人员列表"_s, this);
    auto *listLayout = new QVBoxLayout(list);
    DBGrid_List = new QTableView(list);
    DBGrid_List->setObjectName(u"DBGrid_List"_s);
    listLayout->addWidget(DBGrid_List);
    root->addWidget(list, 1);
    auto *status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    StatusPanel = new QLabel(status);
    status->addWidget(StatusPanel, 1);
    root->addWidget(status);

    // Columns are plain fields or values computed from each record: sex as text and the add time
    // formatted as a date stamp.
    m_grid = new TQueryGrid(DBGrid_List);
    auto *cols = m_grid->columns();
    cols->addField(u"人员类别"_s, u"F_RYLB"_s, 120);
    cols->addField(u"姓名"_s, u"F_Name"_s, 139);
    cols->addField(u"身份证号"_s, u"F_CardNum"_s, 188);
    cols->addCalculated(u"性别"_s, 60, [](const QSqlRecord &r) { return SexText(r.value(u"F_Sex"_s).toString()); });
    cols->addField(u"户籍地址"_s, u"F_RegionAddress"_s, 257);
    cols->addCalculated(u"添加时间"_s, 174, [](const QSqlRecord &r) {
        return TDateOper::FormatDateStamp(r.value(u"F_AddTime"_s).toString(), true);
    });
    m_grid->applyColumnWidths();
    // Refills the details only in Browse and not while GetBlankList reopens the grid (m_showing).
    // A reload or an edit in progress therefore never overwrites the fields.
    connect(DBGrid_List->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (EditState == Browse && !m_showing)
            ShowBlankInfo();
    });

    // FormCreate.
    m_oper = std::make_unique<TBlankOper>(m_main);
    // Starts unfiltered, with ListBinds empty. Every later reload reuses ListSQL, so a filter from
    // the query window stays until the next query.
    ListSQL = TBlankOper::ListStatement();
    m_picker = new TFrm_RegionFilter(this);
    m_query = new TFrm_QueryBlank(this);
    loadPersonTypes();
    if (!m_oper->Loaded())
        TVeskPublic::ShowError(m_oper->LoadError());
    const TDM_Config *c = cfg();
    // The tool bar shows and hides its widgets through their actions: hiding the button
    // itself would last only until the bar lays itself out.
    Act_ImportExcel->setVisible(c && c->BlankFlags.size() >= 2 && c->BlankFlags.at(1) == u'Y');

    connect(Tbt_Query, &QToolButton::clicked, this, &TFrm_BlankManage::Tbt_QueryClick);
    connect(Tbt_ImportExcel, &QToolButton::clicked, this, &TFrm_BlankManage::Tbt_ImportExcelClick);
    connect(Tbt_Add, &QToolButton::clicked, this, &TFrm_BlankManage::Tbt_AddClick);
    connect(Tbt_Edit, &QToolButton::clicked, this, &TFrm_BlankManage::Tbt_EditClick);
    connect(Tbt_Delete, &QToolButton::clicked, this, &TFrm_BlankManage::Tbt_DeleteClick);
    connect(Tbt_Save, &QToolButton::clicked, this, &TFrm_BlankManage::Tbt_SaveClick);
    connect(Tbt_Cancel, &QToolButton::clicked, this, &TFrm_BlankManage::Tbt_CancelClick);
    connect(Tbt_Close, &QToolButton::clicked, this, &QDialog::reject);

    // The box hears the keyboard (its edit only from the box, past any filter), the edit
    // what is sent to it.
    for (QWidget *w : {static_cast<QWidget *>(Cb_PersonType), static_cast<QWidget *>(Cb_PersonType->lineEdit()),
                       static_cast<QWidget *>(Ed_Name),
                       static_cast<QWidget *>(Ed_IDCard), static_cast<QWidget *>(Rbt_Nan),
                       static_cast<QWidget *>(Rbt_Nv), static_cast<QWidget *>(Ed_Region),
                       static_cast<QWidget *>(Ed_RegionAddress), static_cast<QWidget *>(Ed_NowRegion),
                       static_cast<QWidget *>(Ed_NowAddress), static_cast<QWidget *>(Me_AQJJ),
                       static_cast<QWidget *>(Me_Note)})
        w->installEventFilter(this);
    // Writable fields show aqua while the operator is in them.
    for (QWidget *w : {static_cast<QWidget *>(Cb_PersonType), static_cast<QWidget *>(Ed_Name),
                       static_cast<QWidget *>(Ed_IDCard), static_cast<QWidget *>(Ed_RegionAddress),
                       static_cast<QWidget *>(Ed_NowAddress), static_cast<QWidget *>(Me_AQJJ),
                       static_cast<QWidget *>(Me_Note)})
        OrvoStyle::ColourOnFocus(w);
}

TFrm_BlankManage::~TFrm_BlankManage() = default;

// Re-reads the category file, which the import or SavePersonTypes may have written. A read failure
// leaves the list empty. The typed text is put back because clear() would wipe the edit.
void TFrm_BlankManage::loadPersonTypes()
{
    QStringList types;
    TBlankOper::ReadListFile(TBlankOper::PersonTypePath(), types);
    const QString typed = Cb_PersonType->currentText();
    Cb_PersonType->clear();
    Cb_PersonType->addItems(types);
    Cb_PersonType->setEditText(typed);
}

// ---- list --------------------------------------------------------------------------------

void TFrm_BlankManage::showEvent(QShowEvent *event)
{
    // A show that the window system starts, such as a restore, keeps the current state. Only a
    // show started by the program resets the form to Browse and reloads the grid.
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    EditState = Browse;
    GetBlankList(ListSQL, ListBinds);
    SetEditState();
    ShowBlankInfo();
}

// m_showing keeps the row-change handler from filling the details while the grid reopens. With no
// data module, the error stays empty and the log says there is no connection.
void TFrm_BlankManage::GetBlankList(const QString &sql, const QVariantMap &binds)
{
    m_showing = true;
    QString error;
    const bool ok = dm() && m_grid->open(sql, binds, dm()->database(), &error);
    m_showing = false;
    if (!ok) {
        TFileOper::WriteLog(u"获取临控人员信息失败,BlankManage->GetBlankList中错误:"_s
                            + (error.isEmpty() ? u"没有数据库连接"_s : error));
        // The grid is empty now: a count kept from before would tell of rows not there.
        StatusPanel->setText(QueryFailedText);
        return;
    }
    StatusPanel->setText(u"共查询到本地临控人员【"_s + QString::number(m_grid->rowCount()) + u"】条"_s);
}

int TFrm_BlankManage::RowCount() const
{
    return m_grid->rowCount();
}

int TFrm_BlankManage::CurrentRow() const
{
    return m_grid->currentRow();
}

void TFrm_BlankManage::SetCurrentRow(int row)
{
    m_grid->setCurrentRow(row);
}

QString TFrm_BlankManage::CurrentField(const QString &name) const
{
    return m_grid->currentValue(name);
}

// The remembered region names are cleared first, so an empty grid or a failed lookup leaves them
// empty. regionCodeFor compares against them to decide whether to keep a stored code.
void TFrm_BlankManage::ShowBlankInfo()
{
    m_shownRegion.clear();
    m_shownNowRegion.clear();
    if (RowCount() == 0 || CurrentRow() < 0) {
        Cb_PersonType->setEditText(QString());
        for (QLineEdit *e : {Ed_Name, Ed_IDCard, Ed_Region, Ed_RegionAddress, Ed_NowRegion, Ed_NowAddress})
            e->clear();
        Me_AQJJ->clear();
        Me_Note->clear();
        Rbt_Nan->setChecked(false);
        Rbt_Nv->setChecked(false);
        return;
    }
    Cb_PersonType->setEditText(CurrentField(u"F_RYLB"_s));
    Ed_Name->setText(CurrentField(u"F_Name"_s));
    Ed_IDCard->setText(CurrentField(u"F_CardNum"_s));
    const QString sex = CurrentField(u"F_Sex"_s);
    Rbt_Nan->setChecked(sex == u"1");
    Rbt_Nv->setChecked(sex == u"2");
    if (sex != u"1" && sex != u"2") {
        Rbt_Nan->setChecked(false);
        Rbt_Nv->setChecked(false);
    }
    TDM_Config *c = cfg();
    // Stored codes are shown as names from the configuration. F_NowRegion is looked up only when
    // it is not empty; F_Region is always looked up.
    m_shownRegion = c ? c->Func_GetRegionNameById(CurrentField(u"F_Region"_s)) : QString();
    Ed_Region->setText(m_shownRegion);
    Ed_RegionAddress->setText(CurrentField(u"F_RegionAddress"_s));
    const QString now = CurrentField(u"F_NowRegion"_s);
    m_shownNowRegion = (c && !now.isEmpty()) ? c->Func_GetRegionNameById(now) : QString();
    Ed_NowRegion->setText(m_shownNowRegion);
    Ed_NowAddress->setText(CurrentField(u"F_NowAddress"_s));
    Me_AQJJ->setPlainText(CurrentField(u"F_AQJJ"_s));
    Me_Note->setPlainText(CurrentField(u"F_Note"_s));
}

// Outside Browse the grid is disabled, so the current row, whose F_ID ModifyBlankInfo uses, cannot
// move during an edit. Adding clears every field, while Editing keeps the shown values. Returning
// to Browse also closes the picker.
void TFrm_BlankManage::SetEditState()
{
    const bool browse = EditState == Browse;
    const bool adding = EditState == Adding;
    for (QLineEdit *e : {Ed_Name, Ed_IDCard, Ed_RegionAddress, Ed_NowAddress}) {
        e->setReadOnly(browse);
        OrvoStyle::SetEditColour(e, browse ? OrvoStyle::ReadOnlyColour() : QColor());
        if (adding)
            e->clear();
    }
    for (QToolButton *b : {Tbt_ImportExcel, Tbt_Add, Tbt_Edit, Tbt_Delete})
        b->setEnabled(browse);
    Tbt_Save->setEnabled(!browse);
    Tbt_Cancel->setEnabled(!browse);
    Cb_PersonType->setEnabled(!browse);
    if (adding) {
        Cb_PersonType->setEditText(QString());
        Ed_Region->clear();
        Ed_NowRegion->clear();
        m_shownRegion.clear();
        m_shownNowRegion.clear();
    }
    for (QPlainTextEdit *m : {Me_AQJJ, Me_Note}) {
        m->setReadOnly(browse);
        if (adding)
            m->clear();
    }
    Rbt_Nan->setEnabled(!browse);
    Rbt_Nv->setEnabled(!browse);
    if (adding) {
        Rbt_Nan->setChecked(false);
        Rbt_Nv->setChecked(false);
    }
    DBGrid_List->setEnabled(browse);
    if (browse) {
        DBGrid_List->setFocus();
        closePicker();
    }
}

// ---- buttons -----------------------------------------------------------------------------

void TFrm_BlankManage::Tbt_QueryClick()
{
    // The query window sets Confirmed. A cancelled query leaves the current list and filter as
    // they were.
    if (queryRunner())
        queryRunner()(*m_query);
    else
        ModalForm::Exec(m_query, this);
    if (!m_query->Confirmed)
        return;
    QVariantMap binds;
    // GetFilterStr fills the bound values for its conditions. The statement and its values are
    // both kept, so every later reload uses the same filter.
    ListSQL = TBlankOper::ListStatement(m_query->GetFilterStr(&binds));
    ListBinds = binds;
    GetBlankList(ListSQL, ListBinds);
    if (EditState == Browse)
        ShowBlankInfo();
}

void TFrm_BlankManage::Tbt_AddClick()
{
    EditState = Adding;
    SetEditState();
    Cb_PersonType->setFocus();
}

void TFrm_BlankManage::Tbt_EditClick()
{
    EditState = Editing;
    SetEditState();
    Cb_PersonType->setFocus();
}

void TFrm_BlankManage::Tbt_DeleteClick()
{
    // Works only in Browse with a current row. The list reloads only after a successful delete;
    // the details are refilled in either case.
    if (EditState != Browse || RowCount() == 0 || CurrentRow() < 0)
        return;
    if (!TVeskPublic::AskYesNo(u"确认删除该人员信息？"_s, false))
        return;
    if (m_oper->Func_DeleteBlankInfo(CurrentField(u"F_ID"_s)))
        GetBlankList(ListSQL, ListBinds);
    ShowBlankInfo();
}

void TFrm_BlankManage::Tbt_CancelClick()
{
    if (EditState == Browse)
        return;
    EditState = Browse;
    SetEditState();
    ShowBlankInfo();
}

// Checks in this order and stops at the first failure, which shows a warning and focuses the
// field: category, name, card number, its length, duplicates, then sex. The number is trimmed and
// upper-cased as buildInfo does, so the duplicate look-up sees the form that will be stored. For
// example, 17 digits followed by "x" become 18 characters ending in "X". Any exception gives false
// with no message.
bool TFrm_BlankManage::CheckBlankInfo()
{
    try {
        const QString number = TStrOper::TrimStr(Ed_IDCard->text()).toUpper();
        auto refuse = [](const QString &text, QWidget *focus) {
            TVeskPublic::ShowWarning(text);
            if (focus)
                focus->setFocus();
            return false;
        };
        if (TStrOper::TrimStr(Cb_PersonType->currentText()).isEmpty())
            return refuse(u"【人员类别】不能为空"_s, Cb_PersonType);
        if (TStrOper::TrimStr(Ed_Name->text()).isEmpty())
            return refuse(u"【姓名】不能为空"_s, Ed_Name);
        if (number.isEmpty())
            return refuse(u"【身份证号】不能为空"_s, Ed_IDCard);
        const int len = TBlankOper::GbkLength(number);
        if (len != 15 && len != 18)
            return refuse(u"【身份证号】长度不正确,必须是15或18位"_s, Ed_IDCard);

        // When editing, the entry's own F_ID is left out, so keeping its card number does not
        // count as a duplicate.
        std::optional<QString> exceptId;
        if (EditState != Adding)
            exceptId = TStrOper::TrimStr(CurrentField(u"F_ID"_s));
        bool taken = false;
        // A check that could not run fails without a message (logged by the store).
        if (!m_oper->Func_CardNumTaken(number, exceptId, taken))
            return false;
        if (taken)
            return refuse(u"【身份证号】已存在,不能重复添加"_s, Ed_IDCard);
        if (!Rbt_Nan->isChecked() && !Rbt_Nv->isChecked())
            return refuse(u"【性别】必须选择!"_s, nullptr);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Turns the text of a region edit into a code. Empty text gives an empty code. When editing and
// the name is the one shown, the stored code is kept; otherwise the name is looked up in the
// configuration, and with no configuration the code is empty.
QString TFrm_BlankManage::regionCodeFor(const QLineEdit *edit, const QString &shownName,
                                        const QString &storedField) const
{
    const QString name = TStrOper::TrimStr(edit->text());
    if (name.isEmpty())
        return QString();
    // Unchanged since it was shown: the stored code stays, whatever the name maps back to.
    if (EditState == Editing && name == TStrOper::TrimStr(shownName) && !shownName.isEmpty())
        return CurrentField(storedField);
    const TDM_Config *c = cfg();
    return c ? const_cast<TDM_Config *>(c)->Func_GetRegionIdByName(name) : QString();
}

bool TFrm_BlankManage::buildInfo(TBlankInfo &info, const QString &id)
{
    info.Id = id;
    info.RYLB = TStrOper::TrimStr(Cb_PersonType->currentText());
    info.Name = TStrOper::TrimStr(Ed_Name->text());
    info.CardNum = TStrOper::TrimStr(Ed_IDCard->text()).toUpper();
    info.Sex = Rbt_Nan->isChecked() ? u"1"_s : (Rbt_Nv->isChecked() ? u"2"_s : u"9"_s);
    info.Region = regionCodeFor(Ed_Region, m_shownRegion, u"F_Region"_s);
    // An entry whose stored code has no region row shows an empty edit; keep its code too.
    if (EditState == Editing && Ed_Region->text().isEmpty() && m_shownRegion.isEmpty())
        info.Region = CurrentField(u"F_Region"_s);
    info.RegionAddress = TStrOper::TrimStr(Ed_RegionAddress->text());
    info.NowRegion = regionCodeFor(Ed_NowRegion, m_shownNowRegion, u"F_NowRegion"_s);
    if (EditState == Editing && Ed_NowRegion->text().isEmpty() && m_shownNowRegion.isEmpty())
        info.NowRegion = CurrentField(u"F_NowRegion"_s);
    info.NowAddress = TStrOper::TrimStr(Ed_NowAddress->text());
    info.AQJJ = TStrOper::TrimStr(Me_AQJJ->toPlainText());
    info.Note = TStrOper::TrimStr(Me_Note->toPlainText());
    return true;
}

// The id comes first: an empty id means the store could not give one, and Save then shows its
// error box. The store logs its own failures; an exception is logged here.
bool TFrm_BlankManage::AddBlankInfo()
{
    try {
        TBlankInfo info;
        const QString id = m_oper->Func_GetNewBlankId();
        if (id.isEmpty())
            return false;
        buildInfo(info, id);
        return m_oper->Func_AddBlankInfo(info);
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"添加临控人员信息失败,BlankManage->AddBlankInfo中错误:"_s + exceptionText(e));
        return false;
    }
}

// The id is the current row's F_ID. The row cannot move in Editing because the grid is disabled.
bool TFrm_BlankManage::ModifyBlankInfo()
{
    try {
        TBlankInfo info;
        buildInfo(info, CurrentField(u"F_ID"_s));
        return m_oper->Func_ModifyBlankInfo(info);
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"修改临控人员信息失败,BlankManage->ModifyBlankInfo中错误:"_s + exceptionText(e));
        return false;
    }
}

// Runs after a successful save. A category already in the list, matched case-insensitively
// (MatchFixedString), changes nothing. A new one is added trimmed, the typed text is put back in
// case addItem changed the edit, and the whole list is written back to the category file.
void TFrm_BlankManage::SavePersonTypes()
{
    try {
        const QString text = Cb_PersonType->currentText();
        if (Cb_PersonType->findText(text, Qt::MatchFixedString) >= 0)
            return;
        const QString typed = text;
        Cb_PersonType->addItem(TStrOper::TrimStr(text));
        Cb_PersonType->setEditText(typed);
        QStringList items;
        for (int i = 0; i < Cb_PersonType->count(); ++i)
            items << Cb_PersonType->itemText(i);
        QString error;
        if (!TBlankOper::WriteListFile(TBlankOper::PersonTypePath(), items, &error))
            TFileOper::WriteLog(u"验证人员类型在列表中是否存在时失败,错误原因:"_s + error);
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"验证人员类型在列表中是否存在时失败,错误原因:"_s + exceptionText(e));
    }
}

// When a store fails, the form stays in its edit state so the operator can correct and save again.
// Categories are written only after a successful store.
void TFrm_BlankManage::Tbt_SaveClick()
{
    if (EditState == Browse || !CheckBlankInfo())
        return;
    const bool adding = EditState == Adding;
    if (adding ? !AddBlankInfo() : !ModifyBlankInfo()) {
        TVeskPublic::ShowError(adding ? u"保存人员信息失败"_s : u"修改人员信息失败"_s);
        return;
    }
    SavePersonTypes();
    TVeskPublic::ShowInfo(adding ? u"保存人员信息成功"_s : u"修改人员信息成功"_s);
    EditState = Browse;
    SetEditState();
    GetBlankList(ListSQL, ListBinds);
    ShowBlankInfo();
}

// Runs only in Browse. Yes means a duplicate card number overwrites the entry, No keeps it, and
// Cancel or closing the box stops the import. The last folder is remembered for the next file
// dialog.
void TFrm_BlankManage::Tbt_ImportExcelClick()
{
    try {
        if (EditState != Browse)
            return;
        const QString file = openFileHook()
            ? openFileHook()()
            : QFileDialog::getOpenFileName(this, QString(), DialogFolder::Start(u"import"_s),
                                           u"Excel (*.xls *.XLS *.xlsx *.XLSX)"_s);
        if (file.isEmpty())
            return;
        DialogFolder::Remember(u"import"_s, file);
        const auto answer = TVeskPublic::ShowTopMostBox(
            u"重复【身份证号】是否覆盖现有数据?"_s, u"提示"_s, QMessageBox::NoIcon,
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            return;
        {
            // The dialog lives in its own scope, so it and its store are gone before the grid and
            // categories reload.
            TFrm_ImportData dialog(this);
            dialog.FileName = file;
            dialog.Overwrite = answer == QMessageBox::Yes;
            if (importRunner())
                importRunner()(dialog);
            else
                ModalForm::Exec(&dialog, this);
        }
        GetBlankList(ListSQL, ListBinds);
        ShowBlankInfo();
        loadPersonTypes();
        // The import wrote the category file, so both the combo and the store's own list are read
        // again from it.
        m_oper->PersonTypeList.clear();
        TBlankOper::ReadListFile(TBlankOper::PersonTypePath(), m_oper->PersonTypeList);
    } catch (const std::exception &) {
    }
}

// ---- card number and region edits ------------------------------------------------------

void TFrm_BlankManage::Ed_IDCardExit()
{
    // When the card number field is left with 15 or 18 characters that TIDCardCheck parses, the
    // number fills in the rest. A sex code of "1" checks male and any other code checks female.
    // The region name fills the region and the household address only where they are empty, and
    // regionCodeFor later maps that name back to a code. Focus then moves to the household
    // address.
    try {
        if (EditState == Browse)
            return;
        const QString number = TStrOper::TrimStr(Ed_IDCard->text());
        if (number.size() != 15 && number.size() != 18)
            return;
        TIDCardCheck check;
        if (!check.ParseIDCardNo(number))
            return;
        if (check.SexCode == u"1")
            Rbt_Nan->setChecked(true);
        else
            Rbt_Nv->setChecked(true);
        if (Ed_Region->text().isEmpty())
            Ed_Region->setText(check.RegionName);
        if (Ed_RegionAddress->text().isEmpty())
            Ed_RegionAddress->setText(check.RegionName);
        Ed_RegionAddress->setFocus();
    } catch (const std::exception &) {
    }
}

void TFrm_BlankManage::closePicker()
{
    if (m_picker && m_picker->isVisible())
        m_picker->close();
}

// A disabled edit closes the picker, and Browse opens nothing. Without force, an edit that already
// has text does not open it, which leaves Down arrow the way to change a filled region. A picker
// already showing for this edit is left alone.
void TFrm_BlankManage::OpenRegionPicker(QLineEdit *edit, bool force)
{
    if (!edit->isEnabled()) {
        closePicker();
        return;
    }
    if (EditState == Browse || (!force && !edit->text().isEmpty()))
        return;
    if (m_picker->IsShowing && m_picker->isVisible() && m_picker->TargetEdit == edit)
        return;
    m_picker->ShowUnder(edit);
}

void TFrm_BlankManage::closeEvent(QCloseEvent *event)
{
    closePicker();
    QDialog::closeEvent(event);
}

// Focus changes caused by reactivating the window are ignored, so the picker closing does not
// reopen it or parse the card number again. Entering any other watched field closes the picker. A
// true return consumes the event.
bool TFrm_BlankManage::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w)
        return QDialog::eventFilter(watched, event);
    auto *regionEdit = (w == Ed_Region || w == Ed_NowRegion) ? static_cast<QLineEdit *>(w) : nullptr;
    switch (event->type()) {
    case QEvent::FocusIn: {
        // Coming back to this window (the picker closed) is not entering the control.
        if (static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason)
            break;
        if (regionEdit) {
            OpenRegionPicker(regionEdit, false);
        } else {
            closePicker();
        }
        break;
    }
    case QEvent::FocusOut:
        if (static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason)
            break;
        if (w == Ed_IDCard)
            Ed_IDCardExit();
        break;
    case QEvent::MouseButtonPress:
        if (regionEdit)
            OpenRegionPicker(regionEdit, false);
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (regionEdit && key == Qt::Key_Down) {
            OpenRegionPicker(regionEdit, true);
            return true;
        }
        // Return is the main key and Enter the keypad one. On an empty region edit, the key opens
        // the picker; in a memo it is passed on, so it adds a new line; anywhere else focus moves
        // to the next field.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (regionEdit && regionEdit->text().isEmpty()) {
                OpenRegionPicker(regionEdit, false);
                return true;
            }
            if (qobject_cast<QPlainTextEdit *>(w))
                break;   // a new line in the memo
            focusNextChild();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}
