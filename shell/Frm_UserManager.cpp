/*
 * Lets the super administrator keep the operator accounts through a three-state form (Browse,
 * Adding, Editing, held in m_state) made of four edits and a read-only grid over a QSqlQueryModel
 * that TUserOper fills. In Browse the grid's current row is copied into the edits. Add or Edit
 * unlock the edits and lock the grid. Save validates with CheckUserInfo, writes through
 * AddUserInfo or ModifyUserInfo and returns to Browse; Cancel just returns. Add, Edit, Delete and
 * Save each check isAdmin again, and showEvent closes the dialog for anyone else.
 */
#include "Frm_UserManager.h"

#include "ConfigDataModule.h"
#include "Frm_UpdatePass.h"
#include "MainDataModule.h"
#include "OrvoStyle.h"
#include "UserOper.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

TFrm_UserManager::TFrm_UserManager(QWidget *parent, TDM_Main *main, TDM_Config *config)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      TDataModuleRefs(main, config)
{
    setWindowTitle(u"用户信息管理"_s);
    setFixedWidth(602);
    // Built before any widget because every load, check and write below goes through it with the
    // same data modules as this form.
    m_userOper = std::make_unique<TUserOper>(m_main, m_config);

    auto *bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Each button is created with this dialog as parent and placed in the toolbar in call order,
    // so the separators below split the row into record actions, save/cancel and exit.
    auto makeButton = [this, bar](const QString &text, const QString &hint, QStyle::StandardPixmap icon) {
        auto *b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        bar->addWidget(b);
        return b;
    };
    Tbt_Add = makeButton(u" 新 增 "_s, u"新增"_s, QStyle::SP_FileIcon);
    Tbt_Edit = makeButton(u" 编 辑 "_s, u"编辑"_s, QStyle::SP_FileDialogDetailedView);
    Tbt_Delete = makeButton(u" 删 除 "_s, u"删除"_s, QStyle::SP_TrashIcon);
    bar->addSeparator();
    Tbt_Save = makeButton(u" 保 存 "_s, u"保存"_s, QStyle::SP_DialogSaveButton);
    Tbt_Cancel = makeButton(u" 撤 消 "_s, u"撤消"_s, QStyle::SP_DialogCancelButton);
    bar->addSeparator();
    Tbt_Close = makeButton(u" 退 出 "_s, u"退出"_s, QStyle::SP_DialogCloseButton);
    connect(Tbt_Add, &QToolButton::clicked, this, &TFrm_UserManager::Tbt_AddClick);
    connect(Tbt_Edit, &QToolButton::clicked, this, &TFrm_UserManager::Tbt_EditClick);
    connect(Tbt_Delete, &QToolButton::clicked, this, &TFrm_UserManager::Tbt_DeleteClick);
    connect(Tbt_Save, &QToolButton::clicked, this, &TFrm_UserManager::Tbt_SaveClick);
    connect(Tbt_Cancel, &QToolButton::clicked, this, &TFrm_UserManager::Tbt_CancelClick);
    connect(Tbt_Close, &QToolButton::clicked, this, &TFrm_UserManager::Tbt_closeClick);

    // Every edit gets the dialog as event filter, so eventFilter can turn Return/Enter into a move
    // to the next field; the lengths cap what a user can type, e.g. 15 characters for the name.
    auto makeEdit = [this](int maxLength) {
        auto *e = new QLineEdit(this);
        e->setMaxLength(maxLength);
        OrvoStyle::ColourOnFocus(e);
        e->installEventFilter(this);
        return e;
    };
    Ed_UserName = makeEdit(15);
    Ed_UserPass = makeEdit(10);
    Ed_UserPass->setEchoMode(QLineEdit::Password);
    Ed_UserPass->setContextMenuPolicy(Qt::NoContextMenu);
    Ed_JobNum = makeEdit(10);
    Ed_UserPhone = makeEdit(20);
    TFrm_UpdatePass::RestrictToPasswordChars(Ed_UserPass);
    TFrm_UpdatePass::RestrictToPasswordChars(Ed_JobNum);

    auto *panel = new QGridLayout;
    panel->addWidget(new QLabel(u"真实姓名"_s, this), 0, 0);
    panel->addWidget(Ed_UserName, 0, 1);
    panel->addWidget(new QLabel(u"用户密码"_s, this), 0, 2);
    panel->addWidget(Ed_UserPass, 0, 3);
    panel->addWidget(new QLabel(u"用户工号"_s, this), 1, 0);
    panel->addWidget(Ed_JobNum, 1, 1);
    panel->addWidget(new QLabel(u"联系电话"_s, this), 1, 2);
    panel->addWidget(Ed_UserPhone, 1, 3);
    setTabOrder(Ed_UserName, Ed_UserPass);
    setTabOrder(Ed_UserPass, Ed_JobNum);
    setTabOrder(Ed_JobNum, Ed_UserPhone);

    ADOQuery_Info = new QSqlQueryModel(this);
    DBGrid_List = new QTableView(this);
    DBGrid_List->setModel(ADOQuery_Info);
    // Whole-row, single selection with no in-place editing: the grid only picks which account the
    // edits show and which one Edit and Delete act on.
    DBGrid_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid_List->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid_List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid_List->verticalHeader()->hide();
    DBGrid_List->horizontalHeader()->setStretchLastSection(true);
    // The filter sits on the viewport, which receives the wheel events, not on the view itself.
    DBGrid_List->viewport()->installEventFilter(this);
    // Only in Browse does a row change refill the edits; while adding or editing, typed text must
    // not be overwritten, and the grid is disabled then anyway.
    connect(DBGrid_List->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this]() {
        if (m_state == Browse)
            ShowUserInfo();
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addLayout(panel);
    layout->addWidget(DBGrid_List, 1);
    resize(602, 420);
}

TFrm_UserManager::~TFrm_UserManager() = default;

bool TFrm_UserManager::isAdmin() const
{
    // A missing configuration module counts as not admin; only the value 1 grants access.
    return cfg() && cfg()->UserInfo.IsAdmin == 1;
}

void TFrm_UserManager::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Runs on every show, so access is checked each time the dialog opens, not once at
    // construction.
    if (!isAdmin()) {
        // The accounts are the super administrator's business alone, however the form
        // was reached.
        for (QWidget *w : {static_cast<QWidget *>(Tbt_Add), static_cast<QWidget *>(Tbt_Edit),
                           static_cast<QWidget *>(Tbt_Delete), static_cast<QWidget *>(Tbt_Save),
                           static_cast<QWidget *>(Tbt_Cancel), static_cast<QWidget *>(DBGrid_List)})
            w->setEnabled(false);
        TVeskPublic::ShowWarning(u"只有超级管理员才能管理用户信息"_s);
        // Queued so the rejection runs from the event loop after the show has finished, not inside
        // showEvent itself.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    // Each show starts again from Browse with a fresh list, whatever state the dialog was left in.
    m_state = Browse;
    reloadList();
    SetEditState();
    ShowUserInfo();
}

void TFrm_UserManager::reloadList()
{
    // A query failure is only logged; the grid then shows whatever the model holds, possibly
    // nothing.
    const int rows = m_userOper->Func_GetUserListById(ADOQuery_Info);
    if (ADOQuery_Info->lastError().isValid())
        TFileOper::WriteLog(u"获取用户信息失败,UserManager->GetUserList中错误:"_s + ADOQuery_Info->lastError().text());
    // The grid shows job number, name and telephone in this order; nothing else of the row.
    const QSqlRecord rec = ADOQuery_Info->record();
    const QStringList shown = {u"F_JOBNUM"_s, u"F_UserName"_s, u"F_UserPhone"_s};
    const QStringList titles = {u"用户工号"_s, u"真实姓名"_s, u"联系电话"_s};
    QHeaderView *header = DBGrid_List->horizontalHeader();
    // Every column starts hidden, so any field the query returns beyond the three below, such as
    // the id used by Delete and Modify, stays out of view while still readable through the record.
    for (int c = 0; c < rec.count(); ++c)
        DBGrid_List->setColumnHidden(c, true);
    for (int i = 0; i < shown.size(); ++i) {
        const int c = rec.indexOf(shown.at(i));
        if (c < 0)
            continue;
        DBGrid_List->setColumnHidden(c, false);
        ADOQuery_Info->setHeaderData(c, Qt::Horizontal, titles.at(i));
        // Puts the i-th wanted field at visual position i; a field missing from the record is
        // skipped, so the next found one still goes to its own fixed position.
        header->moveSection(header->visualIndex(c), i);
    }
    // Selecting row 0 fires currentRowChanged, which in Browse fills the edits with the first
    // account.
    if (rows > 0)
        DBGrid_List->setCurrentIndex(ADOQuery_Info->index(0, rec.indexOf(shown.first())));
}

// Returns -1 when the list is empty, otherwise the current row, or 0 when there is rows but no
// current index, so callers can use the result directly as a record row.
int TFrm_UserManager::currentRow() const
{
    const QModelIndex i = DBGrid_List->currentIndex();
    if (ADOQuery_Info->rowCount() == 0)
        return -1;
    return i.isValid() ? i.row() : 0;
}

QString TFrm_UserManager::currentField(const QString &name) const
{
    const int row = currentRow();
    if (row < 0)
        return QString();
    // An empty list gives an empty string; callers such as ModifyUserInfo treat an empty id as no
    // selection.
    return ADOQuery_Info->record(row).value(name).toString();
}

// Makes the widgets match m_state: read-only edits in the read-only colour in Browse, editable in
// the default colour otherwise, and the two button groups and the grid enabled opposite to each
// other.
void TFrm_UserManager::SetEditState()
{
    const bool browse = m_state == Browse;
    for (QLineEdit *e : {Ed_UserName, Ed_UserPass, Ed_JobNum, Ed_UserPhone}) {
        e->setReadOnly(browse);
        OrvoStyle::SetEditColour(e, browse ? OrvoStyle::ReadOnlyColour() : QColor());
        // Adding starts from blank fields; Editing keeps the shown account's values except the
        // password, cleared below.
        if (m_state == Adding)
            e->clear();
    }
    if (m_state == Editing)
        Ed_UserPass->clear(); // empty keeps the current password
    Tbt_Add->setEnabled(browse);
    Tbt_Edit->setEnabled(browse);
    Tbt_Delete->setEnabled(browse);
    Tbt_Save->setEnabled(!browse);
    Tbt_Cancel->setEnabled(!browse);
    // The grid is locked while editing so the row, and with it the id ModifyUserInfo reads, cannot
    // change under the form.
    DBGrid_List->setEnabled(browse);
    if (browse)
        DBGrid_List->setFocus();
}

void TFrm_UserManager::ShowUserInfo()
{
    // With no accounts all four edits are blanked instead of keeping a removed account's values.
    if (currentRow() < 0) {
        for (QLineEdit *e : {Ed_UserName, Ed_UserPass, Ed_JobNum, Ed_UserPhone})
            e->clear();
        return;
    }
    Ed_UserName->setText(currentField(u"F_UserName"_s));
    Ed_UserPass->clear(); // the stored form is nobody's business
    Ed_UserPhone->setText(currentField(u"F_UserPhone"_s));
    Ed_JobNum->setText(currentField(u"F_JobNum"_s));
}

void TFrm_UserManager::Tbt_AddClick()
{
    if (!isAdmin())
        return;
    m_state = Adding;
    SetEditState();
    Ed_UserName->setFocus();
}

void TFrm_UserManager::Tbt_EditClick()
{
    if (!isAdmin() || m_state != Browse)
        return;
    m_state = Editing;
    SetEditState();
}

void TFrm_UserManager::Tbt_DeleteClick()
{
    if (!isAdmin() || m_state != Browse || ADOQuery_Info->rowCount() == 0)
        return;
    if (TVeskPublic::AskYesNo(u"确认删除该用户信息？"_s, false)) {
        // The list is reloaded only after a successful delete; in either case the edits are
        // refilled from the current row, or blanked if none is left.
        if (m_userOper->Func_DeleteUserInfo(currentField(u"F_UserId"_s)))
            reloadList();
    }
    ShowUserInfo();
}

void TFrm_UserManager::Tbt_SaveClick()
{
    // Save only means something in Adding or Editing.
    if (!isAdmin() || m_state == Browse)
        return;
    if (!CheckUserInfo())
        return;
    if (m_state == Adding) {
        // On failure the form stays in its edit state with the typed values, so the user can
        // correct and save again.
        if (!AddUserInfo()) {
            TVeskPublic::ShowError(u"保存用户信息失败"_s);
            return;
        }
        TVeskPublic::ShowInfo(u"保存用户信息成功"_s);
    } else {
        if (!ModifyUserInfo()) {
            TVeskPublic::ShowError(u"修改用户信息失败"_s);
            return;
        }
        TVeskPublic::ShowInfo(u"修改用户信息成功"_s);
    }
    // Browse is set before the reload, so the row change reloadList causes refills the edits; the
    // explicit ShowUserInfo covers a reload that fires no row change.
    m_state = Browse;
    SetEditState();
    reloadList();
    ShowUserInfo();
}

void TFrm_UserManager::Tbt_CancelClick()
{
    if (m_state == Browse)
        return;
    m_state = Browse;
    SetEditState();
    ShowUserInfo();
}

void TFrm_UserManager::Tbt_closeClick()
{
    close();
}

bool TFrm_UserManager::CheckUserInfo()
{
    // Each field is checked trimmed, so a name of only spaces counts as empty; the first failing
    // check warns and puts the focus on its edit.
    const QString name = Ed_UserName->text().trimmed();
    const QString phone = Ed_UserPhone->text().trimmed();
    const QString jobNum = Ed_JobNum->text().trimmed();
    const QString pass = Ed_UserPass->text().trimmed();
    auto refuse = [](const QString &text, QLineEdit *edit) {
        TVeskPublic::ShowWarning(text);
        edit->setFocus();
        return false;
    };
    if (name.isEmpty())
        return refuse(u"【用户名称】不能为空"_s, Ed_UserName);
    if (phone.isEmpty())
        return refuse(u"【联系电话】不能为空"_s, Ed_UserPhone);
    if (jobNum.isEmpty())
        return refuse(u"【用户工号】不能为空"_s, Ed_JobNum);
    if (!dm())
        return false;
    // When editing, the account's own id is passed so its unchanged job number is not counted as a
    // duplicate; when adding, every account counts.
    std::optional<QString> exceptUserId;
    if (m_state != Adding)
        exceptUserId = currentField(u"F_UserId"_s).trimmed();
    const int used = m_userOper->Func_GetJobNumCount(jobNum, exceptUserId);
    // Any other account already using the trimmed job number blocks the save.
    if (used > 0)
        return refuse(u"【用户工号】已存在,不能重复添加"_s, Ed_JobNum);
    // A new account needs a password; a changed one keeps its own when none is typed.
    if (pass.isEmpty() && m_state == Adding)
        return refuse(u"【用户密码】不能为空"_s, Ed_UserPass);
    return true;
}

bool TFrm_UserManager::AddUserInfo()
{
    TUserInfo info;
    info.UserId = m_userOper->Func_GetNewUserId();
    // An empty id from TUserOper means no new account id could be given; it is logged and the save
    // fails.
    if (info.UserId.isEmpty()) {
        TFileOper::WriteLog(u"添加用户信息失败,UserManager->AddUserInfo中错误:没有可用的用户编号"_s);
        return false;
    }
    info.UserName = Ed_UserName->text().trimmed();
    info.UserPass = Ed_UserPass->text().trimmed();
    info.UserPhone = Ed_UserPhone->text().trimmed();
    info.JobNum = Ed_JobNum->text().trimmed();
    return m_userOper->Func_AddUserInfo(info);
}

bool TFrm_UserManager::ModifyUserInfo()
{
    TUserInfo info;
    // The id comes from the grid's current row, kept fixed since the grid is disabled while
    // editing.
    info.UserId = currentField(u"F_UserId"_s);
    if (info.UserId.isEmpty()) {
        TFileOper::WriteLog(u"修改用户信息失败,UserManager->ModifyUserInfo中错误:没有选中的用户"_s);
        return false;
    }
    info.UserName = Ed_UserName->text().trimmed();
    // An empty password is passed on as it is; the edit was cleared on entering Editing, so
    // untouched it stays empty.
    info.UserPass = Ed_UserPass->text().trimmed();
    info.UserPhone = Ed_UserPhone->text().trimmed();
    info.JobNum = Ed_JobNum->text().trimmed();
    return m_userOper->Func_ModifyUserInfo(info);
}

bool TFrm_UserManager::gridWheel(QEvent *event)
{
    const int rows = ADOQuery_Info->rowCount();
    // Returning false lets the grid's own wheel handling run on an empty list.
    if (rows == 0)
        return false; // the grid's own wheel handling
    const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
    const int row = currentRow();
    // A negative delta (wheel turned toward the user) moves one row down, any other one row up,
    // clamped to the list; e.g. 5 rows, current row 4, delta -120 gives min(5, 4) = 4 and nothing
    // moves.
    const int target = delta < 0 ? qMin(row + 1, rows - 1) : qMax(row - 1, 0);
    if (target != row) {
        const QModelIndex cur = DBGrid_List->currentIndex();
        DBGrid_List->setCurrentIndex(ADOQuery_Info->index(target, cur.isValid() ? cur.column() : 0));
    }
    // The event is taken even at either end, so the grid never scrolls itself past the current
    // row.
    return true;
}

bool TFrm_UserManager::eventFilter(QObject *watched, QEvent *event)
{
    // Checks DBGrid_List first because events can reach the filter before the constructor has
    // created the grid.
    if (DBGrid_List && watched == DBGrid_List->viewport() && event->type() == QEvent::Wheel)
        return gridWheel(event) || QDialog::eventFilter(watched, event);

    auto *edit = qobject_cast<QLineEdit *>(watched);
    if (!edit)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Return and Enter move the focus to the next field in tab order instead of reaching the
        // dialog's default handling.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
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
