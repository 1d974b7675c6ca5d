/*
 * Manual collection window: a fixed-size, top-most form with a domestic page and a foreign page,
 * backed by the Manual::TDM_Main singleton. FormCreate must succeed before the form is shown. It
 * reads the run parameters, connects, loads the configuration, seeds the last person ids, and
 * installs the ID-check callbacks and the two pickers. The first showEvent places the window and
 * sends this form's message-window handle to MainHandle, and WndProc takes the messages that come
 * back. A key filter on every child gives F1, F2, Ctrl+S and Enter their jobs. A save passes
 * TManualEntry's check, then its save, then a count refresh.
 */
#include "Frm_Manual.h"

#include "CodeFilter.h"
#include "DatePickers.h"
#include "FPersonOper.h"
#include "Frm_RegionFilter.h"
#include "Frm_DBConnect.h"
#include "Frm_PersonCollect.h"
#include "IDCardCheck.h"
#include "LPersonInfo.h"
#include "LPersonOper.h"
#include "ManualDataModule.h"
#include "ManualEntry.h"
#include "OrvoMessages.h"
#include "OrvoStyle.h"
#include "QueryNetData.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"


#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// What an untouched masked date edit displays. IsBlankDate compares displayText with it, so a
// partly typed date is not blank and goes on with its underscores.
const QString BlankDate = u"____-__-__"_s;
// Pale yellow background that marks the read-only fields only the pickers fill.
const QString InfoStyle = u"background-color: #ffffe1;"_s;

// A function-local static, so a replacement set through SetDBConnectOpener lasts for the process;
// the default shows the connection dialog modally and returns when it closes.
std::function<void(const QString &)> &dbConnectOpener()
{
    static std::function<void(const QString &)> opener = [](const QString &exePath) {
        TFrm_DBConnect dialog(exePath);
        dialog.exec();
    };
    return opener;
}

// Can be null. The handlers that may run without a module test it, while FormCreate's later steps
// rely on ReadRunParameters having found one.
Manual::TDM_Main *dm()
{
    return Manual::TDM_Main::instance();
}

QString trimmed(const QString &text)
{
    return TStrOper::TrimStr(text);
}

QString logError(const std::exception &e)
{
    return QString::fromLocal8Bit(e.what());
}

// Start date of both birthday pickers, set again on every clear so each new person opens the
// calendar at the same point.
QDate thirtyYearsAgo()
{
    return QDate::currentDate().addYears(-30);
}

QLineEdit *dateEdit(QWidget *parent, const QString &name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    // Literals kept, "_" for a blank: an empty edit reads "____-__-__".
    e->setInputMask(u"9999-99-99;_"_s);
    return e;
}

} // namespace

QString TFrm_Manual::Caption() { return u"Orvo-手工采集终端"_s; }
QString TFrm_Manual::WindowClass() { return u"TFrm_Manual"_s; }

// An empty function puts the default dialog back rather than leaving nothing to call.
void TFrm_Manual::SetDBConnectOpener(std::function<void(const QString &)> opener)
{
    dbConnectOpener() = opener ? std::move(opener) : [](const QString &exePath) {
        TFrm_DBConnect dialog(exePath);
        dialog.exec();
    };
}

// The form starts on top, matching Chb_TopShow, which buildUi checks. The fixed-size hint and the
// absence of a maximize button keep the size set in buildUi.
TFrm_Manual::TFrm_Manual(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint
                          | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(u"Frm_Manual"_s);
    setWindowTitle(Caption());
    buildUi();
    m_saveTimer = new QTimer(this);
    // Single-shot and restarted by each moveEvent, so a drag made of many moves writes the place
    // once, 300 ms after the last move.
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(300);
    // The place is written when a move has come to rest, as at the end of a drag.
    connect(m_saveTimer, &QTimer::timeout, this, [this] {
        // Any throw from writing the place is swallowed here, so it never reaches the event loop.
        try {
            if (Manual::TDM_Main *m = dm())
                m->SaveFormPlace(x(), y());
        } catch (...) {
        }
    });
    // A separate native window carrying this form's class and caption; its messages go to WndProc,
    // and its handle is what sendRegistration passes on.
    m_window = std::make_unique<Win::MessageWindow>(
        [this](uint msg, Win::WPARAM w, Win::LPARAM l) { return WndProc(msg, w, l); }, WindowClass(),
        Caption());
}

TFrm_Manual::~TFrm_Manual() = default;

Win::HWND TFrm_Manual::Handle() const
{
    // 0 when there is no message window; sendRegistration then passes 0.
    return m_window ? m_window->handle() : 0;
}

// ---- the window ---------------------------------------------------------------------

void TFrm_Manual::buildUi()
{
    // The form never resizes, so both pages must fit in this size.
    setFixedSize(597, 393 + 22);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 0);
    root->setSpacing(2);

    Page_Person = new QTabWidget(this);
    Page_Person->setObjectName(u"Page_Person"_s);
    root->addWidget(Page_Person, 1);

    // Page 0: domestic persons.
    Tab_LPerson = new QWidget;
    Tab_LPerson->setObjectName(u"Tab_LPerson"_s);
    Page_Person->addTab(Tab_LPerson, u"国内人员"_s);
    auto *lg = new QGridLayout(Tab_LPerson);
    Cb_LCardType = new QComboBox(Tab_LPerson);
    Cb_LCardType->setObjectName(u"Cb_LCardType"_s);
    Cb_LCardType->setEditable(true);
    Cb_LCardType->setInsertPolicy(QComboBox::NoInsert);
    Ed_LIDCard = new QLineEdit(Tab_LPerson);
    Ed_LIDCard->setObjectName(u"Ed_LIDCard"_s);
    // 18 is the longest ID number; Ed_LIDCardEnter accepts 15 or 18 characters for ID card types.
    Ed_LIDCard->setMaxLength(18);
    Sbt_Validate = new QPushButton(u"查询"_s, Tab_LPerson);
    Sbt_Validate->setObjectName(u"Sbt_Validate"_s);
    Sbt_Validate->setFixedWidth(55);
    Sbt_Validate->setFocusPolicy(Qt::NoFocus);
    Ed_Name = new QLineEdit(Tab_LPerson);
    Ed_Name->setObjectName(u"Ed_Name"_s);
    Ed_Name->setMaxLength(30);
    MEd_LBirthDay = dateEdit(Tab_LPerson, u"MEd_LBirthDay"_s);
    Dtp_LBirthDay = new QDateEdit(Tab_LPerson);
    Dtp_LBirthDay->setObjectName(u"Dtp_LBirthDay"_s);
    Dtp_LBirthDay->setCalendarPopup(true);
    Dtp_LBirthDay->setDisplayFormat(u"yyyy-MM-dd"_s);
    DatePickers::OpenWithKeys(Dtp_LBirthDay);
    Ed_Nation = new QLineEdit(Tab_LPerson);
    Ed_Nation->setObjectName(u"Ed_Nation"_s);
    // The tooltip doubles as a marker: openPicker opens the region picker for "1" and the code
    // picker for any other value.
    Ed_Nation->setToolTip(u"002"_s);
    Ed_Region = new QLineEdit(Tab_LPerson);
    Ed_Region->setObjectName(u"Ed_Region"_s);
    Ed_Region->setToolTip(u"1"_s);
    ME_Address = new QPlainTextEdit(Tab_LPerson);
    ME_Address->setObjectName(u"ME_Address"_s);
    ME_Address->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ME_Address->setFixedHeight(48);
    // Tab moves on, as in every other field: the address holds no tabs.
    ME_Address->setTabChangesFocus(true);
    Rbt_LNan = new QRadioButton(u"男"_s, Tab_LPerson);
    Rbt_LNan->setObjectName(u"Rbt_LNan"_s);
    Rbt_LNv = new QRadioButton(u"女"_s, Tab_LPerson);
    Rbt_LNv->setObjectName(u"Rbt_LNv"_s);
    Img_Card = new QLabel(Tab_LPerson);
    Img_Card->setObjectName(u"Img_Card"_s);
    // Fixed photo frame; scaled contents stretch any photo, such as one from the resident query,
    // to fit it.
    Img_Card->setFixedSize(102, 126);
    Img_Card->setScaledContents(true);
    Img_Card->setFrameShape(QFrame::Box);
    Btn_LSave = new QPushButton(u"保存(Ctrl+S)"_s, Tab_LPerson);
    Btn_LSave->setObjectName(u"Btn_LSave"_s);
    Btn_LClear = new QPushButton(u"清 空(F2)"_s, Tab_LPerson);
    Btn_LClear->setObjectName(u"Btn_LClear"_s);
    Lb_LSaveTip = new QLabel(Tab_LPerson);
    Lb_LSaveTip->setObjectName(u"Lb_LSaveTip"_s);
    Lb_LSaveTip->setStyleSheet(u"color: blue;"_s);

    auto *numberRow = new QHBoxLayout;
    numberRow->addWidget(Ed_LIDCard);
    numberRow->addWidget(Sbt_Validate);
    auto *birthRow = new QHBoxLayout;
    birthRow->addWidget(MEd_LBirthDay);
    birthRow->addWidget(Dtp_LBirthDay);
    auto *lsex = new QHBoxLayout;
    lsex->addWidget(Rbt_LNan);
    lsex->addWidget(Rbt_LNv);
    lsex->addStretch();
    auto *lbuttons = new QHBoxLayout;
    lbuttons->addWidget(Btn_LSave);
    lbuttons->addWidget(Btn_LClear);
    int r = 0;
    lg->addWidget(new QLabel(u"证件类型"_s), r, 0);
    lg->addWidget(Cb_LCardType, r++, 1);
    lg->addWidget(new QLabel(u"证件号码"_s), r, 0);
    lg->addLayout(numberRow, r++, 1);
    lg->addWidget(new QLabel(u"人员姓名"_s), r, 0);
    lg->addWidget(Ed_Name, r++, 1);
    lg->addWidget(new QLabel(u"人员性别"_s), r, 0);
    lg->addLayout(lsex, r++, 1);
    lg->addWidget(new QLabel(u"出生日期"_s), r, 0);
    lg->addLayout(birthRow, r++, 1);
    lg->addWidget(new QLabel(u"人员民族"_s), r, 0);
    lg->addWidget(Ed_Nation, r++, 1);
    lg->addWidget(new QLabel(u"户籍地区"_s), r, 0);
    lg->addWidget(Ed_Region, r++, 1);
    lg->addWidget(new QLabel(u"住    址"_s), r, 0);
    lg->addWidget(ME_Address, r++, 1);
    lg->addLayout(lbuttons, r, 1);
    lg->addWidget(Lb_LSaveTip, r + 1, 0, 1, 3);
    // The photo sits beside the first five rows, in a third column.
    lg->addWidget(Img_Card, 0, 2, 5, 1, Qt::AlignTop);

    // Page 1: foreign persons.
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(u"TabSheet2"_s);
    Page_Person->addTab(TabSheet2, u"国外人员"_s);
    auto *fg = new QGridLayout(TabSheet2);
    Cb_FCardType = new QComboBox(TabSheet2);
    Cb_FCardType->setObjectName(u"Cb_FCardType"_s);
    Cb_FCardType->setEditable(true);
    Cb_FCardType->setInsertPolicy(QComboBox::NoInsert);
    Ed_FCardNum = new QLineEdit(TabSheet2);
    Ed_FCardNum->setObjectName(u"Ed_FCardNum"_s);
    Ed_FCardNum->setMaxLength(40);
    Ed_SurName = new QLineEdit(TabSheet2);
    Ed_SurName->setObjectName(u"Ed_SurName"_s);
    Ed_SurName->setMaxLength(40);
    Ed_EngName = new QLineEdit(TabSheet2);
    Ed_EngName->setObjectName(u"Ed_EngName"_s);
    Ed_EngName->setMaxLength(40);
    Ed_Nationality = new QLineEdit(TabSheet2);
    Ed_Nationality->setObjectName(u"Ed_Nationality"_s);
    Ed_Nationality->setToolTip(u"003"_s);
    MEd_FBirthDay = dateEdit(TabSheet2, u"MEd_FBirthDay"_s);
    DTP_FBirthDay = new QDateEdit(TabSheet2);
    DTP_FBirthDay->setObjectName(u"DTP_FBirthDay"_s);
    DTP_FBirthDay->setCalendarPopup(true);
    DTP_FBirthDay->setDisplayFormat(u"yyyy-MM-dd"_s);
    DatePickers::OpenWithKeys(DTP_FBirthDay);
    Rbt_FNan = new QRadioButton(u"男"_s, TabSheet2);
    Rbt_FNan->setObjectName(u"Rbt_FNan"_s);
    Rbt_FNv = new QRadioButton(u"女"_s, TabSheet2);
    Rbt_FNv->setObjectName(u"Rbt_FNv"_s);
    Btn_FSave = new QPushButton(u"保存(Ctrl+S)"_s, TabSheet2);
    Btn_FSave->setObjectName(u"Btn_FSave"_s);
    Btn_FClear = new QPushButton(u"清 空(F2)"_s, TabSheet2);
    Btn_FClear->setObjectName(u"Btn_FClear"_s);
    Lb_FSaveTip = new QLabel(TabSheet2);
    Lb_FSaveTip->setObjectName(u"Lb_FSaveTip"_s);
    Lb_FSaveTip->setStyleSheet(u"color: blue;"_s);
    auto *fsex = new QHBoxLayout;
    fsex->addWidget(Rbt_FNan);
    fsex->addWidget(Rbt_FNv);
    fsex->addStretch();
    auto *fbirth = new QHBoxLayout;
    fbirth->addWidget(MEd_FBirthDay);
    fbirth->addWidget(DTP_FBirthDay);
    auto *fbuttons = new QHBoxLayout;
    fbuttons->addWidget(Btn_FSave);
    fbuttons->addWidget(Btn_FClear);
    r = 0;
    fg->addWidget(new QLabel(u"证件类型"_s), r, 0);
    fg->addWidget(Cb_FCardType, r++, 1);
    fg->addWidget(new QLabel(u"证件号码"_s), r, 0);
    fg->addWidget(Ed_FCardNum, r++, 1);
    fg->addWidget(new QLabel(u"英 文 姓"_s), r, 0);
    fg->addWidget(Ed_SurName, r++, 1);
    fg->addWidget(new QLabel(u"英 文 名"_s), r, 0);
    fg->addWidget(Ed_EngName, r++, 1);
    fg->addWidget(new QLabel(u"国    籍"_s), r, 0);
    fg->addWidget(Ed_Nationality, r++, 1);
    fg->addWidget(new QLabel(u"出生日期"_s), r, 0);
    fg->addLayout(fbirth, r++, 1);
    fg->addWidget(new QLabel(u"人员性别"_s), r, 0);
    fg->addLayout(fsex, r++, 1);
    fg->addLayout(fbuttons, r++, 1);
    fg->addWidget(new QLabel(u"回车(Enter)可从历史人员中获取信息!"_s), r++, 0, 1, 2);
    fg->addWidget(Lb_FSaveTip, r, 0, 1, 2);

    // The day's count, the on-top switch and the status bar.
    auto *countRow = new QHBoxLayout;
    Lb_DayCountPerson = new QLabel(u"0"_s, this);
    Lb_DayCountPerson->setObjectName(u"Lb_DayCountPerson"_s);
    countRow->addWidget(new QLabel(u"您已手工采集["_s, this));
    countRow->addWidget(Lb_DayCountPerson);
    countRow->addWidget(new QLabel(u"]条人员信息"_s, this));
    countRow->addStretch();
    Chb_TopShow = new QCheckBox(u"始终显示在最前面"_s, this);
    Chb_TopShow->setObjectName(u"Chb_TopShow"_s);
    // Checked to match the top-most flag the constructor sets.
    Chb_TopShow->setChecked(true);
    countRow->addWidget(Chb_TopShow);
    root->addLayout(countRow);
    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    StatusUser = new QLabel(StatusBar);
    StatusUser->setObjectName(u"StatusUser"_s);
    StatusTel = new QLabel(StatusBar);
    StatusTel->setObjectName(u"StatusTel"_s);
    StatusBar->addWidget(StatusUser, 1);
    StatusBar->addWidget(StatusTel, 1);
    root->addWidget(StatusBar);

    // The birthday picker comes after the sex buttons, so tabbing from the typed birthday goes
    // straight on to the nation.
    setTabOrder(Cb_LCardType, Ed_LIDCard);
    setTabOrder(Ed_LIDCard, Ed_Name);
    setTabOrder(Ed_Name, MEd_LBirthDay);
    setTabOrder(MEd_LBirthDay, Ed_Nation);
    setTabOrder(Ed_Nation, Ed_Region);
    setTabOrder(Ed_Region, ME_Address);
    setTabOrder(ME_Address, Rbt_LNan);
    setTabOrder(Rbt_LNan, Rbt_LNv);
    setTabOrder(Rbt_LNv, Dtp_LBirthDay);
    setTabOrder(Dtp_LBirthDay, Btn_LSave);
    setTabOrder(Btn_LSave, Btn_LClear);
    setTabOrder(Cb_FCardType, Ed_FCardNum);
    setTabOrder(Ed_FCardNum, Ed_SurName);
    setTabOrder(Ed_SurName, Ed_EngName);
    setTabOrder(Ed_EngName, Ed_Nationality);
    setTabOrder(Ed_Nationality, MEd_FBirthDay);
    setTabOrder(MEd_FBirthDay, Btn_FSave);

    // Read-only edits filled by the pickers, in the information colour.
    for (QLineEdit *e : {Ed_Nation, Ed_Region, Ed_Nationality}) {
        e->setReadOnly(true);
        e->setStyleSheet(InfoStyle);
    }
    // Upper case as the operator types.
    for (QLineEdit *e : {Ed_LIDCard, Ed_FCardNum, Ed_SurName, Ed_EngName}) {
        // Only the operator's edits are raised (textEdited, not setText). The cursor is put back,
        // so typing "a" in the middle of "X1Z" gives "X1AZ" with the cursor still just after the A
        // rather than at the end.
        connect(e, &QLineEdit::textEdited, e, [e](const QString &text) {
            const QString upper = text.toUpper();
            if (upper != text) {
                const int pos = e->cursorPosition();
                e->setText(upper);
                e->setCursorPosition(pos);
            }
        });
    }
    // Writable fields show aqua while the operator is in them.
    for (QWidget *w : findChildren<QWidget *>()) {
        // Edits inside a combo box or a date edit are skipped, so only the outer control takes the
        // focus colour; the three picker fields keep their information colour.
        const bool inner = qobject_cast<QComboBox *>(w->parentWidget()) || qobject_cast<QAbstractSpinBox *>(w->parentWidget());
        if (!inner && (qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QComboBox *>(w))
            && w != Ed_Nation && w != Ed_Region && w != Ed_Nationality)
            OrvoStyle::ColourOnFocus(w);
    }
    // Key preview: the form sees the keys of every control first.
    installEventFilter(this);
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
    for (QComboBox *c : {Cb_LCardType, Cb_FCardType})
        c->lineEdit()->installEventFilter(this);

    // textChanged, not textEdited: a setText from a lookup or a refill also runs Ed_LIDCardChange.
    connect(Ed_LIDCard, &QLineEdit::textChanged, this, [this] { Ed_LIDCardChange(); });
    connect(Btn_LSave, &QPushButton::clicked, this, [this] { Btn_LSaveClick(); });
    connect(Btn_LClear, &QPushButton::clicked, this, [this] { Btn_LClearClick(); });
    connect(Btn_FSave, &QPushButton::clicked, this, [this] { Btn_FSaveClick(); });
    connect(Btn_FClear, &QPushButton::clicked, this, [this] { Btn_FClearClick(); });
    connect(Sbt_Validate, &QPushButton::clicked, this, [this] { Sbt_ValidateClick(); });
    connect(Chb_TopShow, &QCheckBox::clicked, this, [this] { Chb_TopShowClick(); });
    // The foreign card type gets its default only when it is empty, so a type the operator chose
    // survives page switches.
    connect(Page_Person, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == 1 && Cb_FCardType->currentText().isEmpty())
            Cb_FCardType->setEditText(dm() ? dm()->DefaultFCardType : QString());
        (page == 1 ? static_cast<QWidget *>(Ed_FCardNum) : Ed_LIDCard)->setFocus();
    });
    // Picking a date writes it into the masked edit and returns the focus there. Resets block this
    // signal so the typed birthday stays blank.
    connect(Dtp_LBirthDay, &QDateEdit::dateChanged, this, [this](QDate d) {
        MEd_LBirthDay->setText(d.toString(u"yyyy-MM-dd"_s));
        MEd_LBirthDay->setFocus();
    });
    connect(DTP_FBirthDay, &QDateEdit::dateChanged, this, [this](QDate d) {
        MEd_FBirthDay->setText(d.toString(u"yyyy-MM-dd"_s));
        MEd_FBirthDay->setFocus();
    });
}

// ---- start --------------------------------------------------------------------------

bool TFrm_Manual::ReadRunParameters(const QStringList &words)
{
    // False without a data module or without any word; a refusal by SetRunParameters is also
    // logged with its reason.
    Manual::TDM_Main *m = dm();
    if (!m || words.isEmpty())
        return false;
    QString error;
    if (!m->SetRunParameters(words, &error)) {
        TFileOper::WriteLog(u"读取运行参数失败,程序无法运行,错误原因:"_s + error);
        return false;
    }
    StatusUser->setText(u" 当前用户："_s + m->UserName);
    return true;
}

void TFrm_Manual::SetDateFormat()
{
    // Nothing to set: every date this terminal shows or parses uses its own fixed formats
    // ("yyyy-MM-dd", "hh:mm:ss"), and the machine's settings are never touched.
}

// Each step needs the one before it: parameters, then connection, then configuration. A failure
// shows its box and returns false, and a failed connection also opens the connection dialog before
// returning.
bool TFrm_Manual::FormCreate(const QStringList &words)
{
    Manual::TDM_Main *m = dm();
    if (!ReadRunParameters(words)) {
        TVeskPublic::ShowError(u"没有足够的运行参数,请先运行【Orvo】"_s);
        return false;
    }
    if (!m->GetConnectionDB()) {
        TVeskPublic::ShowError(u"连接数据库失败,请配置数据库连接"_s);
        dbConnectOpener()(m->ExePath);
        return false;
    }
    if (!m->Func_GetLocalConfigInfo()) {
        TVeskPublic::ShowError(u"获取系统配置信息失败,无法登录系统"_s);
        return false;
    }
    SetDateFormat();
    // Both ids start from the terminal number and this second's stamp, ending in M01 for the
    // domestic id and F01 for the foreign id. Terminal T and stamp S give TSM01 and TSF01.
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMddHHmmss"_s);
    m->LastPersonId = m->TerminalNum() + stamp + u"M01"_s;
    m->LastForeignId = m->TerminalNum() + stamp + u"F01"_s;

    // The shared ID checks read this terminal's settings.
    TIDCardCheck::SetRegionLookup([](const QString &code) {
        Manual::TDM_Main *d = dm();
        return d ? d->GetRegionNameWithFallback(code) : QString();
    });
    TIDCardCheck::SetConsistencyModeSource([] {
        Manual::TDM_Main *d = dm();
        return d ? d->ConsistencyMode : 3;
    });

    // Signals are blocked so that setting the start date neither writes into the typed birthday
    // edits nor moves the focus.
    Dtp_LBirthDay->blockSignals(true);
    DTP_FBirthDay->blockSignals(true);
    Dtp_LBirthDay->setDate(thirtyYearsAgo());
    DTP_FBirthDay->setDate(thirtyYearsAgo());
    Dtp_LBirthDay->blockSignals(false);
    DTP_FBirthDay->blockSignals(false);
    // The pickers list from this terminal's connection; they go with the form.
    m_codePicker = new TFrm_CodeFilter(this);
    m_regionPicker = new TFrm_RegionFilter(this);
    for (TCodePickerBase *p : {m_codePicker, m_regionPicker})
        p->SetConnection([] { return dm() ? dm()->database() : QSqlDatabase(); });
    // LoadCardTypes leaves both lists with no choice, so SetPageState's default foreign type must
    // come after it.
    LoadCardTypes();
    SetPageState();
    // Today's count is shown before the window appears.
    StatPersonInfo();
    return true;
}

// FormShow runs on the first show only; m_shown also lets moveEvent start saving the place from
// then on.
void TFrm_Manual::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    FormShow();
}

void TFrm_Manual::FormShow()
{
    Manual::TDM_Main *m = dm();
    // ClearLocalInfo clears only the current page, so page 0 is made current first.
    Page_Person->setCurrentIndex(0);
    ClearLocalInfo();
    StatusTel->setText(u"  客服热线：["_s + (m ? m->ServiceTel : QString()) + u"]"_s);
    placeWindow();
    // Without a resident query address, the query button is hidden and the number edit takes its
    // room.
    if (m && m->ResidentQueryURL.isEmpty()) {
        Sbt_Validate->hide();
        Ed_LIDCard->setMinimumWidth(Ed_LIDCard->width() + 59);
    }
    // Registered once the window is on the screen; the station answers while the send waits.
    QTimer::singleShot(0, this, [this] { sendRegistration(); });
}

void TFrm_Manual::placeWindow()
{
    Manual::TDM_Main *m = dm();
    // m_placing tells moveEvent that these moves are the program's, so they are not written back
    // as the operator's.
    m_placing = true;
    // A saved place is used unless both values are 0; otherwise the window goes bottom-right with
    // 20 px to spare. With an available area of 1920x1040 at the origin and a 605x445 frame: x =
    // 1920-605-20 = 1295, y = 1039+1-445-20 = 575.
    if (m && (m->FormLeft != 0 || m->FormTop != 0)) {
        move(m->FormLeft, m->FormTop);
    } else if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QSize size = frameGeometry().size();
        move(area.width() - size.width() - 20, area.bottom() + 1 - size.height() - 20);
    }
    m_placing = false;
}

void TFrm_Manual::sendRegistration()
{
    Manual::TDM_Main *m = dm();
    // Nothing is sent without a data module or a handle to send to.
    if (!m || m->MainHandle == 0)
        return;
    // lParam carries this form's message-window handle, so replies come to WndProc.
    Win::SendMessage(m->MainHandle, OrvoMsg::WM_MANUAL_REGISTER, OrvoMsg::WM_MANUAL_REGISTER_WPARAM,
                     Win::LPARAM(Handle()));
}

Win::LRESULT TFrm_Manual::WndProc(uint msg, Win::WPARAM wParam, Win::LPARAM lParam)
{
    try {
        // Every message is answered 0, and a throw is caught so none leaves the native callback.
        switch (msg) {
        case OrvoMsg::WM_BRING_TO_FRONT:
            // This only turns top-most on, and it does so through the check box so the box and the
            // window agree; a box already checked is left alone.
            if (!Chb_TopShow->isChecked()) {
                Chb_TopShow->setChecked(true);
                Chb_TopShowClick();
            }
            return 0;
        case OrvoMsg::WM_MANUAL_REPLY:
            // A reply with any other wParam is ignored; the matching one leaves lParam in
            // PeerValue.
            if (wParam == OrvoMsg::WM_MANUAL_REPLY_WPARAM) {
                if (Manual::TDM_Main *m = dm())
                    m->PeerValue = lParam;
            }
            return 0;
        case Win::WM_SETTOPMOST:
            // Sets the flag directly and leaves Chb_TopShow as it is.
            setTopMost(wParam != 0);
            return 0;
        default:
            return 0;
        }
    } catch (...) {
        return 0;
    }
}

void TFrm_Manual::Chb_TopShowClick()
{
    setTopMost(Chb_TopShow->isChecked());
}

void TFrm_Manual::setTopMost(bool on)
{
    // When nothing changes, nothing is done; setting the same flag again would hide and re-show
    // the window for no reason.
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == on)
        return;
    const bool visible = isVisible();
    const QPoint place = pos();
    m_placing = true;
    // In Qt, changing window flags hides a visible window, so it is moved back to its place and
    // shown again; m_placing keeps these moves from being saved.
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) {
        move(place);
        show();
    }
    m_placing = false;
}

void TFrm_Manual::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Only the operator's moves are saved: after the first show, outside program placement, and
    // while visible.
    if (m_shown && !m_placing && isVisible())
        m_saveTimer->start();
}

void TFrm_Manual::closeEvent(QCloseEvent *event)
{
    // The pickers are closed so that none stays open after the form closes.
    closePickers();
    QWidget::closeEvent(event);
}

// ---- keys, focus and pickers -------------------------------------------------------

bool TFrm_Manual::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Form keys are handled first, and a key that handleKey consumes never reaches the
        // control.
        if (handleKey(watched, key->key(), key->modifiers()))
            return true;
        // The foreign number takes letters, digits and the characters of item S0004 only.
        if (watched == Ed_FCardNum && !key->text().isEmpty() && !(key->modifiers() & Qt::ControlModifier)
            && !foreignKeyAllowed(key->text()))
            return true;
        break;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        // Another window taking the keyboard and giving it back (a picker opening and closing,
        // a menu) neither leaves nor enters the field: the field keeps the form's focus.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            break;
        if (event->type() == QEvent::FocusIn)
            fieldEntered(watched);
        else
            fieldLeft(watched);
        break;
    }
    case QEvent::MouseButtonPress:
        // A click opens the picker even when the field already holds a value, so the operator can
        // change it.
        if (watched == Ed_Nation || watched == Ed_Region || watched == Ed_Nationality)
            openPicker(static_cast<QLineEdit *>(watched), true);
        break;
    default:
        break;
    }
    // Nothing is eaten past this point; the event goes on to the watched widget.
    return QWidget::eventFilter(watched, event);
}

void TFrm_Manual::fieldEntered(QObject *watched)
{
    // Entering an empty picker field opens its picker, while entering any other editable field
    // closes the pickers.
    if (auto *edit = qobject_cast<QLineEdit *>(watched); edit && edit->isReadOnly()) {
        if (edit == Ed_Nation || edit == Ed_Region || edit == Ed_Nationality)
            openPicker(edit, false);
    } else if (watched->isWidgetType() && watched != this
               && (qobject_cast<QLineEdit *>(watched) || qobject_cast<QPlainTextEdit *>(watched)
                   || qobject_cast<QComboBox *>(watched))) {
        // The colour comes from the field's own focus rule (ColourOnFocus): restyling a
        // combo box here, while it opens its list, would end the terminal.
        closePickers();
    }
}

void TFrm_Manual::fieldLeft(QObject *watched)
{
    // Leaving the region copies it into the address when the address is still empty, then closes
    // the picker.
    if (watched == Ed_Region)
        Ed_RegionExit();
}

// True consumes the key. A throw is caught and the key passes on to the control.
bool TFrm_Manual::handleKey(QObject *watched, int key, Qt::KeyboardModifiers modifiers)
{
    try {
        const bool page0 = Page_Person->currentIndex() == 0;
        if (key == Qt::Key_F1) {
            Manual::TDM_Main *m = dm();
            // F1 switches pages only when foreign entry is "Y"; otherwise it always returns to the
            // domestic page.
            switchPage(m && m->ForeignEntry == u"Y"_s ? (page0 ? 1 : 0) : 0);
            return true;
        }
        if (key == Qt::Key_F2) {
            (page0 ? Btn_LClear : Btn_FClear)->click();
            return true;
        }
        // Ctrl+S is consumed even while saving is disabled, so the control never sees it.
        if (key == Qt::Key_S && (modifiers & Qt::ControlModifier)) {
            QPushButton *save = page0 ? Btn_LSave : Btn_FSave;
            if (save->isEnabled())
                save->click();
            return true;
        }
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        auto *edit = qobject_cast<QLineEdit *>(watched);
        // In the read-only picker fields, Down opens the picker even over a value. Enter moves on
        // when the field is filled and opens the picker when it is empty. Other keys pass to the
        // read-only edit.
        if (edit && (edit == Ed_Nation || edit == Ed_Region || edit == Ed_Nationality)) {
            if (key == Qt::Key_Down) {
                openPicker(edit, true);
                return true;
            }
            if (enter) {
                if (!trimmed(edit->text()).isEmpty())
                    focusNextChild();
                else
                    openPicker(edit, false);
                return true;
            }
            return false;
        }
        if (!enter)
            return false;
        // Enter in a number field looks the person up instead of moving on.
        if (watched == Ed_LIDCard) {
            Ed_LIDCardEnter();
            return true;
        }
        if (watched == Ed_FCardNum) {
            Ed_FCardNumEnter();
            return true;
        }
        // Enter in the address jumps to the save button instead of starting a new line.
        if (watched == ME_Address) {
            Btn_LSave->setFocus();
            return true;
        }
        // Plain fields move to the next child on Enter; other widgets, such as the buttons, get
        // the key unchanged.
        const bool moves = watched == Cb_LCardType || watched == Cb_FCardType
            || watched == Cb_LCardType->lineEdit() || watched == Cb_FCardType->lineEdit()
            || watched == MEd_LBirthDay || watched == MEd_FBirthDay || watched == Ed_Name
            || watched == Ed_SurName || watched == Ed_EngName;
        if (moves) {
            focusNextChild();
            return true;
        }
    } catch (...) {
    }
    return false;
}

void TFrm_Manual::switchPage(int page)
{
    Manual::TDM_Main *m = dm();
    Page_Person->setCurrentIndex(page);
    // As on a tab change, the foreign type default fills only an empty edit.
    if (page == 1) {
        if (Cb_FCardType->currentText().isEmpty() && m)
            Cb_FCardType->setEditText(m->DefaultFCardType);
        Ed_FCardNum->setFocus();
    } else {
        Ed_LIDCard->setFocus();
    }
}

void TFrm_Manual::openPicker(QLineEdit *edit, bool evenWithText)
{
    // A disabled field closes the pickers rather than opening one.
    if (!edit->isEnabled()) {
        closePickers();
        return;
    }
    const bool page0 = Page_Person->currentIndex() == 0;
    // No picker opens while the current page's save button is disabled.
    if (!(page0 ? Btn_LSave : Btn_FSave)->isEnabled())
        return;
    if (!evenWithText && !trimmed(edit->text()).isEmpty())
        return;
    // The tooltip picks the picker: "1" gives the region picker and anything else the code picker.
    // The picker not chosen is hidden first.
    const bool region = edit->toolTip() == u"1"_s;
    TCodePickerBase *picker = region ? m_regionPicker : m_codePicker;
    TCodePickerBase *other = region ? m_codePicker : m_regionPicker;
    if (other && other->isVisible())
        other->hide();
    if (!picker)
        return;
    // When the picker is already open for this edit, nothing is done, so a click or focus does not
    // reopen it.
    if (picker->isVisible() && picker->TargetEdit == edit)
        return;
    if (region)
        picker->ShowUnder(edit);
    else
        static_cast<TFrm_CodeFilter *>(picker)->OpenUnder(edit);
}

void TFrm_Manual::closePickers()
{
    for (TCodePickerBase *p : {m_codePicker, m_regionPicker}) {
        if (p && p->isVisible())
            p->hide();
    }
}

void TFrm_Manual::Ed_RegionExit()
{
    if (trimmed(ME_Address->toPlainText()).isEmpty())
        ME_Address->setPlainText(trimmed(Ed_Region->text()));
    closePickers();
}

bool TFrm_Manual::foreignKeyAllowed(const QString &text) const
{
    Manual::TDM_Main *m = dm();
    for (QChar c : text) {
        // Keys that type nothing (Backspace, Enter, Tab, Delete) always pass.
        const bool plain = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')
            || c.unicode() < 0x20 || c.unicode() == 0x7f;
        // With ForeignCardChars "-", typing "A1-" is taken and "/" is refused; with it empty, only
        // letters and digits pass.
        if (!plain && !(m && !m->ForeignCardChars.isEmpty() && m->ForeignCardChars.contains(c)))
            return false;
    }
    return true;
}

// ---- card types and pages -----------------------------------------------------------

void TFrm_Manual::LoadCardTypes()
{
    // Relies on the data module; FormCreate calls this only after ReadRunParameters has found one.
    Manual::TDM_Main *m = dm();
    // HmtDomestic "L" switches both lists to their other code type.
    const bool hmtDomestic = m->HmtDomestic == u"L"_s;
    auto fill = [](QComboBox *box, const QStringList &names) {
        box->clear();
        box->addItems(names);
        // A filled list chooses nothing by itself: the text stays empty until it is set.
        box->setCurrentIndex(-1);
    };
    fill(Cb_LCardType, m->Func_GetCodeNames(hmtDomestic ? u"004"_s : u"030"_s));
    fill(Cb_FCardType, m->Func_GetCodeNames(hmtDomestic ? u"031"_s : u"005"_s));
}

void TFrm_Manual::SetPageState()
{
    Manual::TDM_Main *m = dm();
    // With foreign entry "N", the tab bar goes and F1 cannot leave page 0; the foreign type still
    // gets its default.
    if (m->ForeignEntry == u"N"_s) {
        Page_Person->tabBar()->hide();
        Cb_FCardType->setEditText(m->DefaultFCardType);
    }
    // Only one tab is renamed: page 0 for "L", page 1 otherwise.
    if (m->HmtDomestic == u"L"_s)
        Page_Person->setTabText(0, u"国内人员登记(含港澳台人员)"_s);
    else
        Page_Person->setTabText(1, u"国外人员登记(含港澳台人员)"_s);
}

QString TFrm_Manual::localCardCode() const
{
    return TManualEntry::LocalCardCode(Cb_LCardType->currentText());
}

QString TFrm_Manual::MaskedText(const QLineEdit *edit)
{
    // displayText keeps the mask's dashes and blanks, which text() would drop.
    return edit->displayText();
}

bool TFrm_Manual::IsBlankDate(const QLineEdit *edit)
{
    return edit->displayText() == BlankDate;
}

void TFrm_Manual::setSex(QRadioButton *man, QRadioButton *woman, const QString &code)
{
    (code == u"1"_s ? man : woman)->setChecked(true);
}

void TFrm_Manual::uncheck(QRadioButton *a, QRadioButton *b)
{
    // An auto-exclusive button cannot be unchecked once one is checked, so exclusivity is switched
    // off for the clear and then back on.
    for (QRadioButton *r : {a, b}) {
        r->setAutoExclusive(false);
        r->setChecked(false);
        r->setAutoExclusive(true);
    }
}

void TFrm_Manual::ClearLocalInfo()
{
    Manual::TDM_Main *m = dm();
    // Only the current page is cleared, so a save on either page clears that page.
    if (Page_Person->currentIndex() == 0) {
        Cb_LCardType->setEditText(m ? m->DefaultLCardType : QString());
        Ed_LIDCard->clear();
        Ed_Name->clear();
        Ed_Nation->clear();
        MEd_LBirthDay->clear();
        Ed_Region->clear();
        ME_Address->clear();
        // The picker is reset with signals off so the cleared birthday edit stays blank.
        Dtp_LBirthDay->blockSignals(true);
        Dtp_LBirthDay->setDate(thirtyYearsAgo());
        Dtp_LBirthDay->blockSignals(false);
        uncheck(Rbt_LNan, Rbt_LNv);
        Img_Card->clear();
        Ed_LIDCard->setFocus();
    } else {
        Cb_FCardType->setEditText(m ? m->DefaultFCardType : QString());
        Ed_FCardNum->clear();
        Ed_SurName->clear();
        Ed_EngName->clear();
        Ed_Nationality->clear();
        MEd_FBirthDay->clear();
        DTP_FBirthDay->blockSignals(true);
        DTP_FBirthDay->setDate(thirtyYearsAgo());
        DTP_FBirthDay->blockSignals(false);
        uncheck(Rbt_FNan, Rbt_FNv);
        Ed_FCardNum->setFocus();
    }
}

void TFrm_Manual::StatPersonInfo()
{
    try {
        bool ok = false;
        // A throw from the count is logged and the label keeps its figure.
        const QString count = dm()->GetTodayCount(&ok).trimmed();
        // Unanswered is not "none today": the count shown stays until the database answers.
        if (ok)
            Lb_DayCountPerson->setText(count.isEmpty() ? u"0"_s : count);
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"统计人员信息时失败,StatPersonInfo中错误:"_s + logError(e));
    }
}

// ---- the domestic number ------------------------------------------------------------

void TFrm_Manual::Ed_LIDCardEnter()
{
    Manual::TDM_Main *m = dm();
    const QString number = trimmed(Ed_LIDCard->text());
    // An empty number stops here with an error, and the focus stays on the number.
    if (number.isEmpty()) {
        TVeskPublic::ShowError(u"国内人员【证件号码】不能为空"_s);
        Ed_LIDCard->setFocus();
        return;
    }
    const QString code = localCardCode();
    // Other card types skip the length and ID checks and only look in the history under their own
    // code.
    if (!TManualEntry::IsIdType(code)) {
        FillLocalHistory(code, number);
        Btn_LSave->setFocus();
        return;
    }
    // ID numbers must be 15 or 18 characters long.
    if (number.size() != 15 && number.size() != 18) {
        TVeskPublic::ShowError(u"您填写的【身份证号】位数不对,请核对!"_s);
        Ed_LIDCard->setFocus();
        return;
    }
    // With a resident query address, that query is tried first; when it finds the person it has
    // filled the page, and the local parse is skipped.
    if (!m->ResidentQueryURL.isEmpty() && QueryCKPersonInfo()) {
        Btn_LSave->setFocus();
        return;
    }
    TIDCardCheck check;
    // Reached when there is no query address or the query found nothing. The number itself gives
    // sex, birthday and region, and the region also overwrites the address.
    if (check.ParseIDCardNo(number)) {
        setSex(Rbt_LNan, Rbt_LNv, check.SexCode);
        MEd_LBirthDay->setText(check.BirthText);
        Ed_Region->setText(check.RegionName);
        ME_Address->setPlainText(check.RegionName);
    }
    Btn_LSave->setFocus();
}

void TFrm_Manual::Ed_LIDCardChange()
{
    try {
        Manual::TDM_Main *m = dm();
        if (!m)
            return;
        const QString number = trimmed(Ed_LIDCard->text());
        // On every change, 18 characters of an ID type look the person up in the history under
        // type "11" and enable the query button. Any other length disables the button when a query
        // address exists.
        if (number.size() == 18) {
            if (TManualEntry::IsIdType(localCardCode())) {
                FillLocalHistory(u"11"_s, number);
                Sbt_Validate->setEnabled(true);
            }
        } else if (!m->ResidentQueryURL.isEmpty()) {
            Sbt_Validate->setEnabled(false);
        }
    } catch (...) {
    }
}

void TFrm_Manual::Sbt_ValidateClick()
{
    QueryCKPersonInfo();
    Btn_LSave->setFocus();
}

void TFrm_Manual::Ed_FCardNumEnter()
{
    try {
        // The name is turned into a code of type "005". An unknown name gives no lookup, and the
        // focus still moves on.
        const QString code = dm()->Func_GetCodeByName(u"005"_s, Cb_FCardType->currentText());
        if (!code.isEmpty())
            FillForeignHistory(code, trimmed(Ed_FCardNum->text()));
    } catch (...) {
    }
    Ed_SurName->setFocus();
}

void TFrm_Manual::FillLocalHistory(const QString &cardType, const QString &cardNum)
{
    try {
        Manual::TDM_Main *m = dm();
        TLPersonOper oper(m->PersonStoreSource());
        TLPersonInfo person;
        // When no person is found, the page is left as typed.
        if (!oper.Func_GetPersonInfoByIDCard(cardType, cardNum, person))
            return;
        // A name equal to the not-filled marker is not copied in.
        if (person.Name != TManualEntry::NotFilled())
            Ed_Name->setText(person.Name);
        // Only the codes "1" and "2" set the sex; anything else leaves the buttons as they are.
        if (person.Sex == u"1"_s)
            Rbt_LNan->setChecked(true);
        else if (person.Sex == u"2"_s)
            Rbt_LNv->setChecked(true);
        MEd_LBirthDay->setText(TDateOper::FormatDateStamp(person.BirthDay, false));
        Ed_Nation->setText(m->Func_GetNameByCode(u"002"_s, person.Nation));
        const QString region = m->GetRegionNameWithFallback(person.Region);
        Ed_Region->setText(region);
        // An empty stored address falls back to the region name.
        ME_Address->setPlainText(person.Address.isEmpty() ? region : person.Address);
    } catch (...) {
    }
}

void TFrm_Manual::FillForeignHistory(const QString &cardType, const QString &cardNum)
{
    try {
        Manual::TDM_Main *m = dm();
        TFPersonOper oper(m->PersonStoreSource());
        TFPersonInfo person;
        // When no person is found, the foreign page is left as typed.
        if (!oper.Func_GetPersonInfoByIDCard(cardType, cardNum, person))
            return;
        Ed_SurName->setText(person.SurName);
        Ed_EngName->setText(person.EngName);
        if (person.Sex == u"1"_s)
            Rbt_FNan->setChecked(true);
        else if (person.Sex == u"2"_s)
            Rbt_FNv->setChecked(true);
        MEd_FBirthDay->setText(TDateOper::FormatDateStamp(person.Birthday, false));
        Ed_Nationality->setText(m->Func_GetNameByCode(u"003"_s, person.Nationality));
    } catch (...) {
    }
}

void TFrm_Manual::FillFromIDCard()
{
    // Only ID card types are completed from the number, and the page is rewritten only when
    // TManualEntry reports that it filled something.
    if (!TManualEntry::IsIdType(localCardCode()))
        return;
    TManualLocalPerson person = localPerson();
    if (TManualEntry::FillFromIDCard(person))
        showLocalPerson(person);
}

// ---- checks and saving (TManualEntry) -----------------------------------------------

TManualLocalPerson TFrm_Manual::localPerson() const
{
    TManualLocalPerson p;
    p.cardType = trimmed(Cb_LCardType->currentText());
    p.cardTypeListed = TSysOper::IsComboTextListed(Cb_LCardType);
    p.cardNum = trimmed(Ed_LIDCard->text());
    p.name = trimmed(Ed_Name->text());
    p.sex = checkedSex(Rbt_LNan, Rbt_LNv);
    // A blank birthday is sent as empty; a partly typed one goes on as displayed, underscores
    // included, for the check to judge.
    p.birthDay = IsBlankDate(MEd_LBirthDay) ? QString() : trimmed(MaskedText(MEd_LBirthDay));
    p.nation = trimmed(Ed_Nation->text());
    p.region = trimmed(Ed_Region->text());
    p.address = trimmed(ME_Address->toPlainText());
    // The photo is included only when the label holds one, such as a photo from the resident
    // query.
    if (!Img_Card->pixmap().isNull())
        p.photo = Img_Card->pixmap().toImage();
    return p;
}

void TFrm_Manual::showLocalPerson(const TManualLocalPerson &p)
{
    // Only what a check completed changes: an edit keeps what the operator typed.
    if (p.name != trimmed(Ed_Name->text()))
        Ed_Name->setText(p.name);
    // The sex is set only when known, and the birthday only into a blank edit.
    if (!p.sex.isEmpty())
        setSex(Rbt_LNan, Rbt_LNv, p.sex);
    if (!p.birthDay.isEmpty() && IsBlankDate(MEd_LBirthDay))
        MEd_LBirthDay->setText(p.birthDay);
    if (p.nation != trimmed(Ed_Nation->text()))
        Ed_Nation->setText(p.nation);
    if (p.region != trimmed(Ed_Region->text()))
        Ed_Region->setText(p.region);
    if (p.address != trimmed(ME_Address->toPlainText()))
        ME_Address->setPlainText(p.address);
}

TManualForeignPerson TFrm_Manual::foreignPerson() const
{
    TManualForeignPerson p;
    p.cardType = trimmed(Cb_FCardType->currentText());
    p.cardTypeListed = TSysOper::IsComboTextListed(Cb_FCardType);
    p.cardNum = trimmed(Ed_FCardNum->text());
    p.surName = trimmed(Ed_SurName->text());
    p.engName = trimmed(Ed_EngName->text());
    p.sex = checkedSex(Rbt_FNan, Rbt_FNv);
    p.birthDay = IsBlankDate(MEd_FBirthDay) ? QString() : trimmed(MaskedText(MEd_FBirthDay));
    p.nationality = trimmed(Ed_Nationality->text());
    return p;
}

QString TFrm_Manual::checkedSex(const QRadioButton *man, const QRadioButton *woman)
{
    // Man gives "1", woman "2", and neither gives empty.
    return man->isChecked() ? u"1"_s : woman->isChecked() ? u"2"_s : QString();
}

bool TFrm_Manual::tell(const TManualCheck &check, bool foreign)
{
    // A passed check shows nothing.
    if (check.ok)
        return true;
    // An empty warning moves the focus without a box; the error flag chooses between an error box
    // and a warning box.
    if (!check.warning.isEmpty())
        (check.error ? TVeskPublic::ShowError : TVeskPublic::ShowWarning)(check.warning);
    QWidget *focus = nullptr;
    switch (check.focus) {
    case TManualField::CardType: focus = foreign ? Cb_FCardType : Cb_LCardType; break;
    case TManualField::CardNum: focus = foreign ? Ed_FCardNum : Ed_LIDCard; break;
    case TManualField::BirthDay: focus = foreign ? MEd_FBirthDay : MEd_LBirthDay; break;
    case TManualField::SurName: focus = Ed_SurName; break;
    case TManualField::EngName: focus = Ed_EngName; break;
    case TManualField::Nationality: focus = Ed_Nationality; break;
    case TManualField::None: break;
    }
    if (focus)
        focus->setFocus();
    return false;
}

bool TFrm_Manual::CheckLocalInfo()
{
    TManualLocalPerson person = localPerson();
    // The check runs on a snapshot of the page, and whatever it completed there is written back
    // before the verdict, pass or fail.
    const TManualCheck check = TManualEntry::CheckLocal(person);
    showLocalPerson(person);
    return tell(check, false);
}

bool TFrm_Manual::CheckForeignInfo()
{
    return tell(TManualEntry::CheckForeign(foreignPerson()), true);
}

void TFrm_Manual::Btn_LSaveClick()
{
    if (!CheckLocalInfo())
        return;
    const QString name = trimmed(Ed_Name->text());
    // When the name is the not-filled marker, the tip names the card number instead.
    saveAndTell(SaveLocalInfo(), Lb_LSaveTip, name == TManualEntry::NotFilled() ? trimmed(Ed_LIDCard->text()) : Ed_Name->text(),
                u"保存国内人员信息失败"_s);
}

void TFrm_Manual::Btn_LClearClick()
{
    ClearLocalInfo();
}

void TFrm_Manual::Btn_FSaveClick()
{
    if (!CheckForeignInfo())
        return;
    // The tip names the foreign person as surname, a space, then the given name.
    const QString shown = trimmed(Ed_SurName->text()) + u" "_s + trimmed(Ed_EngName->text());
    saveAndTell(SaveForeignInfo(), Lb_FSaveTip, shown, u"保存国外人员信息失败"_s);
}

void TFrm_Manual::saveAndTell(bool saved, QLabel *tip, const QString &shown, const QString &failure)
{
    if (saved) {
        tip->setText(u"【"_s + shown + u"】的信息保存成功"_s);
        // A successful save clears the current page, which is the page that saved.
        ClearLocalInfo();
    } else {
        // The save's own failure text wins over the generic one.
        TVeskPublic::ShowError(m_saveFailure.isEmpty() ? failure : m_saveFailure);
    }
}

void TFrm_Manual::Btn_FClearClick()
{
    ClearLocalInfo();
}

bool TFrm_Manual::SaveLocalInfo()
{
    const TManualSaved saved = TManualEntry::SaveLocal(localPerson());
    // Set before the stored test, so each save replaces the previous failure text, leaving it
    // empty on success.
    m_saveFailure = saved.failure;
    if (!saved.stored)
        return false;
    // The count is refreshed only after a save that stored the person.
    StatPersonInfo();
    // The person is stored, but a watch list could not be asked: say so, a hit may be
    // missing.
    if (saved.compareFailed)
        TVeskPublic::ShowWarning(TFrm_PersonCollect::CompareFailedText());
    return true;
}

bool TFrm_Manual::SaveForeignInfo()
{
    const TManualSaved saved = TManualEntry::SaveForeign(foreignPerson());
    m_saveFailure = saved.failure;
    if (!saved.stored)
        return false;
    StatPersonInfo();
    return true;
}

// ---- the resident-population query --------------------------------------------------

bool TFrm_Manual::QueryCKPersonInfo()
{
    try {
        const QString number = trimmed(Ed_LIDCard->text());
        // Clears the page, puts the number back and completes the page from the number alone.
        // Putting the number back fires textChanged, so an 18-character ID number is looked up in
        // the history again first.
        auto refill = [this, &number] {
            ClearLocalInfo();
            Ed_LIDCard->setText(number);
            FillFromIDCard();
        };
        // A refused query, or one made while the query button is disabled, refills the page from
        // the number and reports not found.
        if (!tell(TManualEntry::QueryAllowed(Cb_LCardType->currentText(), number), false)
            || !Sbt_Validate->isEnabled()) {
            refill();
            return false;
        }
        TLPersonInfo person;
        person.CardNum = number;
        // Preset so that a panel which fails without a message of its own still has one to show.
        person.Field10 = u"查询全国常口库错误"_s;
        bool found = false;
        {
            // The panel is modal and scoped, so it is gone before the page is filled.
            TFrm_QueryNetData panel(this);
            panel.Person = &person;
            panel.Found = false;
            panel.exec();
            found = panel.Found;
        }
        if (found) {
            Ed_Name->setText(person.Name);
            setSex(Rbt_LNan, Rbt_LNv, person.Sex);
            // The panel returns the birthday, nation and region in Field3, Field2 and Field4, and
            // the photo as Base64 in Field1.
            MEd_LBirthDay->setText(person.Field3);
            Ed_Nation->setText(person.Field2);
            Ed_Region->setText(person.Field4);
            ME_Address->setPlainText(person.Address);
            if (!person.Field1.isEmpty())
                TImgOper::Base64ToImage(person.Field1, Img_Card);
        } else {
            TVeskPublic::AppMessageBox(person.Field10, u"提示"_s, QMessageBox::Warning);
            refill();
        }
        // Every query that reaches the panel is counted, found or not.
        TManualEntry::CountQuery();
        return found;
    } catch (const std::exception &e) {
        // A throw is logged and shown, and counts as not found.
        TFileOper::WriteLog(u"查询全国常口库失败,QueryCKPersonInfo中错误:"_s + logError(e));
        TVeskPublic::AppMessageBox(u"查询全国常口库异常,请稍候重试!"_s, u"提示"_s, QMessageBox::Warning);
        return false;
    }
}
