/*
 * A frameless, always-on-top pop-up that shows the first nation or region alarm from T_AlarmGWRY
 * not yet shown. Its first show loads the row, fills the labels and photo, and tries to mark the
 * row as shown. A row that cannot be marked goes into g_shownUnmarked, which later pop-ups pass to
 * the search. A one-second countdown closes the window. The close emits Closed once and deletes
 * the window when no detail request is still in progress. Clicks, hover and dragging arrive
 * through the event filter on child labels.
 */
#include "Frm_NationAlarm.h"

#include "ConfigDataModule.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSet>
#include <QSqlRecord>
#include <QTimer>

using namespace Qt::StringLiterals;
using AlarmPopup::loadPicture;
using AlarmPopup::makeLabel;
using AlarmPopup::sexText;

namespace {

// Nation alarms shown in this run whose row could not be marked: never shown twice.
QSet<QString> g_shownUnmarked;

} // namespace

TFrm_NationAlarm::TFrm_NationAlarm(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(u"Frm_NationAlarm"_s);
    setWindowTitle(u"民族或地区报警"_s);
    setFixedSize(480, 320);

    Img_Back = makeLabel(this, QString(), rect());
    Img_Back->setScaledContents(true);
    Img_Back->setStyleSheet(u"background-color: #1c4f9c;"_s);

    Lb_Title = makeLabel(this, u"预警方案"_s, QRect(0, 0, 430, 40));
    Lb_Title->setAlignment(Qt::AlignCenter);
    Lb_Title->setStyleSheet(u"color: white; font-weight: bold; font-size: 17px;"_s);
    Lb_Title->installEventFilter(this);

    const int lx = 20, vx = 95, vw = 215, h = 24;
    Label6 = makeLabel(this, u"证件号码:"_s, QRect(lx, 60, 75, h));
    Lb_CardNum = makeLabel(this, QString(), QRect(vx, 60, vw, h));
    Label1 = makeLabel(this, u"人员姓名:"_s, QRect(lx, 88, 75, h));
    Lb_Name = makeLabel(this, QString(), QRect(vx, 88, vw, h));
    Label2 = makeLabel(this, u"人员性别:"_s, QRect(lx, 116, 75, h));
    Lb_Sex = makeLabel(this, QString(), QRect(vx, 116, vw, h));
    Lb_PersonType = makeLabel(this, u"人员民族:"_s, QRect(lx, 144, 75, h));
    Lb_Nation = makeLabel(this, QString(), QRect(vx, 144, vw, h));
    Label4 = makeLabel(this, u"户籍地区:"_s, QRect(lx, 172, 75, h));
    Me_Region = new QPlainTextEdit(this);
    Me_Region->setGeometry(vx, 172, vw, 70);
    Me_Region->setReadOnly(true);

    Img_Head = makeLabel(this, QString(), QRect(325, 60, 135, 170));
    Img_Head->setScaledContents(true);
    Img_Head->setFrameShape(QFrame::Box);
    Img_Head->installEventFilter(this);

    Lb_Time = makeLabel(this, u"5"_s, QRect(20, 275, 40, h));
    Lb_Time->setStyleSheet(u"color: red; font-weight: bold; font-size: 16px;"_s);

    Lb_ViewPerson = makeLabel(this, u"查看详情"_s, QRect(360, 275, 80, h));
    Lb_ViewPerson->setStyleSheet(u"color: blue; text-decoration: underline;"_s);
    Lb_ViewPerson->setCursor(Qt::PointingHandCursor);
    Lb_ViewPerson->installEventFilter(this);

    Img_Close = makeLabel(this, QString(), QRect(440, 4, 32, 26));
    Img_Close->setScaledContents(true);
    Lb_Close = makeLabel(this, QString(), Img_Close->geometry());
    Lb_Close->setAttribute(Qt::WA_TranslucentBackground);
    Lb_Close->setCursor(Qt::PointingHandCursor);
    Lb_Close->installEventFilter(this);

    Timer_Close = new QTimer(this);
    Timer_Close->setInterval(1000);
    connect(Timer_Close, &QTimer::timeout, this, &TFrm_NationAlarm::Timer_CloseTimer);
    // The timer runs from construction, but FormShow resets Countdown. Lb_Time starts at "5"
    // because the first tick after show brings 6 down to 5.
    Timer_Close->start();
}

TFrm_NationAlarm::~TFrm_NationAlarm() = default;

void TFrm_NationAlarm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loading happens only on the first show; FormShow repeats the guard for direct calls.
    if (!m_shownOnce)
        FormShow();
}

void TFrm_NationAlarm::FormShow()
{
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    Countdown = 6;
    // When no unshown alarm is found or the data module is missing, the window stays empty: no
    // images, no marking, and m_loaded stays false. It is still centred, raised and closed by the
    // countdown.
    if (LoadAlarm()) {
        m_loaded = true;
        LoadImages();
        SetAlarmShown();
        // Any AlarmType other than these three codes keeps the plain default title.
        if (AlarmType == u"01"_s)
            Lb_Title->setText(u"预警方案:民族为预警条件"_s);
        else if (AlarmType == u"11"_s)
            Lb_Title->setText(u"预警方案:民族和户籍地为预警条件"_s);
        else if (AlarmType == u"10"_s)
            Lb_Title->setText(u"预警方案:户籍为预警条件"_s);
    }
    // The window is centred on its own screen, or on the primary screen when it has none yet.
    if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect r = geometry();
        r.moveCenter(screen->geometry().center());
        move(r.topLeft());
    }
    raise();
}

bool TFrm_NationAlarm::LoadAlarm()
{
    TDM_Main *dm = TDM_Main::instance();
    if (!dm)
        return false;
    QSqlRecord row;
    if (!AlarmPopup::firstUnshownAlarm(dm, u"T_AlarmGWRY"_s, AlarmType, g_shownUnmarked, &row))
        return false;

    // Every field is trimmed, and a column missing from the row yields an empty text.
    auto text = [&row](const QString &name) { return row.value(name).toString().trimmed(); };
    AlarmId = text(u"F_AlarmId"_s);
    Lb_CardNum->setText(text(u"F_CardNum"_s));
    Lb_Name->setText(text(u"F_Name"_s));
    Lb_Sex->setText(sexText(text(u"F_Sex"_s)));
    // Without the config module, the nation and region stay empty.
    if (TDM_Config *config = TDM_Config::instance()) {
        Lb_Nation->setText(config->Func_GetNameByCode(u"002"_s, text(u"F_Nation"_s)));
        Me_Region->setPlainText(config->GetRegionNameWithFallback(text(u"F_Region"_s)));
    }
    AlarmPopup::showAlarmPhoto(dm, AlarmId, Img_Head);
    return true;
}

void TFrm_NationAlarm::LoadImages()
{
    loadPicture(Img_Back, u"Image/Alarm_Blue.jpg"_s, true);
    loadPicture(Img_Close, u"Image/Alarm_Close_Blue1.jpg"_s, true);
}

bool TFrm_NationAlarm::SetAlarmShown()
{
    const bool ok = AlarmPopup::markShown(u"T_AlarmGWRY"_s, AlarmId);
    // Keeping the id in memory stops the same row from being picked again during this run even
    // though its mark failed.
    if (!ok)
        g_shownUnmarked.insert(AlarmId);
    return ok;
}

void TFrm_NationAlarm::Timer_CloseTimer()
{
    // With Countdown at 6, ticks one to five show 5 down to 1 and the sixth tick closes the
    // window, about six seconds after it was shown.
    --Countdown;
    if (Countdown > 0)
        Lb_Time->setText(QString::number(Countdown));
    else
        close();
}

void TFrm_NationAlarm::Lb_CloseClick()
{
    close();
}

void TFrm_NationAlarm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // Both the countdown and the close button can reach this handler; the flag makes Closed fire
    // and the release happen only once.
    if (m_closed)
        return;
    m_closed = true;
    // A closed pop-up is never shown again; its countdown has nothing left to do.
    Timer_Close->stop();
    emit Closed(this);
    releaseWhenIdle();
}

void TFrm_NationAlarm::releaseWhenIdle()
{
    // Deletion waits while m_busy is non-zero, because a handler of ViewPersonRequested is still
    // running on the stack.
    if (m_closed && m_busy == 0)
        deleteLater();
}

void TFrm_NationAlarm::Lb_ViewPersonClick()
{
    // The countdown goes on while a detail form is open and may close this pop-up; it is
    // released only once the detail form has returned.
    ++m_busy;
    // If the countdown closes the window while the detail form is open, closeEvent sees m_busy
    // above zero and does not delete. The call after the decrement does it instead.
    emit ViewPersonRequested(AlarmId);
    --m_busy;
    releaseWhenIdle();
}

void TFrm_NationAlarm::Img_HeadClick()
{
    // Each click toggles the photo between stretched to the frame and its natural size.
    Img_Head->setScaledContents(!Img_Head->hasScaledContents());
}

void TFrm_NationAlarm::Lb_CloseMouseEnter()
{
    loadPicture(Img_Close, u"Image/Alarm_Close_Blue2.jpg"_s, false);
}

void TFrm_NationAlarm::Lb_CloseMouseLeave()
{
    loadPicture(Img_Close, u"Image/Alarm_Close_Blue1.jpg"_s, false);
}

bool TFrm_NationAlarm::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (watched == Lb_Title) {
        if (m_headerDrag.handle(this, event))
            return true;
    } else if (watched == Lb_Close) {
        // Enter and Leave only swap the close picture and fall through to the default filter. The
        // release is consumed, so clicks act on release, not on press.
        if (type == QEvent::Enter)
            Lb_CloseMouseEnter();
        else if (type == QEvent::Leave)
            Lb_CloseMouseLeave();
        else if (type == QEvent::MouseButtonRelease) {
            Lb_CloseClick();
            return true;
        }
    } else if (watched == Lb_ViewPerson && type == QEvent::MouseButtonRelease) {
        Lb_ViewPersonClick();
        return true;
    } else if (watched == Img_Head && type == QEvent::MouseButtonRelease) {
        Img_HeadClick();
        return true;
    }
    // Events the branches above did not consume, including title events the drag helper leaves
    // alone, go to the default filter.
    return QWidget::eventFilter(watched, event);
}
