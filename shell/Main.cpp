#include "Main.h"

#include "AlarmPopupStack.h"
#include "ClearDataThread.h"
#include "CompanionPrograms.h"
#include "ConfigDataModule.h"
#include "ConnectionGuard.h"
#include "DetectAlarmThread.h"
#include "Frm_AlarmNationQuery.h"
#include "Frm_AlarmPersonInfo.h"
#include "Frm_AlarmQuery.h"
#include "Frm_NationAlarmInfo.h"
#include "Frm_InitInfo.h"
#include "Frm_LogQuery.h"
#include "Frm_SystemConfig.h"
#include "Frm_NationAlarm.h"
#include "Frm_PersonCollect.h"
#include "Frm_PersonStat.h"
#include "Frm_PopupAlarm.h"
#include "LoadedAlarm.h"
#include "MainDataModule.h"
#include "PersonQuery.h"
#include "OrvoMessages.h"
#include "OrvoStyle.h"
#include "ProcessList.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

constexpr int TitleHeight = 63;
constexpr int LogoWidth = 379;
constexpr int StatusHeight = 32;
constexpr int ButtonHeight = 57;
constexpr int DefaultClearIntervalMs = 7200000;
constexpr int WorkerStopWaitMs = 5000;     // how long the exit waits for each worker

QString errorText(const std::exception &e)
{
    return QString::fromLocal8Bit(e.what());
}

QString exePath()
{
    TDM_Main *dm = TDM_Main::instance();
    return dm && !dm->ExePath.isEmpty() ? dm->ExePath : TSysOper::GetExePath();
}

TDM_Config *config()
{
    return TDM_Config::instance();
}

} // namespace

TMainParts DefaultParts()
{
    TMainParts parts;
    parts.runStartup = [] {
        TFrm_InitInfo form;
        form.exec();
        return form.InitOk;
    };
    parts.loadConfig = [] {
        TDM_Config *cfg = config();
        if (!cfg || !cfg->Func_GetLocalConfigInfo())
            return false;
        // Loaded; a missing alarm sound only warns.
        if (cfg->AlarmSoundMissing)
            TVeskPublic::ShowTopMostBox(TDM_Config::MissingAlarmSoundText(), u"提示"_s, QMessageBox::Critical);
        return true;
    };
    parts.stopProgram = [](const QString &exeName) {
        if (!ProcessList::terminateFirst(exeName, exePath()))
            TFileOper::WriteLog(u"关闭预警客户端时失败,CloseAlarmClient中错误:"_s + exeName + u"未能结束"_s);
    };
    parts.createCollectForm = [](QWidget *parent) -> QWidget * { return new TFrm_PersonCollect(parent); };
    // The pop-ups release themselves once closed.
    parts.createPopupAlarm = [](const QString &alarmType) -> QWidget * {
        auto *popup = new TFrm_PopupAlarm();
        popup->AlarmType = alarmType;
        // The details open as a window of their own: the pop-ups stay usable meanwhile.
        QObject::connect(popup, &TFrm_PopupAlarm::ViewPersonRequested, popup,
                         [](const QString &alarmId) { TAlarmDetailForm::ShowWindow<TFrm_AlarmPersonInfo>(alarmId); });
        return popup;
    };
    parts.createNationAlarm = [](const QString &alarmType) -> QWidget * {
        auto *popup = new TFrm_NationAlarm();
        popup->AlarmType = alarmType;
        QObject::connect(popup, &TFrm_NationAlarm::ViewPersonRequested, popup,
                         [](const QString &alarmId) { TAlarmDetailForm::ShowWindow<TFrm_NationAlarmInfo>(alarmId); });
        return popup;
    };
    parts.preparePopups = [] {
        // Neither is shown: they load no alarm and are gone again at once.
        for (QWidget *popup : {static_cast<QWidget *>(new TFrm_PopupAlarm()),
                               static_cast<QWidget *>(new TFrm_NationAlarm())}) {
            popup->grab();
            delete popup;
        }
    };
    parts.startAlarmThread = [](const QString &terminalNum) {
        return std::make_unique<TDetectAlarmThread>(terminalNum);
    };
    // The terminals get the logged-in operator and the station identity as their words; a
    // failure to build or start them leaves the station as it is.
    parts.runManualClient = [](TFrm_Main &main) {
        TDM_Main *dm = TDM_Main::instance();
        const TDM_Config *cfg = config();
        if (!dm || !cfg)
            return;
        try {
            CompanionPrograms::RunManualClient(
                dm->ExePath, CompanionPrograms::ManualRunParameters(main.handle(), dm->StationIdentity, cfg->UserInfo));
        } catch (...) {
        }
    };
    parts.runQueryClient = [](TFrm_Main &) {
        TDM_Main *dm = TDM_Main::instance();
        if (!dm)
            return;
        try {
            CompanionPrograms::RunQueryClient(dm->ExePath, CompanionPrograms::QueryRunParameters(dm->StationIdentity));
        } catch (...) {
        }
    };
    parts.runRepairClient = [](TFrm_Main &) { CompanionPrograms::OpenRepairClient(exePath()); };
    parts.startPurge = [](std::function<void()> done, QString *error) {
        return TClearDataThread::Start(TClearDataThread::Settings::fromDataModules(), std::move(done), error);
    };
    return parts;
}

TFrm_Main::TFrm_Main(TMainParts parts, QWidget *parent)
    : QWidget(parent)
    , m_parts(std::move(parts))
{
    setObjectName(u"Frm_Main"_s);
    setWindowTitle(ApplicationTitle());
    m_popups = new TAlarmPopupStack(this);
    buildUi();
    // Registered from the start, so a second start finds this window (by its class, not its
    // caption) even while the login dialog is still open.
    m_window = std::make_unique<Win::MessageWindow>(
        [this](uint msg, Win::WPARAM w, Win::LPARAM l) { return WndProc(msg, w, l); },
        u"TFrm_Main"_s, ApplicationTitle());
}

TFrm_Main::~TFrm_Main()
{
    ShutDown();
    m_window.reset();
}

QString TFrm_Main::ApplicationTitle()
{
    return u"Orvo"_s;
}

Win::HWND TFrm_Main::handle() const
{
    return m_window ? m_window->handle() : 0;
}

// ---- window ------------------------------------------------------------------------------

void TFrm_Main::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_pnlTitle = new QWidget(this);
    m_pnlTitle->setObjectName(u"Pnl_Title"_s);
    m_pnlTitle->setFixedHeight(TitleHeight);
    auto *titleRow = new QHBoxLayout(m_pnlTitle);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    m_imgLogo = new QLabel(m_pnlTitle);
    m_imgLogo->setObjectName(u"Img_Logo"_s);
    m_imgLogo->setFixedSize(LogoWidth, TitleHeight);
    m_imgLogo->setScaledContents(true);
    m_imgTitle = new QLabel(m_pnlTitle);
    m_imgTitle->setObjectName(u"Img_Title"_s);
    m_imgTitle->setScaledContents(true);
    m_imgTitle->setMinimumWidth(0);
    m_imgTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_imgTitle->setFixedHeight(TitleHeight);
    titleRow->addWidget(m_imgLogo);
    titleRow->addWidget(m_imgTitle, 1);
    const QString titlePicture = exePath() + u"Image/Title.jpg"_s;
    if (QFile::exists(titlePicture))
        m_imgTitle->setPixmap(QPixmap(titlePicture));
    createButtons();
    outer->addWidget(m_pnlTitle);

    // The notices lie behind the docking panel and only show while it is hidden.
    m_body = new QWidget(this);
    auto *grid = new QGridLayout(m_body);
    grid->setContentsMargins(0, 0, 0, 0);
    m_notices = new QWidget(m_body);
    m_notices->setObjectName(u"Pnl_Notices"_s);
    auto *noticeColumn = new QVBoxLayout(m_notices);
    const QStringList notices = {u"1、管理员不能登记人员信息！"_s, u"2、请在【用户管理】中添加操作员信息！"_s,
                                 u"3、使用操作员登录后可以登记人员信息!"_s};
    for (const QString &text : notices) {
        auto *label = new QLabel(text, m_notices);
        label->setStyleSheet(u"color: red; font-weight: bold; font-size: 16px;"_s);
        OrvoStyle::OptOut(label);
        noticeColumn->addWidget(label);
    }
    noticeColumn->addStretch(1);
    m_pnlMain = new QWidget(m_body);
    m_pnlMain->setObjectName(u"Pnl_Main"_s);
    m_pnlMain->setAutoFillBackground(true);
    auto *dock = new QVBoxLayout(m_pnlMain);
    dock->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_notices, 0, 0);
    grid->addWidget(m_pnlMain, 0, 0);
    m_notices->hide();
    outer->addWidget(m_body, 1);

    m_pnlLogin = new QWidget(this);
    m_pnlLogin->setObjectName(u"Pnl_Login"_s);
    m_pnlLogin->setFixedHeight(StatusHeight);
    auto *status = new QHBoxLayout(m_pnlLogin);
    status->setContentsMargins(8, 0, 8, 0);
    m_lbLogin = new QLabel(m_pnlLogin);
    m_lbLogin->setObjectName(u"Lb_Login"_s);
    status->addWidget(m_lbLogin);
    status->addStretch(1);
    outer->addWidget(m_pnlLogin);

    m_timerClear = new QTimer(this);
    m_timerClear->setObjectName(u"Timer_Clear"_s);
    m_timerClear->setInterval(DefaultClearIntervalMs);
    connect(m_timerClear, &QTimer::timeout, this, [this] { ClearDataBase(); });

    resize(1024, 768);
}

// ---- title buttons ---------------------------------------------------------------------

namespace {

// When a title button takes a place in the row (ArrangeButtons). Some follow the
// configuration rather than the button, so the lock keeps its place while a super
// administrator hides it.
enum class Room {
    Always,
    WhenVisible,           // while the button is shown
    WhenFlag,              // while its title flag (below) is on
    WhenManualEnabled,     // manual collection on
    WhenQueryTerminals,    // live query terminals configured (not the text "0")
};

// One title button. `click` is what it does; nullptr: its form is not part of this build yet
// and it opens nothing. To give a button its form, put the handler in that column: a modal
// form with TFrm_Main::OpenModal<TFrm_X> (modal to this window only, the pop-ups stay
// usable), anything else as a small lambda, e.g.
//     {u"Sbt_SysConjfig", u"系统配置", 73, Room::Always, {}, TFrm_Main::OpenModal<TFrm_SystemConfig>},
struct TitleButton {
    const char16_t *name;
    const char16_t *caption;
    int width;
    Room room;
    TitleFlag flag;        // for Room::WhenFlag
    void (*click)(TFrm_Main &);
};

// Right to left, the order ArrangeButtons lays them in.
const TitleButton TitleButtons[] = {
    {u"Sbt_Exit", u"退出系统", 73, Room::Always, {}, [](TFrm_Main &m) { m.close(); }},
    {u"Sbt_About", u"关于系统", 73, Room::Always, {}, [](TFrm_Main &m) { m.session().Sbt_AboutClick(); }},
    {u"Sbt_MidfiyPwd", u"修改密码", 73, Room::Always, {}, [](TFrm_Main &m) { m.Sbt_MidfiyPwdClick(); }},
    {u"Sbt_Lock", u"锁屏离开", 73, Room::WhenFlag, TitleFlag::ScreenLock, [](TFrm_Main &m) { m.Sbt_LockClick(); }},
    {u"Sbt_Login", u"交 接 班", 73, Room::WhenFlag, TitleFlag::ShiftChange, [](TFrm_Main &m) { m.Sbt_LoginClick(); }},
    {u"Sbt_SoftWareRepair", u"一键报修", 73, Room::WhenVisible, {}, [](TFrm_Main &m) { m.Sbt_SoftWareRepairClick(); }},
    {u"Sbt_StatPerson", u"信息统计", 73, Room::WhenFlag, TitleFlag::PersonStat, TFrm_Main::OpenModal<TFrm_PersonStat>},
    {u"Sbt_QueryInfo", u"人员查询", 73, Room::WhenFlag, TitleFlag::PersonQuery, TFrm_Main::OpenModal<TFrm_PersonQuery>},
    // The queries are not modal: alarms keep popping up while one is open.
    {u"Sbt_AlarmQuery", u"预警查询", 70, Room::WhenVisible, {},
     [](TFrm_Main &m) { TAlarmQueryForm::ShowModeless<TFrm_AlarmQuery>(&m); }},
    {u"Sbt_OtherAlarm", u"高危人员", 73, Room::WhenVisible, {},
     [](TFrm_Main &m) { TAlarmQueryForm::ShowModeless<TFrm_AlarmNationQuery>(&m); }},
    {u"Sbt_BlankManage", u"临控管理", 73, Room::WhenVisible, {}, [](TFrm_Main &m) { m.session().Sbt_BlankManageClick(); }},
    {u"Sbt_UserInfo", u"用户管理", 73, Room::WhenVisible, {}, [](TFrm_Main &m) { m.session().Sbt_UserInfoClick(); }},
    {u"Sbt_Manual", u"手工录入", 73, Room::WhenManualEnabled, {}, [](TFrm_Main &m) { m.RunManualClient(); }},
    {u"Sbt_TimeQuery", u"实时查询", 73, Room::WhenQueryTerminals, {}, [](TFrm_Main &m) { m.RunQueryClient(); }},
    {u"Sbt_LogQuery", u"日志查询", 73, Room::Always, {}, TFrm_Main::OpenModal<TFrm_LogQuery>},
    {u"Sbt_SysConjfig", u"系统配置", 73, Room::Always, {}, TFrm_Main::OpenModal<TFrm_SystemConfig>},
};

// Shown from the start: the buttons every user has.
bool shownAtStart(const TitleButton &spec)
{
    return spec.room == Room::Always;
}

} // namespace

void TFrm_Main::createButtons()
{
    for (const TitleButton &spec : TitleButtons) {
        auto *b = new QToolButton(m_pnlTitle);
        b->setObjectName(QString::fromUtf16(spec.name));
        b->setText(QString::fromUtf16(spec.caption));
        b->setAutoRaise(true);
        b->setFixedSize(spec.width, ButtonHeight);
        b->setCursor(Qt::PointingHandCursor);
        OrvoStyle::OptOut(b);   // the skin leaves the title buttons alone
        b->setFocusPolicy(Qt::NoFocus);
        b->move(0, (TitleHeight - ButtonHeight) / 2);
        b->setVisible(shownAtStart(spec));
        b->raise();
        // Each modal window of a button is created when clicked and freed when it closes.
        if (spec.click)
            connect(b, &QToolButton::clicked, this, [this, click = spec.click] { click(*this); });
        m_buttons.append(b);
    }
}

// A session flow, or the part a test put in its place.
void TFrm_Main::runFlow(const std::function<void(TFrm_Main &)> &part, void (TMainSession::*flow)())
{
    if (part)
        part(*this);
    else
        (m_session.*flow)();
}

void TFrm_Main::Sbt_LoginClick()
{
    runFlow(m_parts.shiftChange, &TMainSession::Sbt_LoginClick);
}

void TFrm_Main::Sbt_LockClick()
{
    runFlow(m_parts.lockScreen, &TMainSession::Sbt_LockClick);
}

void TFrm_Main::Sbt_MidfiyPwdClick()
{
    runFlow(m_parts.changePassword, &TMainSession::Sbt_MidfiyPwdClick);
}

void TFrm_Main::Sbt_SoftWareRepairClick()
{
    if (m_parts.runRepairClient)
        m_parts.runRepairClient(*this);
}

QList<QToolButton *> TFrm_Main::titleButtons() const
{
    return m_buttons;
}

QToolButton *TFrm_Main::button(const QString &name) const
{
    for (QToolButton *b : m_buttons) {
        if (b->objectName() == name)
            return b;
    }
    return nullptr;
}

bool TFrm_Main::TitleFlagOn(TitleFlag flag)
{
    // S0027: one "Y"/"N" a button, by position (1-based) in the item text.
    const TDM_Config *cfg = config();
    const int position = int(flag);
    return cfg && cfg->ButtonFlags.size() >= position && cfg->ButtonFlags.at(position - 1) == u'Y';
}

// ---- creation and first show --------------------------------------------------------------

bool TFrm_Main::FormCreate()
{
    if (m_created)
        return !m_terminateRequested;
    m_created = true;
    SetDateFormat();
    if (!InitSystem()) {
        RequestTerminate();
        return false;
    }
    if (!GetConnectionDB()) {
        TVeskPublic::ShowError(u"获取系统配置信息失败,无法登录系统"_s);
        RequestTerminate();
        return false;
    }
    SetButtonState();
    LoadLogo();
    return true;
}

void TFrm_Main::SetDateFormat()
{
    // Nothing to do on this platform: the machine's locale settings are never touched, and
    // every date and time text of the programs is written and parsed with the fixed formats
    // "yyyy-MM-dd" and "hh:mm:ss" (TDateOper), independent of the locale.
}

bool TFrm_Main::InitSystem()
{
    try {
        return m_parts.runStartup ? m_parts.runStartup() : true;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"系统初始化失败,函数Main->InitSystem中错误:"_s + errorText(e));
    } catch (...) {
        TFileOper::WriteLog(u"系统初始化失败,函数Main->InitSystem中错误:"_s + u"未知错误"_s);
    }
    return false;
}

bool TFrm_Main::GetConnectionDB()
{
    try {
        return m_parts.loadConfig && m_parts.loadConfig();
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"连接数据库失败,Main->GetConnectionDB中错误:"_s + errorText(e));
    } catch (...) {
        TFileOper::WriteLog(u"连接数据库失败,Main->GetConnectionDB中错误:"_s + u"未知错误"_s);
    }
    return false;
}

void TFrm_Main::SetButtonState()
{
    try {
        const TDM_Config *cfg = config();
        if (!cfg)
            throw std::runtime_error("no configuration module");
        button(u"Sbt_Manual"_s)->setVisible(cfg->ManualEnabled == u"Y");
        button(u"Sbt_QueryInfo"_s)->setVisible(TitleFlagOn(TitleFlag::PersonQuery));
        button(u"Sbt_StatPerson"_s)->setVisible(TitleFlagOn(TitleFlag::PersonStat));
        button(u"Sbt_SoftWareRepair"_s)->setVisible(TitleFlagOn(TitleFlag::FaultReport));
        button(u"Sbt_Login"_s)->setVisible(TitleFlagOn(TitleFlag::ShiftChange));
        button(u"Sbt_Lock"_s)->setVisible(TitleFlagOn(TitleFlag::ScreenLock));
        button(u"Sbt_BlankManage"_s)->setVisible(cfg->BlankFlags.startsWith(u'Y'));
        button(u"Sbt_OtherAlarm"_s)->setVisible(!cfg->NationScheme.isEmpty());
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"设置主界面按钮状态时失败,错误原因:"_s + errorText(e));
    }
}

void TFrm_Main::LoadLogo()
{
    const QString logo = exePath() + u"Image/Logo.bmp"_s;
    if (!QFile::exists(logo))
        return;
    QPixmap picture(logo);
    if (!picture.isNull())
        m_imgLogo->setPixmap(picture);
}

void TFrm_Main::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The login runs once the window is on screen, from the event loop, not inside the
    // show itself.
    if (!m_shown && !m_showQueued) {
        m_showQueued = true;
        QTimer::singleShot(0, this, [this] { FormShow(); });
    }
}

void TFrm_Main::FormShow()
{
    if (m_shown)
        return;
    m_shown = true;
    TDM_Main *dm = TDM_Main::instance();
    if (dm)
        dm->MainFormHandle = handle();

    const TStationIdentity identity = dm ? dm->StationIdentity : TStationIdentity();
    const QString caption = ApplicationTitle() + u"(V "_s + (dm ? dm->Version : QString()) + u")"_s
        + u"--"_s + identity.CompanyName + u"【"_s + identity.CompanyId + u"】"_s;
    setWindowTitle(caption);
    if (m_window)
        m_window->setCaption(caption);

    const bool loggedIn = m_parts.loginSystem ? m_parts.loginSystem(*this) : m_session.LoginSystem();

    if (loggedIn) {
        TDM_Config *cfg = config();
        CheckClearSetting();
        ShowCollectForm();
        ClearDataBase();
        if (cfg) {
            button(u"Sbt_AlarmQuery"_s)->setVisible(cfg->AlarmQueryButton == u"Y");
            if (cfg->ManualEnabled == u"Y" && cfg->UserInfo.IsAdmin != 1) {
                CloseAlarmClient(u"OrvoManual.exe"_s);
                if (cfg->ManualAutoStart == u"Y")
                    RunManualClient();
            }
            // A value that is not a whole number counts as 0: no live query terminal, and
            // the remaining steps still run.
            bool isNumber = false;
            const int queryClients = cfg->QueryClientNum.trimmed().toInt(&isNumber);
            if (!isNumber && !cfg->QueryClientNum.trimmed().isEmpty())
                TFileOper::WriteLog(u"实时查询终端数量配置不是整数:"_s + cfg->QueryClientNum);
            if (isNumber && queryClients > 0) {
                RunQueryClient();
                button(u"Sbt_TimeQuery"_s)->setVisible(true);
            } else {
                button(u"Sbt_TimeQuery"_s)->setVisible(false);
            }
        }
    }

    ArrangeButtons();
    // After a cancelled login the program is already ending: no polling thread is started
    // that the exit would have to wait for.
    if (!m_terminateRequested && m_parts.startAlarmThread && dm) {
        if (m_parts.preparePopups)
            m_parts.preparePopups();
        try {
            m_alarmThread = m_parts.startAlarmThread(dm->TerminalNum());
        } catch (const std::exception &e) {
            TFileOper::WriteLog(u"创建预警检测线程失败,错误原因:"_s + errorText(e));
        }
    }
}

void TFrm_Main::SetLoginLabel(const QString &text)
{
    m_lbLogin->setText(text);
}

void TFrm_Main::CheckClearSetting()
{
    TDM_Config *cfg = config();
    if (!cfg)
        return;
    if (cfg->ClearInterval < 1 || cfg->ClearInterval > 12)
        cfg->ClearInterval = 2;
    m_timerClear->setInterval(cfg->ClearInterval * 3600000);
}

void TFrm_Main::ShowCollectForm()
{
    if (m_collectForm || !m_parts.createCollectForm)
        return;
    QWidget *form = m_parts.createCollectForm(m_pnlMain);
    if (!form)
        return;
    form->setParent(m_pnlMain);
    form->setWindowFlags(Qt::Widget);
    m_pnlMain->layout()->addWidget(form);
    m_collectForm = form;
    form->show();
    form->resize(width() - 2, form->height());
}

void TFrm_Main::SetUserState()
{
    TDM_Config *cfg = config();
    TDM_Main *dm = TDM_Main::instance();
    if (!cfg)
        return;
    if (cfg->UserInfo.IsAdmin == 1) {
        button(u"Sbt_UserInfo"_s)->setVisible(true);
        button(u"Sbt_Lock"_s)->setVisible(false);
        m_pnlMain->setVisible(false);
        m_notices->setVisible(true);
        StopReader();
        rearrangeAfterUserChange();
        return;
    }
    button(u"Sbt_UserInfo"_s)->setVisible(false);
    m_pnlMain->setVisible(true);
    m_notices->setVisible(false);
    button(u"Sbt_Lock"_s)->setVisible(TitleFlagOn(TitleFlag::ScreenLock));
    rearrangeAfterUserChange();
    if (cfg->ManualEnabled == u"Y" && cfg->ManualAutoStart == u"Y")
        RunManualClient();
    if (dm && dm->CollectFormHandle != 0)
        Win::SendMessage(dm->CollectFormHandle, OrvoMsg::WM_COLLECT_RESTART_READER, 0, 0);
}

// The row is laid out once after the first login, but "用户管理" comes and goes with the
// user: laid out only once, it would land on top of its neighbour after a shift change to the
// super administrator. So a user change after the first layout lays the row out again.
void TFrm_Main::rearrangeAfterUserChange()
{
    if (m_arranged)
        ArrangeButtons();
}

void TFrm_Main::ArrangeButtons()
{
    const TDM_Config *cfg = config();
    m_takesRoom.clear();
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        const TitleButton &spec = TitleButtons[i];
        bool room = true;
        switch (spec.room) {
        case Room::Always:
            break;
        case Room::WhenVisible:
            room = !m_buttons.at(i)->isHidden();
            break;
        case Room::WhenFlag:
            room = TitleFlagOn(spec.flag);
            break;
        case Room::WhenManualEnabled:
            room = cfg && cfg->ManualEnabled == u"Y";
            break;
        case Room::WhenQueryTerminals:
            room = (cfg ? cfg->QueryClientNum : QString()) != u"0";
            break;
        }
        m_takesRoom.append(room);
    }
    m_arranged = true;
    placeButtons();
}

void TFrm_Main::placeButtons()
{
    // Until the first login lays the row out, the buttons stand where their visibility puts
    // them, so the title behind the login dialog never shows them piled on one another.
    QList<bool> takesRoom = m_takesRoom;
    if (!m_arranged) {
        takesRoom.clear();
        for (const QToolButton *b : std::as_const(m_buttons))
            takesRoom.append(!b->isHidden());
    }
    // The row hangs from the right edge of the title pictures; it follows that edge when the
    // window is resized (maximised, restored).
    const int right = m_pnlTitle->width();
    const int top = (TitleHeight - ButtonHeight) / 2;
    int left = right - m_buttons.first()->width() - 1;
    m_buttons.first()->move(left, top);
    for (int i = 1; i < m_buttons.size(); ++i) {
        QToolButton *b = m_buttons.at(i);
        if (takesRoom.value(i))
            left = left - b->width() - 1;
        b->move(left, top);
    }
}

void TFrm_Main::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_pnlTitle->layout())
        m_pnlTitle->layout()->activate();
    placeButtons();
}

// ---- history purge ----------------------------------------------------------------------

void TFrm_Main::ClearDataBase()
{
    m_timerClear->stop();
    if (m_closing)
        return;
    if (!m_parts.startPurge) {
        // No purge worker in this build: keep the timer cycle going.
        ClearThreadDone();
        return;
    }
    // The timer is off while a run goes, so the previous one has ended; freeing a running one
    // would wait for it here.
    if (m_purge && m_purge->isRunning())
        return;
    m_purge.reset();
    QString error;
    try {
        QPointer<TFrm_Main> self(this);
        m_purge = m_parts.startPurge([self] { if (self) self->ClearThreadDone(); }, &error);
    } catch (const std::exception &e) {
        error = errorText(e);
    }
    if (!m_purge)
        TFileOper::WriteLog(u"清理历史数据线程创建失败,ClearDataBase中错误:"_s + error);
}

void TFrm_Main::ClearThreadDone()
{
    if (!m_closing)
        m_timerClear->start();
}

// ---- alarm pop-ups ------------------------------------------------------------------------

QRect TFrm_Main::currentWorkArea() const
{
    if (m_parts.workArea)
        return m_parts.workArea();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

int TFrm_Main::openPopupCount() const
{
    return m_popups->OpenCount();
}

namespace {

// The pop-ups of this program show the alarm read for them; a stand-in widget has no use
// for it.
void giveLoadedAlarm(QWidget *popup, const TLoadedAlarm *loaded)
{
    if (auto *own = qobject_cast<TAlarmPopupBase *>(popup); own && loaded)
        own->SetLoadedAlarm(*loaded);
}

} // namespace

std::optional<TLoadedAlarm> TFrm_Main::takeLoadedAlarm(const QString &table, const QString &alarmType)
{
    std::optional<TLoadedAlarm> loaded = m_alarmThread ? m_alarmThread->TakeLoadedAlarm(table) : std::nullopt;
    if (loaded && loaded->AlarmType != alarmType)
        loaded.reset();   // not the alarm of this notice: the pop-up finds its own
    return loaded;
}

bool TFrm_Main::ShowPopupAlarm(const QString &alarmType, const TLoadedAlarm *loaded)
{
    TDM_Main *dm = TDM_Main::instance();
    try {
        if (!dm || !m_parts.createPopupAlarm)
            return false;
        QWidget *popup = m_parts.createPopupAlarm(alarmType);
        if (!popup)
            throw std::runtime_error("pop-up not created");
        giveLoadedAlarm(popup, loaded);
        return m_popups->Show(popup, currentWorkArea());
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"打开报警弹出窗体时失败,错误原因:"_s + errorText(e));
    }
    return false;
}

bool TFrm_Main::ShowNationAlarm(const QString &alarmType, const TLoadedAlarm *loaded)
{
    TDM_Main *dm = TDM_Main::instance();
    try {
        if (!m_parts.createNationAlarm)
            return false;
        QWidget *popup = m_parts.createNationAlarm(alarmType);
        if (!popup)
            throw std::runtime_error("pop-up not created");
        giveLoadedAlarm(popup, loaded);
        popup->show();
        if (TAlarmPopupStack::FailedToLoad(popup)) {
            popup->close();   // announced again, as a list alarm is
            return false;
        }
        if (dm && dm->CollectFormHandle != 0)
            Win::SendMessage(dm->CollectFormHandle, OrvoMsg::WM_COLLECT_REFRESH_HIGHRISK, 0, 0);
        return true;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"打开民族预警弹出窗体时失败,错误原因:"_s + errorText(e));
    }
    return false;
}

// ---- messages -------------------------------------------------------------------------------

Win::LRESULT TFrm_Main::WndProc(uint msg, Win::WPARAM wParam, Win::LPARAM lParam)
{
    using namespace OrvoMsg;
    if (m_closing)
        return 0;
    TDM_Main *dm = TDM_Main::instance();
    TDM_Config *cfg = config();
    try {
        switch (msg) {
        case Win::WM_SHOWWINDOW_MAXIMIZED:
            BringToFront();
            return 0;
        case WM_PEER_HEARTBEAT:
            if (wParam == WM_PEER_HEARTBEAT_WPARAM && dm)
                dm->PeerValue = lParam;
            return 0;
        case WM_ALARM_NOTIFY: {
            QString type;
            QString sound;
            if (wParam == 1) {
                type = u"01"_s;
                sound = cfg ? cfg->TFAlarmSound : QString();
            } else {
                type = wParam == 2 ? u"02"_s : u"03"_s;
                sound = cfg ? cfg->OtherAlarmSound : QString();
            }
            m_alarmSoundFile = exePath() + u"AlarmSound/"_s + sound;
            // The polling thread read the alarm for the pop-up on its own connection. A notice
            // without one has the pop-up read its row on the main connection; the polling
            // thread announces a row once, so a connection the server dropped would lose the
            // alarm: when it cannot be opened again, no empty pop-up, the thread asks again.
            const std::optional<TLoadedAlarm> loaded = takeLoadedAlarm(u"T_AlarmInfo"_s, type);
            if ((!loaded && !ConnectionGuard::Ensure()) || !ShowPopupAlarm(type, loaded ? &*loaded : nullptr))
                return ALARM_RETRY_LATER;
            m_popups->RestartSound(m_alarmSoundFile, m_parts.soundRestartPauseMs);
            return 0;
        }
        case WM_COLLECT_RELAY:
            if (dm && dm->CollectFormHandle != 0)
                Win::SendMessage(dm->CollectFormHandle, WM_COLLECT_REFRESH_LISTS, 0, 0);
            return 0;
        case WM_NATION_ALARM_NOTIFY: {
            if (wParam != 1 && wParam != 11)
                return 0;
            const QString type = wParam == 1 ? u"01"_s : u"11"_s;
            const std::optional<TLoadedAlarm> loaded = takeLoadedAlarm(u"T_AlarmGWRY"_s, type);
            if ((!loaded && !ConnectionGuard::Ensure()) || !ShowNationAlarm(type, loaded ? &*loaded : nullptr))
                return ALARM_RETRY_LATER;
            return 0;
        }
        case WM_MANUAL_REGISTER:
            if (wParam == WM_MANUAL_REGISTER_WPARAM && dm) {
                dm->ManualHandle = lParam;
                if (lParam != 0)
                    Win::SendMessage(lParam, WM_MANUAL_REPLY, WM_MANUAL_REPLY_WPARAM, dm->PeerValue);
            }
            return 0;
        default:
            return 0;
        }
    } catch (...) {
        // A message that fails counts as handled; the sender must never see an error.
    }
    return 0;
}

void TFrm_Main::BringToFront()
{
    auto raiseOne = [this](QWidget *w) {
        if (m_parts.raiseWindow)
            m_parts.raiseWindow(w);
        else
            w->raise();
    };
    showMaximized();
    raiseOne(this);
    // Without a window manager nobody keeps "stay on top" windows on top: put back above
    // this window, in this order, an open modal form that is not top-most (the lock, user
    // management), the top-most windows (alarm pop-ups), and last a top-most modal form (the
    // login), so that the form the operator must answer is never hidden behind this one.
    QWidget *modal = QApplication::activeModalWidget();
    QList<QWidget *> topMost;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != this && w != modal && w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            topMost.append(w);
    }
    const bool modalTopMost = modal && modal->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (modal && !modalTopMost)
        raiseOne(modal);
    for (QWidget *w : std::as_const(topMost))
        raiseOne(w);
    if (modal && modalTopMost)
        raiseOne(modal);
    (modal ? modal : this)->activateWindow();
}

// ---- companion programs --------------------------------------------------------------------

void TFrm_Main::RunManualClient()
{
    if (m_parts.runManualClient)
        m_parts.runManualClient(*this);
}

void TFrm_Main::RunQueryClient()
{
    if (m_parts.runQueryClient)
        m_parts.runQueryClient(*this);
}

void TFrm_Main::CloseAlarmClient(const QString &exeName)
{
    try {
        if (m_parts.stopProgram)
            m_parts.stopProgram(exeName);
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"关闭预警客户端时失败,CloseAlarmClient中错误:"_s + errorText(e));
    }
}

// ---- exit -----------------------------------------------------------------------------------

void TFrm_Main::RequestTerminate()
{
    if (m_terminateRequested)
        return;
    // From here the end is certain: nothing asks again, and every window that closes on the
    // way out is let go (closeEvent). Only now may the workers be told to leave their loops,
    // and none of them can stay blocked in a call into this window.
    m_terminateRequested = true;
    m_closing = true;
    if (TDM_Main *dm = TDM_Main::instance())
        dm->IsClosing = true;
    Win::AbortBlockingSends();
    m_timerClear->stop();
    m_popups->Silence();
    // Nothing stays usable on screen between the request and the end of the event loop (a
    // station left behind a closed lock would be open to anyone).
    hide();
    if (m_parts.terminate)
        m_parts.terminate();
    else
        // exit(), not quit(): quit() first tries to close every window, which would ask the
        // exit question again and could be refused.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

bool TFrm_Main::FormClose()
{
    if (m_exitConfirmed || m_terminateRequested)
        return true;
    if (!TVeskPublic::AskYesNo(u"是否确认退出本系统?"_s, false))
        return false;
    m_exitConfirmed = true;
    RequestTerminate();
    ShutDown();
    const TDM_Config *cfg = config();
    TFileOper::WriteLog(u" 用户 "_s + (cfg ? cfg->UserInfo.UserName : QString()) + u" 退出系统！"_s);
    return true;
}

void TFrm_Main::closeEvent(QCloseEvent *event)
{
    if (FormClose())
        event->accept();
    else
        event->ignore();
}

void TFrm_Main::ShutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_closing = true;
    if (TDM_Main *dm = TDM_Main::instance())
        dm->IsClosing = true;
    // No worker may stay blocked in a call into this thread while it waits for them (the
    // reader also takes this as the end of its reading).
    Win::AbortBlockingSends();
    m_timerClear->stop();
    m_popups->Silence();
    try {
        if (m_alarmThread && !m_alarmThread->Stop(WorkerStopWaitMs)) {
            TFileOper::WriteLog(u"预警检测线程未能在退出前结束"_s);
            (void)m_alarmThread.release();   // a running thread is never destroyed: the process end takes it
        }
        if (auto *collect = qobject_cast<TFrm_PersonCollect *>(m_collectForm.data());
            collect && !collect->StopReader(WorkerStopWaitMs))
            TFileOper::WriteLog(u"读卡线程未能在退出前结束"_s);
        // A purge stops after its current statement; one still inside a long statement is
        // left to the end of the process (it holds nothing but its own connection).
        if (m_purge && !m_purge->Stop(WorkerStopWaitMs)) {
            TFileOper::WriteLog(u"清理历史数据线程未能在退出前结束"_s);
            (void)m_purge.release();   // a running thread is never destroyed: the process end takes it
        }
        if (m_parts.stopWorkers)
            m_parts.stopWorkers();
    } catch (...) {
        // The exit goes on whatever a worker does.
    }
    FormDestroy();
}

void TFrm_Main::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    const TDM_Config *cfg = config();
    CloseAlarmClient(u"OrvoAlarm.exe"_s);
    if (cfg && cfg->ManualAutoClose == u"Y")
        CloseAlarmClient(u"OrvoManual.exe"_s);
    if (cfg && cfg->QueryClientNum != u"0")
        CloseAlarmClient(u"OrvoQuery.exe"_s);
}
