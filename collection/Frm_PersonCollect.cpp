#include "Frm_PersonCollect.h"

#include "BackgroundQuery.h"
#include "ConfigDataModule.h"
#include "IDCardCheck.h"
#include "LPersonInfo.h"
#include "CardSave.h"
#include "LPersonOper.h"
#include "MainDataModule.h"
#include "OrvoMessages.h"
#include "OrvoStyle.h"
#include "ReadIDThread.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {


TDM_Main *dm()
{
    return TDM_Main::instance();
}

TDM_Config *config()
{
    return TDM_Config::instance();
}

QString exceptionText(const std::exception &e)
{
    return QString::fromLocal8Bit(e.what());
}

// Panels and labels that keep their own look under the application's style sheet.
void tagOwnLook(QWidget *w)
{
    OrvoStyle::OptOut(w);
}

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    tagOwnLook(l);
    return l;
}

void setColor(QWidget *w, const QColor &color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    w->setPalette(p);
}

// Reads one statement's first value as a sum/count: "0" for an empty result.
QString sumOrZero(const QString &value)
{
    return value.trimmed().isEmpty() ? u"0"_s : value.trimmed();
}

} // namespace

TFrm_PersonCollect::TFrm_PersonCollect(QWidget *parent)
    : QWidget(parent),
      m_window([this](uint msg, Win::WPARAM w, Win::LPARAM l) { return WndProc(msg, w, l); },
               u"TFrm_PersonCollect"_s, u"人员采集窗体"_s),
      m_card(std::make_shared<TCardInfo>())
{
    setObjectName(u"Frm_PersonCollect"_s);
    setWindowTitle(u"人员采集窗体"_s);
    buildLayout();
    FormCreate();
}

TFrm_PersonCollect::~TFrm_PersonCollect()
{
    // FormDestroy. Leaving the reader running would have it report into a window that is
    // gone (its sends then give 0); it stops after its round.
    if (TDM_Main *m = dm()) {
        m->IsReading = false;
        qint64 mine = Handle();
        m->CollectFormHandle.compare_exchange_strong(mine, 0);
    }
    m_restartPending = false;
    // A count still running is waited for; its answer is dropped.
    delete m_counts;
    m_counts = nullptr;
    // A reader still in its round is given up rather than waited for here (it may be waiting
    // in a send to this thread): it stops after the round and frees itself. The program's
    // exit stops and waits for it first (StopReader).
    if (m_reader) {
        m_reader->OnTerminate = nullptr;
        m_reader->RequestStop();
        if (m_reader->isRunning()) {
            TReadIDThread *ending = m_reader.release();
            connect(ending, &QThread::finished, ending, [ending] {
                if (TDM_Main *m = dm())
                    m->ReaderRunning = false;
                ending->deleteLater();
            });
            if (ending->isFinished())   // ended before the connection was made
                ending->deleteLater();
        } else if (TDM_Main *m = dm()) {
            m->ReaderRunning = false;
        }
    }
}

bool TFrm_PersonCollect::ReaderThreadRunning() const
{
    return m_reader && m_reader->isRunning();
}

void TFrm_PersonCollect::StopReading()
{
    if (TDM_Main *m = dm())
        m->IsReading = false;
    m_restartPending = false;
    if (m_reader)
        m_reader->RequestStop();
}

bool TFrm_PersonCollect::StopReader(int msecs)
{
    StopReading();
    if (!m_reader)
        return true;
    // The reader may be waiting in a send to this (GUI) thread: release it rather than wait
    // on it.
    Win::AbortBlockingSends(true);
    return m_reader->wait(QDeadlineTimer(msecs));
}

void TFrm_PersonCollect::buildLayout()
{
    auto *root = new QVBoxLayout(this);

    Lb_Title = new QLabel(u"* 居民二代身份证信息 *"_s, this);
    Lb_Title->setAlignment(Qt::AlignCenter);
    root->addWidget(Lb_Title);

    auto *top = new QHBoxLayout;
    root->addLayout(top, 1);

    // Person fields: read-only, collection happens by card only.
    // Kept to a readable width beside the card; stretched across a wide screen the values
    // drift far from their captions.
    auto *fieldsPanel = new QWidget(this);
    fieldsPanel->setMaximumWidth(520);
    top->addWidget(fieldsPanel, 1, Qt::AlignTop);
    top->addSpacing(16);
    auto *fields = new QGridLayout(fieldsPanel);
    fields->setContentsMargins(0, 0, 0, 0);
    Cb_LCardType = new QComboBox(this);
    // Editable so that it can show a text that is not one of the codes ("二代身份证").
    Cb_LCardType->setEditable(true);
    Cb_LCardType->setEnabled(false);
    {
        // Disabled, yet the operator still has to read it at a glance. The box's own rule
        // holds for every state: at each paint the application's sheet writes the rule's
        // colour into a copy of the box's palette, and a rule of the disabled state alone
        // leaves the other groups to differ, so each paint had a palette (and a key in Qt's
        // pixmap cache, for the arrow's picture) never seen before. The box is never enabled.
        QPalette p = Cb_LCardType->palette();
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x40, 0x40, 0x40));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x40, 0x40, 0x40));
        Cb_LCardType->setPalette(p);
        Cb_LCardType->setStyleSheet(u"QComboBox { color: #404040; }"_s);
    }
    Ed_LIDCard = new QLineEdit(this);
    Ed_LIDCard->setMaxLength(18);
    Ed_Name = new QLineEdit(this);
    Ed_Name->setMaxLength(30);
    Rbt_LNan = new QRadioButton(u"男"_s, this);
    Rbt_LNv = new QRadioButton(u"女"_s, this);
    MEd_LBirthDay = new QLineEdit(this);
    MEd_LBirthDay->setInputMask(u"####-##-##;_"_s);
    Ed_Nation = new QLineEdit(this);
    Ed_Region = new QLineEdit(this);
    ME_Address = new QPlainTextEdit(this);
    // Room for three lines of a long address, no more: it must not push the tips away.
    ME_Address->setFixedHeight(ME_Address->fontMetrics().lineSpacing() * 3 + 14);
    Lb_LSaveTip = new QLabel(this);

    auto *sexRow = new QHBoxLayout;
    sexRow->addWidget(Rbt_LNan);
    sexRow->addWidget(Rbt_LNv);
    sexRow->addStretch();

    int row = 0;
    const auto addRow = [&](const QString &caption, QWidget *w) {
        auto *l = new QLabel(caption, this);
        // The address caption sits at the memo's first line, the others beside their edit.
        if (w == ME_Address) {
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            l->setContentsMargins(0, 4, 0, 0);
        }
        fields->addWidget(l, row, 0);
        fields->addWidget(w, row++, 1);
    };
    addRow(u"证件类型"_s, Cb_LCardType);
    addRow(u"证件号码"_s, Ed_LIDCard);
    addRow(u"人员姓名"_s, Ed_Name);
    fields->addWidget(new QLabel(u"人员性别"_s, this), row, 0);
    fields->addLayout(sexRow, row++, 1);
    addRow(u"出生日期"_s, MEd_LBirthDay);
    addRow(u"人员民族"_s, Ed_Nation);
    addRow(u"户籍地区"_s, Ed_Region);
    addRow(u"住    址"_s, ME_Address);
    fields->addWidget(Lb_LSaveTip, row++, 0, 1, 2);

    for (QLineEdit *e : {Ed_LIDCard, Ed_Name, MEd_LBirthDay, Ed_Nation, Ed_Region}) {
        e->setReadOnly(true);
        OrvoStyle::SetEditColour(e, OrvoStyle::ReadOnlyColour());
        e->installEventFilter(this);
    }
    ME_Address->setReadOnly(true);
    OrvoStyle::SetEditColour(ME_Address, OrvoStyle::ReadOnlyColour());
    ME_Address->installEventFilter(this);
    Cb_LCardType->installEventFilter(this);

    // Card picture with its overlay texts. The picture keeps its own size (that of
    // Image\RdzBack.jpg) so that every value lands just right of the caption printed on it,
    // the way the card itself reads; a layout would stretch it away from the captions.
    auto *card = new QVBoxLayout;
    top->addLayout(card, 0);
    top->addStretch(1);
    Lb_ErrorTip = new QLabel(this);
    setColor(Lb_ErrorTip, Qt::red);
    Lb_ErrorTip->setWordWrap(true);
    auto *cardPanel = new QWidget(this);
    cardPanel->setObjectName(u"Pnl_Card"_s);
    constexpr int kCardWidth = 428;
    constexpr int kCardHeight = 270;
    cardPanel->setFixedSize(kCardWidth, kCardHeight);
    Img_Back = new QLabel(cardPanel);
    Img_Back->setScaledContents(true);
    Img_Back->setGeometry(0, 0, kCardWidth, kCardHeight);
    Img_LPhoto = new QLabel(cardPanel);
    Img_LPhoto->setScaledContents(true);
    Img_LPhoto->setFixedSize(102, 126);
    Img_LPhoto->move(300, 30);
    const auto overlay = [&](int x, int y, int w, int h) {
        auto *l = new QLabel(cardPanel);
        l->setGeometry(x, y, w, h);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setColor(l, Qt::black);
        return l;
    };
    // Row centres of the printed captions: 姓名 41, 性别/民族 73, 出生 105, 住址 137,
    // 公民身份号码 231.
    Lb_Name = overlay(70, 30, 220, 22);
    Lb_Sex = overlay(70, 62, 70, 22);
    Lb_Nation = overlay(194, 62, 100, 22);
    Lb_Year = overlay(70, 94, 44, 22);
    Lb_Month = overlay(118, 94, 26, 22);
    Lb_Day = overlay(148, 94, 26, 22);
    Lb_Address = overlay(70, 127, 222, 80);
    Lb_Address->setWordWrap(true);
    Lb_Address->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Lb_IDCard = overlay(128, 220, 280, 22);
    {
        QFont f = Lb_IDCard->font();
        f.setBold(true);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
        Lb_IDCard->setFont(f);
    }
    Lb_Info = new QLabel(u"请放卡..."_s, this);
    setColor(Lb_Info, Qt::blue);
    Btn_Rdz = new QPushButton(u"重启读卡器"_s, this);
    connect(Btn_Rdz, &QPushButton::clicked, this, &TFrm_PersonCollect::Btn_RdzClick);

    card->addWidget(Lb_ErrorTip);
    card->addWidget(cardPanel, 0, Qt::AlignLeft);
    auto *prompt = new QHBoxLayout;
    prompt->addWidget(Lb_Info, 1);
    prompt->addWidget(Btn_Rdz);
    card->addLayout(prompt);
    card->addStretch();

    auto *bottom = new QHBoxLayout;
    root->addLayout(bottom);

    // Tips and counters.
    auto *tips = new QGroupBox(this);
    tagOwnLook(tips);
    bottom->addWidget(tips, 1);
    auto *tl = new QGridLayout(tips);
    Lb_ServerTel = captionLabel(QString(), tips);
    Lb_CountPerson = captionLabel(u"0"_s, tips);
    Lb_DayCountPerson = captionLabel(u"0"_s, tips);
    Lb_NotUploadPerson = captionLabel(u"0"_s, tips);
    Lb_WZXH = captionLabel(u"*"_s, tips);
    Lb_WZQ = captionLabel(u"今日进站高危人员["_s, tips);
    Lb_WZNUM = captionLabel(u"0"_s, tips);
    Lb_WZH = captionLabel(u"]条"_s, tips);
    for (QLabel *l : {Lb_WZXH, Lb_WZQ, Lb_WZNUM, Lb_WZH})
        l->hide();
    const auto counterRow = [&](int r, const QString &before, QLabel *value, const QString &after) {
        auto *h = new QHBoxLayout;
        h->addWidget(captionLabel(before, tips));
        h->addWidget(value);
        h->addWidget(captionLabel(after, tips));
        h->addStretch();
        tl->addLayout(h, r, 0);
    };
    tl->addWidget(captionLabel(u"* 温馨提示 *"_s, tips), 0, 0);
    {
        auto *h = new QHBoxLayout;
        h->addWidget(captionLabel(u"您在使用中如有任何问题,请拨打客服电话:"_s, tips));
        h->addWidget(Lb_ServerTel);
        h->addStretch();
        tl->addLayout(h, 1, 0);
    }
    counterRow(2, u"当前共采集["_s, Lb_CountPerson, u"]条人员信息"_s);
    counterRow(3, u"今日共采集["_s, Lb_DayCountPerson, u"]条人员信息"_s);
    counterRow(4, u"当前未上传人员["_s, Lb_NotUploadPerson, u"]条"_s);
    {
        auto *h = new QHBoxLayout;
        for (QLabel *l : {Lb_WZXH, Lb_WZQ, Lb_WZNUM, Lb_WZH})
            h->addWidget(l);
        h->addStretch();
        tl->addLayout(h, 5, 0);
    }

    // Watch lists.
    auto *lists = new QGroupBox(this);
    tagOwnLook(lists);
    bottom->addWidget(lists, 1);
    auto *ll = new QGridLayout(lists);
    LB_TFRQ = captionLabel(QString(), lists);
    Lb_QBTFRQ = captionLabel(QString(), lists);
    Lb_TFNUM = captionLabel(QString(), lists);
    Lb_BKRQ = captionLabel(QString(), lists);
    Lb_BKNum = captionLabel(QString(), lists);
    Lb_SKNUM = captionLabel(QString(), lists);
    Lb_SKNUM->setToolTip(u"涉恐人员"_s);
    LB_SDNUM = captionLabel(QString(), lists);
    LB_SDNUM->setToolTip(u"涉毒人员"_s);
    Lb_BKRYNUM = captionLabel(QString(), lists);
    Lb_BKRYNUM->setToolTip(u"布控人员"_s);
    LB_SFNUM = captionLabel(QString(), lists);
    LB_SFNUM->setToolTip(u"上访(非访)人员"_s);
    Lb_JSBNUM = captionLabel(QString(), lists);
    Lb_JSBNUM->setToolTip(u"精神病人员"_s);
    Lb_SWNUM = captionLabel(QString(), lists);
    Lb_SWNUM->setToolTip(u"涉稳人员"_s);
    LB_SQNUM = captionLabel(QString(), lists);
    LB_SQNUM->setToolTip(u"涉枪人员"_s);
    Lb_SBNUM = captionLabel(QString(), lists);
    Lb_SBNUM->setToolTip(u"涉爆人员"_s);
    ll->addWidget(captionLabel(u"TF增量更新时间:"_s, lists), 0, 0);
    ll->addWidget(LB_TFRQ, 0, 1);
    ll->addWidget(captionLabel(u"TF全库更新日期:"_s, lists), 1, 0);
    ll->addWidget(Lb_QBTFRQ, 1, 1);
    ll->addWidget(Lb_TFNUM, 1, 2);
    ll->addWidget(captionLabel(u"BK库更新时间:"_s, lists), 2, 0);
    ll->addWidget(Lb_BKRQ, 2, 1);
    ll->addWidget(Lb_BKNum, 2, 2);
    ll->addWidget(captionLabel(u"BK库包括人员:"_s, lists), 3, 0);
    auto *kinds = new QHBoxLayout;
    for (QLabel *l : {Lb_SKNUM, LB_SDNUM, Lb_BKRYNUM, LB_SFNUM, Lb_JSBNUM, Lb_SWNUM, LB_SQNUM, Lb_SBNUM})
        kinds->addWidget(l);
    kinds->setSpacing(14);
    kinds->addStretch(1);
    ll->addLayout(kinds, 3, 1, 1, 3);
    // Values stay next to their captions; the spare width goes to the right.
    ll->setColumnStretch(3, 1);
    ll->setHorizontalSpacing(12);

    Me_Tip = new QPlainTextEdit(this);
    Me_Tip->setReadOnly(true);
    Me_Tip->setMaximumHeight(40);
    root->addWidget(Me_Tip);

    Timer_Stat = new QTimer(this);
    Timer_Stat->setInterval(5000);
    connect(Timer_Stat, &QTimer::timeout, this, &TFrm_PersonCollect::Timer_StatTimer);
}

// ---- life cycle ------------------------------------------------------------------------

void TFrm_PersonCollect::FormCreate()
{
    BindCardTypes();
    LoadBackground();
    if (TDM_Main *m = dm())
        m->LastPersonId = m->TerminalNum() + QDateTime::currentDateTime().toString(u"yyyyMMddHHmmss"_s) + u"L01"_s;
    Timer_Stat->start();
}

void TFrm_PersonCollect::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TFrm_PersonCollect::FormShow()
{
    TDM_Main *m = dm();
    if (m)
        m->CollectFormHandle = Handle();
    // The code tables the cards need, read before the first card comes.
    if (m)
        cardSave()->Prepare();
    StatPersonInfo();
    ShowCompareLibInfo();
    ClearForm();
    Lb_ServerTel->setText(u"["_s + (config() ? config()->ServiceTel : QString()) + u"]"_s);
    Ed_LIDCard->setFocus();
    if (!config() || config()->UserInfo.IsAdmin != 1)
        StartReader();
    ShowHighRiskLabels();
}

void TFrm_PersonCollect::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
    deleteLater();
}

void TFrm_PersonCollect::FormClose()
{
    // The card record is shared with the thread, so it lives until the thread has ended.
    StopReading();
}

// ---- reader ----------------------------------------------------------------------------

void TFrm_PersonCollect::setInfo(const QString &text)
{
    setColor(Lb_Info, Qt::blue);
    Lb_Info->setText(text);
}

void TFrm_PersonCollect::setErrorTip(const QString &text)
{
    Lb_ErrorTip->setText(text);
}

void TFrm_PersonCollect::StartReader()
{
    TDM_Main *m = dm();
    if (!m)
        return;
    if (m->StationIdentity.ReaderType == u"0"_s) {
        setInfo(QString());
        return;
    }
    if (m->ReaderRunning) {
        // A thread that was told to stop is still finishing its round: start the new one
        // once it has let go of the port, never beside it.
        if (m_reader && !m->IsReading) {
            m_restartPending = true;
            setErrorTip(u"正在重新连接读卡器,请稍候..."_s);
            setInfo(QString());
        }
        return;
    }
    setErrorTip(u"正在重新连接读卡器,请稍候..."_s);
    setInfo(QString());
    m_card = std::make_shared<TCardInfo>();
    m->IsReading = true;
    m->ReaderRunning = true;
    m_reader = std::make_unique<TReadIDThread>(Handle(), m_card);
    TReadIDThread *thread = m_reader.get();
    QPointer<TFrm_PersonCollect> self(this);
    thread->OnTerminate = [self, thread]() {
        if (self)
            self->ReaderThreadEnded(thread);
    };
    Btn_Rdz->hide();
}

void TFrm_PersonCollect::ReaderThreadEnded(TReadIDThread *thread)
{
    if (thread != m_reader.get())
        return;
    // Called from the thread's own end handler: it goes once that has returned.
    m_reader.release()->deleteLater();
    if (TDM_Main *m = dm()) {
        m->IsReading = false;
        m->ReaderRunning = false;
    }
    if (m_restartPending) {
        m_restartPending = false;
        StartReader();
        return;
    }
    setErrorTip(u"二代证读卡器连接失败,请点击【重启读卡器】按钮"_s);
    setInfo(QString());
    Btn_Rdz->show();
}

void TFrm_PersonCollect::Btn_RdzClick()
{
    StartReader();
}

// ---- messages --------------------------------------------------------------------------

Win::LRESULT TFrm_PersonCollect::WndProc(uint msg, Win::WPARAM, Win::LPARAM)
{
    try {
        switch (msg) {
        case OrvoMsg::WM_CARD_READ:
            // The reader waits for the card's answer before it reads the next card.
            return OnCardRead() ? TReadIDThread::CardPending : 0;
        case OrvoMsg::WM_READER_PORT_FAILED:
            // The reader gives up: a restart asked for now waits for its end.
            if (TDM_Main *m = dm())
                m->IsReading = false;
            setInfo(QString());
            setErrorTip(u"二代证读卡器端口初始化失败,请检查设备连接情况"_s);
            break;
        case OrvoMsg::WM_CARD_READ_FAILED:
            setInfo(QString());
            setErrorTip(u"读取身份证信息时出现错误,请尝试重新读取"_s);
            TVeskPublic::PlayFailureSound();
            break;
        case OrvoMsg::WM_CARD_INFO_FAILED:
            setInfo(QString());
            setErrorTip(u"获取信息失败,请重新读取信息"_s);
            TVeskPublic::PlayFailureSound();
            break;
        case OrvoMsg::WM_READER_WAIT_CARD:
            setInfo(u"请放卡..."_s);
            setErrorTip(QString());
            break;
        case OrvoMsg::WM_READER_READING:
            setInfo(u"正在读卡..."_s);
            setErrorTip(QString());
            break;
        case OrvoMsg::WM_COLLECT_COUNT_PENDING:
            StatNotUploadPerson();
            break;
        case OrvoMsg::WM_COLLECT_RESTART_READER:
            StartReader();
            break;
        case OrvoMsg::WM_COLLECT_STOP_READER:
            StopReading();
            break;
        case OrvoMsg::WM_COLLECT_REFRESH_LISTS:
            ShowCompareLibInfo();
            break;
        case OrvoMsg::WM_COLLECT_REFRESH_HIGHRISK:
            StatHighRiskAlarm();
            break;
        default:
            return 0;
        }
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"处理消息时失败,错误:"_s + exceptionText(e));
    } catch (...) {
        TFileOper::WriteLog(u"处理消息时失败,错误:未知错误"_s);
    }
    return 0;
}

bool TFrm_PersonCollect::OnCardRead()
{
    if (!GetCardInfo()) {
        setInfo(QString());
        setErrorTip(u"获取信息失败,请尝试重新读取!"_s);
        TVeskPublic::PlayFailureSound();
        return false;
    }
    return SaveLocalInfo();
}

void TFrm_PersonCollect::ShowSaveResult(const SaveResult &result)
{
    // A comparison that could not run must never pass for "no hit": the operator sees only
    // the warning (no word of success beside it), hears the failure sound and checks the
    // person by hand.
    if (result.stored && !result.compareFailed) {
        Lb_LSaveTip->setText(u"【"_s + Ed_Name->text() + u"】的信息保存成功"_s);
        setInfo(u"保存信息成功,请放另一张卡..."_s);
    } else {
        // The tip of the card before must not stand beside this card either.
        if (result.stored)
            Lb_LSaveTip->clear();
        setInfo(QString());
    }
    if (!result.stored)
        setErrorTip(result.maybeStored ? MaybeStoredText() : u"保存信息失败,请检查数据库连接是否正常!"_s);
    else if (result.compareFailed)
        setErrorTip(CompareFailedText());
    else
        setErrorTip(QString());
    if (result.stored && !result.compareFailed)
        TVeskPublic::PlaySuccessSound();
    else
        TVeskPublic::PlayFailureSound();
}

QString TFrm_PersonCollect::CompareFailedText()
{
    return u"人员信息已保存,但比对未能完成,可能漏报!请人工核查该人员"_s;
}

QString TFrm_PersonCollect::MaybeStoredText()
{
    return u"保存信息失败,该人员信息可能已经保存,请查询核对,勿重复放卡!"_s;
}

// ---- card and person -------------------------------------------------------------------

bool TFrm_PersonCollect::GetCardInfo()
{
    try {
        if (!m_card)
            return false;
        const TCardInfo &c = *m_card;
        Ed_LIDCard->setText(c.CardNo);
        Lb_IDCard->setText(c.CardNo);
        Ed_Name->setText(c.Name);
        Lb_Name->setText(c.Name);
        if (c.SexText.contains(u"男"_s))
            Rbt_LNan->setChecked(true);
        else
            Rbt_LNv->setChecked(true);
        Lb_Sex->setText(c.SexText);
        MEd_LBirthDay->setText(c.BirthText);
        Lb_Year->setText(c.BirthText.mid(0, 4));
        Lb_Month->setText(c.BirthText.mid(5, 2));
        Lb_Day->setText(c.BirthText.mid(8, 2));
        Ed_Nation->setText(c.NationText);
        Lb_Nation->setText(c.NationText);
        Ed_Region->setText(c.RegionName);
        m_regionCode = c.RegionCode;
        m_regionNameFailed = c.RegionNameFailed;
        ME_Address->setPlainText(c.Address);
        Lb_Address->setText(c.Address);
        // The photo of this card, or none: never the picture of the card before.
        if (c.Photo.isNull())
            Img_LPhoto->clear();
        else
            Img_LPhoto->setPixmap(QPixmap::fromImage(c.Photo));
        m_card->Clear();
        return true;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"获取身份证信息时失败,函数GetCardInfo中错误:"_s + exceptionText(e));
        return false;
    }
}

bool TFrm_PersonCollect::SaveLocalInfo()
{
    TDM_Main *m = dm();
    TDM_Config *cfg = config();
    if (!m || !cfg) {
        TFileOper::WriteLog(u"保存国内人员信息失败,SaveLocalInfo中错误:data modules missing"_s);
        savedAnswer(TCardOutcome());
        return false;
    }
    // The card as shown, with the station's values of this moment; the codes, the id, the
    // rows and the comparison are the worker's.
    TCardJob job;
    TLPersonInfo &person = job.Person;
    person.Name = Ed_Name->text().trimmed();
    person.Name_PY = TSysOper::GetStrPy(person.Name);
    if (Rbt_LNan->isChecked())
        person.Sex = u"1"_s;
    else if (Rbt_LNv->isChecked())
        person.Sex = u"2"_s;
    else
        person.Sex = u"9"_s;
    person.Nation = Ed_Nation->text().trimmed();
    person.BirthDay = TDateOper::FormatDateStr(MEd_LBirthDay->text().trimmed(), false);
    person.CardType = u"11"_s;
    person.CollectType = u"0"_s;
    person.CardNum = Ed_LIDCard->text().trimmed().toUpper();
    person.Region = Ed_Region->text().trimmed();
    job.RegionCode = m_regionCode;
    job.RegionNameFailed = m_regionNameFailed;
    person.Address = ME_Address->toPlainText().trimmed();
    person.RegPerson = cfg->UserInfo.UserName;
    person.RegTime = QDateTime::currentDateTime().toString(u"yyyyMMddHHmm"_s);
    person.RegLinkType = cfg->UserInfo.UserPhone;
    person.IsUpload = u"0"_s;
    person.UploadTime = QString();
    person.CompanyNum = m->StationIdentity.CustomerId;
    person.TerminalNum = m->StationIdentity.CompanyType + m->StationIdentity.CompanyId;
    person.Version = m->Version;
    const QPixmap photo = Img_LPhoto->pixmap();
    if (!photo.isNull())
        job.Photo = photo.toImage();
    job.ExePath = m->ExePath;
    job.TerminalNum = m->TerminalNum();
    job.LastPersonId = m->LastPersonId;
    job.Settings = TCompareSettings::fromStation();

    // The tips of the card before must not stand beside this card while it is stored.
    Lb_LSaveTip->clear();
    setErrorTip(QString());
    m_saving = true;
    cardSave()->Post(job, [this](const TCardOutcome &outcome) { savedAnswer(outcome); });
    return true;
}

void TFrm_PersonCollect::savedAnswer(const TCardOutcome &outcome)
{
    m_saving = false;
    ++m_cardsAnswered;
    SaveResult result;
    result.stored = outcome.Stored;
    result.maybeStored = outcome.MaybeStored;
    result.compareFailed = outcome.CompareFailed;
    // The region the reader could not name, as the store found it.
    if (!outcome.RegionName.isEmpty())
        Ed_Region->setText(outcome.RegionName);
    if (result.stored) {
        if (TDM_Main *m = dm())
            m->LastPersonId = outcome.PersonId;
        CountCollectedCard();
        CountStoredCard();
    } else {
        // The operator sees the failure on the form; the log keeps who was not stored.
        TFileOper::WriteLog(u"保存国内人员信息失败,未保存的人员:"_s + Ed_Name->text().trimmed()
                            + u","_s + Ed_LIDCard->text().trimmed());
    }
    ShowSaveResult(result);
    // The reader may go on to the next card.
    if (m_reader)
        m_reader->CardDone();
    emit cardSaved(result);
}

TCardSave *TFrm_PersonCollect::cardSave()
{
    if (!m_cardSave)
        m_cardSave = new TCardSave(this);
    return m_cardSave;
}

// ---- counters and panels ---------------------------------------------------------------

void TFrm_PersonCollect::Timer_StatTimer()
{
    Timer_Stat->stop();
    StatPersonInfo();
    Timer_Stat->start();
}

void TFrm_PersonCollect::StatPersonInfo()
{
    TDM_Main *m = dm();
    if (!m)
        return;
    try {
        StatCollected();
        StatNotUploadPerson();
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"统计人员信息时失败,StatPersonInfo中错误:"_s + exceptionText(e));
    }
}

void TFrm_PersonCollect::StatCollected()
{
    if (!dm())
        return;
    // Counted on the counting thread. A card stored while the count ran may or may not be
    // in it: such a count is dropped, and the figures bumped by the card stand until the next
    // count. A count that failed (logged) gives no answer, so the last figures stand: a
    // database that does not answer is no empty day.
    const quint64 cardsBefore = m_saving ? ~quint64(0) : m_cardsAnswered;
    counts()->post(
        u"collected"_s,
        [] {
            QString today, total;
            TDM_Main *m = TDM_Main::instance();
            if (!m || !m->GetCollectedCounts(&today, &total))
                return QVariant();
            return QVariant(QStringList{today, total});
        },
        [this, cardsBefore](const QVariant &figures) {
            if (m_saving || m_cardsAnswered != cardsBefore)
                return;
            const QStringList f = figures.toStringList();
            Lb_DayCountPerson->setText(sumOrZero(f.value(0)));
            Lb_CountPerson->setText(sumOrZero(f.value(1)));
        });
}

void TFrm_PersonCollect::CountCollectedCard()
{
    // The card stored is one more today and in all at once; the 5-second refresh counts
    // them again.
    for (QLabel *label : {Lb_DayCountPerson, Lb_CountPerson}) {
        bool shown = false;
        const qint64 n = label->text().toLongLong(&shown);
        if (shown)
            label->setText(QString::number(n + 1));
    }
}

void TFrm_PersonCollect::CountStoredCard()
{
    // Counting millions of stored persons after every card would keep the counting thread
    // and the server busy for as long as the cards come: the card stored here is one more
    // at once, and the 5-second refresh counts them all again. Before the first count has
    // arrived there is nothing to add to; that count will hold the card.
    bool shown = false;
    const qint64 stored = Lb_NotUploadPerson->text().toLongLong(&shown);
    if (shown)
        Lb_NotUploadPerson->setText(QString::number(stored + 1));
}

TBackgroundQuery *TFrm_PersonCollect::counts()
{
    if (!m_counts)
        m_counts = new TBackgroundQuery(this);
    return m_counts;
}

void TFrm_PersonCollect::StatNotUploadPerson()
{
    if (!dm())
        return;
    // Both person stores grow to millions of rows: counted on the counting thread, the label
    // changes when the figure arrives.
    counts()->post(
        u"stored"_s,
        [] {
            try {
                TDM_Main *m = TDM_Main::instance();
                qint64 stored = 0;
                bool more = false;
                // Beyond the counted bound the label tells that there are more.
                if (m && m->GetStoredPersonCount(&stored, &more))
                    return QVariant(QString::number(stored) + (more ? u"+"_s : QString()));
            } catch (const std::exception &e) {
                TFileOper::WriteLog(u"统计未上传人员信息失败,StatNotUploadPerson中错误:"_s + exceptionText(e));
            }
            return QVariant();   // the data module logged the failing statement; the label stays
        },
        [this](const QVariant &stored) { Lb_NotUploadPerson->setText(stored.toString()); });
}

void TFrm_PersonCollect::ShowCompareLibInfo()
{
    TDM_Main *m = dm();
    TDM_Config *cfg = config();
    if (!m || !cfg)
        return;
    try {
        const auto stamp = [&](const QString &id, bool withTime) {
            const QString v = cfg->GetLocalConfig(id).trimmed();
            if (v.isEmpty())
                return u"未知"_s;
            return TDateOper::FormatDateStamp(v, withTime);
        };
        LB_TFRQ->setText(stamp(u"C0001"_s, true));
        Lb_BKRQ->setText(stamp(u"C0009"_s, true));
        Lb_QBTFRQ->setText(stamp(u"C0003"_s, false));
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"获取比对人员最后更新时间和条数失败,错误原因:"_s + exceptionText(e));
    }
    // The watch lists hold a million rows each: counted on the counting thread.
    counts()->post(
        u"lists"_s,
        [] {
            QVariantList figures;
            try {
                TDM_Main *m = TDM_Main::instance();
                qint64 byType[10];
                bool counted = false;
                const QString fugitives = m ? m->GetFugitiveListCount(&counted) : QString();
                // A count that failed (logged) leaves the panel as it stands.
                if (!counted)
                    return QVariant();
                figures << fugitives;
                if (m->GetSurveillanceCounts(byType)) {
                    for (qint64 n : byType)
                        figures << n;
                }
            } catch (const std::exception &e) {
                TFileOper::WriteLog(u"获取比对人员最后更新时间和条数失败,错误原因:"_s + exceptionText(e));
                return QVariant();
            }
            return QVariant(figures);
        },
        [this](const QVariant &figures) { ShowListCounts(figures.toList()); });
}

void TFrm_PersonCollect::ShowListCounts(const QVariantList &figures)
{
    if (figures.isEmpty())
        return;
    Lb_TFNUM->setText(u"共有["_s + figures.first().toString() + u"]条"_s);
    // Without the surveillance counts (their statement failed and was logged) those labels stay.
    if (figures.size() < 11)
        return;
    qint64 byType[10];
    for (int type = 0; type < 10; ++type)
        byType[type] = figures.at(type + 1).toLongLong();
    const qint64 sk = byType[0], qt = byType[1], jsb = byType[2], sw = byType[3], sd = byType[4],
                 sf = byType[5], sq = byType[6], sb = byType[7], ff = byType[8], bk = byType[9];
    const auto show = [](QLabel *l, const QString &prefix, qint64 value) {
        l->setText(prefix + QString::number(value) + u"]条"_s);
    };
    show(Lb_SKNUM, u"SK["_s, sk);
    show(LB_SDNUM, u"SD["_s, sd);
    show(Lb_BKRYNUM, u"BK["_s, qt + bk);
    show(LB_SFNUM, u"SF["_s, sf + ff);
    show(Lb_JSBNUM, u"JSB["_s, jsb);
    show(Lb_SWNUM, u"SW["_s, sw);
    show(LB_SQNUM, u"SQ["_s, sq);
    show(Lb_SBNUM, u"SB["_s, sb);
    show(Lb_BKNum, u"共有["_s, sk + qt + jsb + sw + sd + sf + sq + sb + ff + bk);
}

void TFrm_PersonCollect::ShowHighRiskLabels()
{
    if (!config() || config()->NationScheme.isEmpty())
        return;
    for (QLabel *l : {Lb_WZXH, Lb_WZQ, Lb_WZNUM, Lb_WZH})
        l->show();
    StatHighRiskAlarm();
}

void TFrm_PersonCollect::StatHighRiskAlarm()
{
    if (!dm())
        return;
    // Asked for while the main window shows a nation/region pop-up: counted on the counting
    // thread, so the pop-up never waits on the alarm history; the label changes when the
    // figure arrives.
    counts()->post(
        u"highrisk"_s,
        [] {
            try {
                bool counted = false;
                if (TDM_Main *m = TDM_Main::instance()) {
                    const QString count = m->GetHighRiskAlarmCountToday(&counted);
                    if (counted)
                        return QVariant(count);
                }
            } catch (const std::exception &e) {
                TFileOper::WriteLog(u"统计高危报警信息失败,错误原因:"_s + exceptionText(e));
            }
            return QVariant();   // the statement's failure was logged; the figure stands
        },
        [this](const QVariant &count) { Lb_WZNUM->setText(sumOrZero(count.toString())); });
}

// ---- form contents ---------------------------------------------------------------------

void TFrm_PersonCollect::BindCardTypes()
{
    if (TDM_Config *cfg = config()) {
        Cb_LCardType->clear();
        Cb_LCardType->addItems(cfg->Func_GetCodeNames(cfg->HmtDomestic == u"L"_s ? u"004"_s : u"030"_s));
    }
}

void TFrm_PersonCollect::LoadBackground()
{
    // A missing background leaves the card area plain; nothing to report.
    if (TDM_Main *m = dm()) {
        QPixmap back;
        if (back.load(m->ExePath + u"Image/RdzBack.jpg"_s))
            Img_Back->setPixmap(back);
    }
}

void TFrm_PersonCollect::ClearForm()
{
    Ed_LIDCard->clear();
    Ed_Name->clear();
    MEd_LBirthDay->clear();
    for (QLabel *l : {Lb_Name, Lb_Sex, Lb_Nation, Lb_Year, Lb_Month, Lb_Day, Lb_Address, Lb_IDCard})
        l->clear();
    ME_Address->clear();
    Ed_Region->clear();
    Cb_LCardType->setEditText(u"二代身份证"_s);
    Ed_Nation->setText(u"汉族"_s);
    // Unchecking a radio button needs the group's exclusivity off for a moment.
    for (QRadioButton *b : {Rbt_LNan, Rbt_LNv}) {
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(true);
        b->setEnabled(true);
    }
}

// ---- keys and focus --------------------------------------------------------------------

bool TFrm_PersonCollect::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == Ed_LIDCard) {
                Ed_LIDCardKeyDown();
                return true;
            }
            if (watched == Ed_Name || watched == MEd_LBirthDay || watched == Cb_LCardType
                || watched == Ed_Region || watched == Ed_Nation) {
                focusNextChild();
                return true;
            }
        }
    } else if (event->type() == QEvent::FocusOut && watched == Ed_Region) {
        Ed_RegionExit();
    }
    return QWidget::eventFilter(watched, event);
}

void TFrm_PersonCollect::Ed_RegionExit()
{
    if (ME_Address->toPlainText().trimmed().isEmpty())
        ME_Address->setPlainText(Ed_Region->text().trimmed());
}

void TFrm_PersonCollect::Ed_LIDCardKeyDown()
{
    const QString number = Ed_LIDCard->text().trimmed();
    if (number.isEmpty()) {
        TVeskPublic::ShowError(u"国内人员【证件号码】不能为空"_s);
        Ed_LIDCard->setFocus();
        return;
    }
    const auto focusNext = [this]() {
        if (!Ed_Name->text().trimmed().isEmpty())
            MEd_LBirthDay->setFocus();
        else
            Ed_Name->setFocus();
    };
    const QString type = config() ? config()->Func_GetCodeByName(u"004"_s, Cb_LCardType->currentText())
                                  : QString();
    static const QStringList residentTypes = {u"11"_s, u"13"_s, u"17"_s, u"18"_s};
    if (!residentTypes.contains(type)) {
        focusNext();
        return;
    }
    if (number.length() != 15 && number.length() != 18) {
        TVeskPublic::ShowError(u"您填写的【身份证号】位数不对,请核对!"_s);
        Ed_LIDCard->setFocus();
        return;
    }
    TIDCardCheck check;
    if (!check.ParseIDCardNo(number))
        return;
    if (check.SexCode == u"1"_s)
        Rbt_LNan->setChecked(true);
    else
        Rbt_LNv->setChecked(true);
    MEd_LBirthDay->setText(check.BirthText);
    Ed_Region->setText(check.RegionName);
    ME_Address->setPlainText(check.RegionName);
    focusNext();
}
