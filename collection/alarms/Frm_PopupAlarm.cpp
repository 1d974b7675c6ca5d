/*
 * Builds and fills the top-most pop-up of one T_AlarmInfo alarm. The constructor lays out the red
 * background, header, title, person rows, case text, photo and close picture. The first show runs
 * FormShow once: it takes the alarm (LoadAlarm), switches to the yellow pictures for any type but
 * "01", marks the alarm shown and sets the title by AlarmType. Closing emits Closed only once and
 * then leaves deletion to releaseWhenIdle.
 */
#include "Frm_PopupAlarm.h"


#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;
using AlarmPopup::loadPicture;
using AlarmPopup::makeLabel;
using AlarmPopup::sexText;

TFrm_PopupAlarm::TFrm_PopupAlarm(QWidget *parent)
    : TAlarmPopupBase(parent, u"Frm_PopupAlarm"_s, u"预警信息"_s, u"#b01818"_s)
{
    loadPicture(Img_Back, u"Image/Alarm_Red.jpg"_s, true);

    Label7 = makeLabel(this, u"发现警情"_s, QRect(0, 0, 420, 34));
    Label7->setStyleSheet(u"color: white; font-weight: bold; font-size: 15px; padding-left: 10px;"_s);
    Label7->installEventFilter(this);
    m_header = Label7;

    Lb_Title = makeLabel(this, u"发现在逃人员,请处理!"_s, QRect(0, 40, 480, 36));
    Lb_Title->setAlignment(Qt::AlignCenter);
    Lb_Title->setStyleSheet(u"color: red; font-weight: bold; font-size: 20px;"_s);

    addPersonRows(86, 26, u"案情简介:"_s);
    Me_Note = new QPlainTextEdit(this);
    Me_Note->setGeometry(95, 190, 215, 100);
    Me_Note->setReadOnly(true);
    Me_Note->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    addPhotoAndLinks(86, 270);
    loadPicture(Img_Close, u"Image/Alarm_Close_Red1.jpg"_s, true);
}

TFrm_PopupAlarm::~TFrm_PopupAlarm() = default;

void TFrm_PopupAlarm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // FormShow also checks m_shownOnce itself, so calling it directly before the first show makes
    // that show fill nothing.
    if (!m_shownOnce)
        FormShow();
}

void TFrm_PopupAlarm::FormShow()
{
    if (m_shownOnce)
        return;
    // Set before loading, so a failed load is not tried again on a later show; m_loaded then stays
    // false.
    m_shownOnce = true;
    if (LoadAlarm()) {
        m_loaded = true;
        LoadImages();
        SetAlarmShown();
        if (AlarmType == u"01"_s)
            Lb_Title->setText(u"发现在逃人员，请处理！"_s);
        else if (AlarmType == u"03"_s)
            Lb_Title->setText(u"发现本地临控人员,请处理!"_s);
        else if (AlarmType != u"02"_s) // "02" got its title from the alarm's key-person type
            Lb_Title->setText(u"发现可疑人员，请处理！"_s);
    }
    // Top-most is part of the window flags since creation; bring it up over the others.
    raise();
}

bool TFrm_PopupAlarm::LoadAlarm()
{
    TLoadedAlarm alarm;
    if (!takeAlarm(u"T_AlarmInfo"_s, &alarm))
        return false;

    // A gate alarm names its gate in the header: ClientId "5" gives "5号闸机发现警情".
    if (alarm.CollectType == u"2"_s)
        Label7->setText(alarm.ClientId + u"号闸机发现警情"_s);
    AlarmId = alarm.AlarmId;
    Lb_CardNum->setText(alarm.CardNum);
    Lb_Name->setText(alarm.Name);
    Lb_Sex->setText(sexText(alarm.Sex));
    // For "03" the nation row gets a new caption and shows the person type instead of a nation.
    if (AlarmType == u"03"_s) {
        Lb_PersonType->setText(u"人员类别:"_s);
        Lb_Nation->setText(alarm.PersonType);
    } else {
        Lb_Nation->setText(alarm.NationName);
    }
    // FormShow sets no title for "02", so this title stays.
    if (AlarmType == u"02"_s)
        Lb_Title->setText(u"发现"_s + alarm.ZdryType);
    Me_Note->setPlainText(alarm.CaseText);
    showPhoto(alarm);
    return true;
}

void TFrm_PopupAlarm::LoadImages()
{
    if (AlarmType == u"01"_s)
        return;
    loadPicture(Img_Back, u"Image/Alarm_Yellaw.jpg"_s, true);
    loadPicture(Img_Close, u"Image/Alarm_Close_Yellaw1.jpg"_s, true);
}

bool TFrm_PopupAlarm::SetAlarmShown()
{
    return AlarmPopup::markShown(u"T_AlarmInfo"_s, AlarmId);
}

void TFrm_PopupAlarm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // A second close event neither emits Closed again nor releases the pop-up twice.
    if (m_closed)
        return;
    m_closed = true;
    emit Closed(this);
    releaseWhenIdle();
}

// "01" uses the red pictures and every other type the yellow ones; hover picks the "2" picture.
QString TFrm_PopupAlarm::closePicture(bool hover) const
{
    if (AlarmType == u"01"_s)
        return hover ? u"Image/Alarm_Close_Red2.jpg"_s : u"Image/Alarm_Close_Red1.jpg"_s;
    return hover ? u"Image/Alarm_Close_Yellaw2.jpg"_s : u"Image/Alarm_Close_Yellaw1.jpg"_s;
}
