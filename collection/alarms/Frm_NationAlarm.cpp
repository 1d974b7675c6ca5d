/*
 * Pop-up for one nation/region alarm. The constructor places the title, person rows, region text,
 * photo and countdown label, and starts a one-second timer. The first show loads the alarm, marks
 * it shown, titles it by AlarmType and centres the window. The timer closes the pop-up; closeEvent
 * then stops the timer, emits Closed once and arranges the release.
 */
#include "Frm_NationAlarm.h"


#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>

using namespace Qt::StringLiterals;
using AlarmPopup::loadPicture;
using AlarmPopup::makeLabel;
using AlarmPopup::sexText;

TFrm_NationAlarm::TFrm_NationAlarm(QWidget *parent)
    : TAlarmPopupBase(parent, u"Frm_NationAlarm"_s, u"民族或地区报警"_s, u"#1c4f9c"_s)
{
    Lb_Title = makeLabel(this, u"预警方案"_s, QRect(0, 0, 430, 40));
    Lb_Title->setAlignment(Qt::AlignCenter);
    Lb_Title->setStyleSheet(u"color: white; font-weight: bold; font-size: 17px;"_s);
    Lb_Title->installEventFilter(this);
    m_header = Lb_Title;

    addPersonRows(60, 28, u"户籍地区:"_s);
    Me_Region = new QPlainTextEdit(this);
    Me_Region->setGeometry(95, 172, 215, 70);
    Me_Region->setReadOnly(true);

    addPhotoAndLinks(60, 275);

    // Starts at "5"; Timer_CloseTimer keeps it current from then on.
    Lb_Time = makeLabel(this, u"5"_s, QRect(20, 275, 40, 24));
    Lb_Time->setStyleSheet(u"color: red; font-weight: bold; font-size: 16px;"_s);

    Timer_Close = new QTimer(this);
    Timer_Close->setInterval(1000);
    connect(Timer_Close, &QTimer::timeout, this, &TFrm_NationAlarm::Timer_CloseTimer);
    Timer_Close->start();
}

TFrm_NationAlarm::~TFrm_NationAlarm() = default;

void TFrm_NationAlarm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show calls FormShow, and FormShow's own flag also stops repeated direct
    // calls.
    if (!m_shownOnce)
        FormShow();
}

void TFrm_NationAlarm::FormShow()
{
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    Countdown = 6;
    // When LoadAlarm fails, nothing is marked shown, the images stay unloaded and m_loaded stays
    // false, but the window is still centred and raised.
    if (LoadAlarm()) {
        m_loaded = true;
        LoadImages();
        SetAlarmShown();
        // Besides the "01" and "11" texts, "10" also gets a title; any other type keeps "预警方案".
        if (AlarmType == u"01"_s)
            Lb_Title->setText(u"预警方案:民族为预警条件"_s);
        else if (AlarmType == u"11"_s)
            Lb_Title->setText(u"预警方案:民族和户籍地为预警条件"_s);
        else if (AlarmType == u"10"_s)
            Lb_Title->setText(u"预警方案:户籍为预警条件"_s);
    }
    // Uses the window's own screen, else the primary one, and centres on its full geometry.
    if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect r = geometry();
        r.moveCenter(screen->geometry().center());
        move(r.topLeft());
    }
    raise();
}

bool TFrm_NationAlarm::LoadAlarm()
{
    TLoadedAlarm alarm;
    if (!takeAlarm(u"T_AlarmGWRY"_s, &alarm))
        return false;

    AlarmId = alarm.AlarmId;
    Lb_CardNum->setText(alarm.CardNum);
    Lb_Name->setText(alarm.Name);
    Lb_Sex->setText(sexText(alarm.Sex));
    Lb_Nation->setText(alarm.NationName);
    Me_Region->setPlainText(alarm.RegionName);
    showPhoto(alarm);
    return true;
}

void TFrm_NationAlarm::LoadImages()
{
    loadPicture(Img_Back, u"Image/Alarm_Blue.jpg"_s, true);
    loadPicture(Img_Close, u"Image/Alarm_Close_Blue1.jpg"_s, true);
}

bool TFrm_NationAlarm::SetAlarmShown()
{
    return AlarmPopup::markShown(u"T_AlarmGWRY"_s, AlarmId);
}

void TFrm_NationAlarm::Timer_CloseTimer()
{
    // Worked count: from 6, the first tick shows 5 and the fifth shows 1; the sixth reaches 0 and
    // closes, about six seconds after the timer started.
    --Countdown;
    if (Countdown > 0)
        Lb_Time->setText(QString::number(Countdown));
    else
        close();
}

void TFrm_NationAlarm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // close() can be reached more than once, from the countdown and from the close box; the flag
    // keeps Closed emitted and release requested just once.
    if (m_closed)
        return;
    m_closed = true;
    // A closed pop-up is never shown again; its countdown has nothing left to do.
    Timer_Close->stop();
    emit Closed(this);
    releaseWhenIdle();
}

QString TFrm_NationAlarm::closePicture(bool hover) const
{
    return hover ? u"Image/Alarm_Close_Blue2.jpg"_s : u"Image/Alarm_Close_Blue1.jpg"_s;
}
