// TAlarmPopupBase: what the two alarm pop-ups (TFrm_PopupAlarm, TFrm_NationAlarm) share:
// the frameless top-most 480 x 320 window, the person's labels, the head photo (a click
// switches between fitted and natural size), "查看详情", the close picture with its hover
// picture, dragging by the header label, and releasing itself once closed and idle.
//
// GUI thread only. A pop-up builds its own layout with the helpers below, says which label
// is its header and which close pictures it shows, and handles its own first show and
// close; a closed pop-up calls releaseWhenIdle().
//
// The alarm shown: the one given with SetLoadedAlarm before the first show (read by the
// polling thread, so the first show touches no database), else the first unshown alarm of
// AlarmType, which the pop-up then reads itself on the main connection.
#pragma once

#include "AlarmPopupParts.h"
#include "LoadedAlarm.h"

#include <optional>

#include <QString>
#include <QWidget>

class QLabel;

class TAlarmPopupBase : public QWidget
{
    Q_OBJECT
    // Whether the first show loaded an alarm (read by the main window through the property,
    // so that its tests can put any widget in a pop-up's place).
    Q_PROPERTY(bool Loaded READ Loaded)
public:
    QString AlarmId;    // F_AlarmId of the row shown; empty until one is loaded
    QString AlarmType;  // set before show()

    bool Loaded() const { return m_loaded; }
    // The alarm to show, read elsewhere; before show().
    void SetLoadedAlarm(const TLoadedAlarm &alarm) { m_given = alarm; }

    // Controls (public so that tests can read them, as the forms' fields are).
    QLabel *Img_Back = nullptr;
    QLabel *Lb_Title = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Lb_CardNum = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Lb_Name = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Lb_Sex = nullptr;
    QLabel *Lb_PersonType = nullptr;
    QLabel *Lb_Nation = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Img_Head = nullptr;
    QLabel *Lb_ViewPerson = nullptr;
    QLabel *Img_Close = nullptr;
    QLabel *Lb_Close = nullptr;

public slots:
    void Lb_CloseClick();
    void Lb_ViewPersonClick();
    void Img_HeadClick();

signals:
    void ViewPersonRequested(const QString &alarmId);

protected:
    TAlarmPopupBase(QWidget *parent, const QString &objectName, const QString &title, const QString &background);

    // The rows 证件号码, 人员姓名, 人员性别, 人员民族 and the caption of the text row below
    // them (Label4), `step` apart from `top`.
    void addPersonRows(int top, int step, const QString &textCaption);
    // The head photo with its top at headTop, "查看详情" at linkTop, and the close picture.
    void addPhotoAndLinks(int headTop, int linkTop);

    // The close picture, plain or under the mouse.
    virtual QString closePicture(bool hover) const = 0;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void releaseWhenIdle();
    // The alarm of `table` to show: the one given, else the first unshown one of AlarmType
    // read now. False when there is none or it could not be read (logged).
    bool takeAlarm(const QString &table, TLoadedAlarm *alarm) const;
    // The photo of the alarm in Img_Head (left as it is when there is none).
    void showPhoto(const TLoadedAlarm &alarm);

    QLabel *m_header = nullptr; // the label that drags the window
    bool m_shownOnce = false;
    bool m_loaded = false;
    bool m_closed = false;
    int m_busy = 0;             // own handlers running (detail form open)

private:
    AlarmPopup::HeaderDrag m_headerDrag;
    std::optional<TLoadedAlarm> m_given;
};
