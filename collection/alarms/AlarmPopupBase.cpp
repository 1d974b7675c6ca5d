/*
 * Builds the frame the alarm pop-ups share and routes their mouse input. The constructor makes the
 * fixed frameless window and its background label; a pop-up then calls addPersonRows and
 * addPhotoAndLinks to place its labels. The head photo, the link and the close label get this
 * object as their event filter, so eventFilter turns their releases into the click slots and
 * passes the header's events to the drag helper. takeAlarm prefers an alarm handed over through
 * SetLoadedAlarm to a database read. m_closed and m_busy decide when releaseWhenIdle may delete
 * the window.
 */
#include "AlarmPopupBase.h"

#include "MainDataModule.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QSqlRecord>

using namespace Qt::StringLiterals;
using AlarmPopup::loadPicture;
using AlarmPopup::makeLabel;

TAlarmPopupBase::TAlarmPopupBase(QWidget *parent, const QString &objectName, const QString &title,
                                 const QString &background)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(objectName);
    setWindowTitle(title);
    setFixedSize(480, 320);

    // The background label covers the whole 480 x 320 rect and is made first, so every label made
    // later lies above it.
    Img_Back = makeLabel(this, QString(), rect());
    Img_Back->setScaledContents(true);
    Img_Back->setStyleSheet(u"background-color: "_s + background + u";"_s);
}

void TAlarmPopupBase::addPersonRows(int top, int step, const QString &textCaption)
{
    // Captions sit at x 20 and values at x 95. With top 40 and step 30, the rows land at 40, 70,
    // 100, 130 and 160. Label4 gets only its caption; no value label is made for it here.
    const int lx = 20, vx = 95, vw = 215, h = 24;
    Label6 = makeLabel(this, u"证件号码:"_s, QRect(lx, top, 75, h));
    Lb_CardNum = makeLabel(this, QString(), QRect(vx, top, vw, h));
    Label1 = makeLabel(this, u"人员姓名:"_s, QRect(lx, top + step, 75, h));
    Lb_Name = makeLabel(this, QString(), QRect(vx, top + step, vw, h));
    Label2 = makeLabel(this, u"人员性别:"_s, QRect(lx, top + 2 * step, 75, h));
    Lb_Sex = makeLabel(this, QString(), QRect(vx, top + 2 * step, vw, h));
    Lb_PersonType = makeLabel(this, u"人员民族:"_s, QRect(lx, top + 3 * step, 75, h));
    Lb_Nation = makeLabel(this, QString(), QRect(vx, top + 3 * step, vw, h));
    Label4 = makeLabel(this, textCaption, QRect(lx, top + 4 * step, 75, h));
}

void TAlarmPopupBase::addPhotoAndLinks(int headTop, int linkTop)
{
    Img_Head = makeLabel(this, QString(), QRect(325, headTop, 135, 170));
    Img_Head->setScaledContents(true);
    Img_Head->setFrameShape(QFrame::Box);
    // Every clickable label gets this object as its filter, so its clicks arrive in eventFilter
    // below.
    Img_Head->installEventFilter(this);

    Lb_ViewPerson = makeLabel(this, u"查看详情"_s, QRect(360, linkTop, 80, 24));
    Lb_ViewPerson->setStyleSheet(u"color: blue; text-decoration: underline;"_s);
    Lb_ViewPerson->setCursor(Qt::PointingHandCursor);
    Lb_ViewPerson->installEventFilter(this);

    Img_Close = makeLabel(this, QString(), QRect(440, 4, 32, 26));
    Img_Close->setScaledContents(true);
    // Lb_Close has the same rect as Img_Close and a transparent background, and it is made later,
    // so it lies on top. It takes the hover and the clicks while the picture beneath it changes.
    Lb_Close = makeLabel(this, QString(), Img_Close->geometry());
    Lb_Close->setAttribute(Qt::WA_TranslucentBackground);
    Lb_Close->setCursor(Qt::PointingHandCursor);
    Lb_Close->installEventFilter(this);
}

void TAlarmPopupBase::Lb_CloseClick()
{
    close();
}

void TAlarmPopupBase::releaseWhenIdle()
{
    // Deletion waits until the pop-up is closed and no handler of its own is still running;
    // deleteLater lets the current event finish first.
    if (m_closed && m_busy == 0)
        deleteLater();
}

void TAlarmPopupBase::Lb_ViewPersonClick()
{
    // A close while the detail form is open (the nation pop-up's countdown) releases the
    // pop-up only once the detail form has returned.
    ++m_busy;
    // While the handlers of this signal run, m_busy stays above zero, so a releaseWhenIdle called
    // from within them does nothing. The call after the decrement carries out any release they put
    // off.
    emit ViewPersonRequested(AlarmId);
    --m_busy;
    releaseWhenIdle();
}

bool TAlarmPopupBase::takeAlarm(const QString &table, TLoadedAlarm *alarm) const
{
    // A given alarm is copied on every call and needs no database.
    if (m_given) {
        *alarm = *m_given;
        return true;
    }
    TDM_Main *dm = TDM_Main::instance();
    QSqlRecord row;
    // The && chain returns false when there is no data module or no unshown row. FromRow runs only
    // for a row that was found.
    return dm && AlarmPopup::firstUnshownAlarm(dm, table, AlarmType, &row)
           && TLoadedAlarm::FromRow(dm->database(), dm->StationIdentity.DutyUnit, table, row, alarm);
}

void TAlarmPopupBase::showPhoto(const TLoadedAlarm &alarm)
{
    // A null photo leaves whatever pixmap the label already shows.
    if (!alarm.Photo.isNull())
        Img_Head->setPixmap(QPixmap::fromImage(alarm.Photo));
}

void TAlarmPopupBase::Img_HeadClick()
{
    // Unscaled, the pixmap shows at its own size, clipped to the 135 x 170 label.
    Img_Head->setScaledContents(!Img_Head->hasScaledContents());
}

bool TAlarmPopupBase::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (watched == m_header) {
        // A header event the drag helper does not take falls through to QWidget::eventFilter.
        if (m_headerDrag.handle(this, event))
            return true;
    } else if (watched == Lb_Close) {
        if (type == QEvent::Enter)
            loadPicture(Img_Close, closePicture(true), false);
        else if (type == QEvent::Leave)
            loadPicture(Img_Close, closePicture(false), false);
        else if (type == QEvent::MouseButtonRelease) {
            Lb_CloseClick();
            // Returning true keeps the release from reaching the label itself.
            return true;
        }
    } else if (watched == Lb_ViewPerson && type == QEvent::MouseButtonRelease) {
        Lb_ViewPersonClick();
        return true;
    } else if (watched == Img_Head && type == QEvent::MouseButtonRelease) {
        Img_HeadClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
