#include "Frm_Login.h"

#include "ConfigDataModule.h"
#include "DbAccess.h"
#include "MainDataModule.h"
#include "PasswordHash.h"
#include "StationIdentity.h"
#include "UserOper.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

TFrm_Login::TFrm_Login(QWidget *parent, TDM_Main *main, TDM_Config *config)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      TDataModuleRefs(main, config)
{
    setFixedSize(552, 374);
    setObjectName(u"Frm_Login"_s);

    Img_Login = new QLabel(this);
    Img_Login->setGeometry(0, 0, 552, 374);
    Img_Login->setScaledContents(true);
    loadImage(Img_Login, u"Login.jpg"_s);

    // The picture carries the title; the panel below it gets captions of its own.
    const QList<QPair<QString, int>> captions = {{u"用  户"_s, 178}, {u"密  码"_s, 218}, {u"管理员"_s, 256}};
    for (const auto &caption : captions) {
        auto *label = new QLabel(caption.first, this);
        label->setGeometry(80, caption.second, 64, 24);
        label->setStyleSheet(u"color: white;"_s);
    }

    Cb_UserList = new QComboBox(this);
    Cb_UserList->setEditable(true);
    Cb_UserList->setInsertPolicy(QComboBox::NoInsert);
    Cb_UserList->setGeometry(150, 176, 300, 28);
    Cb_UserList->clear();
    // The keyboard's keys reach the box (its edit only hears them from the box, past any
    // filter); keys sent to the edit itself count as well.
    Cb_UserList->installEventFilter(this);
    Cb_UserList->lineEdit()->installEventFilter(this);

    Ed_UserPass = new QLineEdit(this);
    Ed_UserPass->setEchoMode(QLineEdit::Password);
    Ed_UserPass->setGeometry(150, 216, 300, 28);
    Ed_UserPass->installEventFilter(this);

    Rbt_Yes = new QRadioButton(u"是"_s, this);
    Rbt_Yes->setGeometry(150, 256, 60, 24);
    Rbt_Yes->setStyleSheet(u"color: white;"_s);
    Rbt_No = new QRadioButton(u"否"_s, this);
    Rbt_No->setGeometry(220, 256, 60, 24);
    Rbt_No->setStyleSheet(u"color: white;"_s);
    Rbt_No->setChecked(true);

    Img_DL = new QLabel(this);
    Img_DL->setGeometry(180, 298, 90, 32);
    Img_DL->setScaledContents(true);
    Img_DL->setCursor(Qt::PointingHandCursor);
    loadImage(Img_DL, u"Login1.jpg"_s);
    Img_DL->installEventFilter(this);

    Img_QX = new QLabel(this);
    Img_QX->setGeometry(320, 298, 90, 32);
    Img_QX->setScaledContents(true);
    Img_QX->setCursor(Qt::PointingHandCursor);
    loadImage(Img_QX, u"Cancel1.jpg"_s);
    Img_QX->installEventFilter(this);

    setTabOrder(Cb_UserList, Ed_UserPass);
    setTabOrder(Ed_UserPass, Rbt_Yes);
}

TFrm_Login::~TFrm_Login() = default;

QString TFrm_Login::imagePath(const QString &fileName) const
{
    const QString exe = dm() ? dm()->ExePath : TSysOper::GetExePath();
    return exe + u"Image/"_s + fileName;
}

void TFrm_Login::loadImage(QLabel *label, const QString &fileName)
{
    // A missing or bad picture leaves the control as it is.
    QPixmap pixmap;
    if (pixmap.load(imagePath(fileName)))
        label->setPixmap(pixmap);
}

void TFrm_Login::loadUserList()
{
    Cb_UserList->clear();
    TUserOper oper(m_main, m_config);
    QSqlQuery query;
    const int rows = oper.Func_GetUserListByJobNum(query);
    if (rows == 0 && !query.isActive()) {
        const QString reason = query.lastError().text().isEmpty() ? DbAccess::noConnectionText() : query.lastError().text();
        TFileOper::WriteLog(u"加载用户列表失败,TFrm_Login.FormShow中错误:"_s + reason);
    }
    while (rows > 0 && query.next()) {
        // The item carries its job number: the text alone cannot say where a job number
        // holding "-" ends.
        const QString jobNum = TStrOper::TrimStr(query.value(u"F_JobNum"_s).toString());
        Cb_UserList->addItem(jobNum + u"-"_s + TStrOper::TrimStr(query.value(u"F_UserName"_s).toString()),
                             jobNum);
    }
    query.finish();
    // An empty text to begin with, so nobody logs in as the first operator by pressing Enter.
    Cb_UserList->setCurrentIndex(-1);
    Cb_UserList->setEditText(QString());
}

void TFrm_Login::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    LoginOk = false;
    loadUserList();
    Cb_UserList->setFocus();
}

void TFrm_Login::keyPressEvent(QKeyEvent *event)
{
    // Only 取消 cancels: a stray Esc at a shift change would end the program.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFrm_Login::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            break;
        if (watched == Cb_UserList || watched == Cb_UserList->lineEdit()) {
            Ed_UserPass->setFocus();
            return true;
        }
        if (watched == Ed_UserPass) {
            Login();
            return true;
        }
        break;
    }
    case QEvent::Enter:
        if (watched == Img_DL)
            loadImage(Img_DL, u"Login2.jpg"_s);
        else if (watched == Img_QX)
            loadImage(Img_QX, u"Cancel2.jpg"_s);
        break;
    case QEvent::Leave:
        if (watched == Img_DL)
            loadImage(Img_DL, u"Login1.jpg"_s);
        else if (watched == Img_QX)
            loadImage(Img_QX, u"Cancel1.jpg"_s);
        break;
    case QEvent::MouseButtonRelease:
        if (watched == Img_DL) {
            Img_DLClick();
            return true;
        }
        if (watched == Img_QX) {
            Img_QXClick();
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void TFrm_Login::Img_DLClick()
{
    Login();
}

void TFrm_Login::Img_QXClick()
{
    LoginOk = false;
    reject();
}

QString TFrm_Login::chosenJobNum(const QString &listText) const
{
    // The operator chosen from the list (or whose item text was typed in full) is known by
    // the job number the item carries.
    int index = Cb_UserList->currentIndex();
    if (index < 0 || TStrOper::TrimStr(Cb_UserList->itemText(index)) != listText)
        index = Cb_UserList->findText(listText, Qt::MatchExactly);
    if (index >= 0)
        return Cb_UserList->itemData(index).toString();
    // Anything else typed by hand: the text before its first "-".
    return TStrOper::GetStrBefore(listText, u'-');
}

void TFrm_Login::Login()
{
    TDM_Config *c = cfg();
    TDM_Main *m = dm();
    if (!c || !m)
        return;
    const QString listText = TStrOper::TrimStr(Cb_UserList->currentText());
    const QString jobNum = chosenJobNum(listText);
    const QString password = TStrOper::TrimStr(Ed_UserPass->text());

    if (Rbt_Yes->isChecked()) {
        const TStationIdentity &identity = m->StationIdentity;
        if (identity.AdminName.isEmpty() || listText != identity.AdminName
            || !PasswordHash::verify(password, identity.AdminPass)) {
            TVeskPublic::ShowError(u"用户名或密码错误!"_s);
            return;
        }
        if (!PasswordHash::isHashed(identity.AdminPass)) {
            // A store set up by hand with the password in the clear: accepted this once,
            // hashed from now on.
            QString stored;
            QString error;
            if (StationIdentityStore::writeAdminPass(m->StationStorePath(), password, &stored, &error))
                m->StationIdentity.AdminPass = stored;
            else
                TFileOper::WriteLog(u"超级管理员密码加密保存失败,TFrm_Login.Login中错误:"_s + error);
        }
        c->UserInfo.IsAdmin = 1;
        c->UserInfo.UserName = u"系统管理员"_s;
        c->UserInfo.UserPhone.clear();
        LoginOk = true;
        accept();
        return;
    }

    // Without "job number-name" there is no job number; an empty one never logs in (the
    // site database treated '' as no value at all).
    TUserOper oper(m_main, m_config);
    if (!jobNum.isEmpty() && oper.Func_ValidateUserInfo(jobNum, password)) {
        LoginOk = true;
        accept();
        return;
    }
    TVeskPublic::ShowError(u"用户名或密码错误!"_s);
    Ed_UserPass->clear();
    Ed_UserPass->setFocus();
}
