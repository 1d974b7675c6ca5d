// TFrm_NationAlarm: the top-most pop-up of one nation/region alarm (T_AlarmGWRY, "01"
// nation, "11" nation and region) of this station; centred on the screen, no sound, closes
// itself six seconds after its creation.
//
// GUI thread only. The main window creates it (no parent, it releases itself), sets
// AlarmType and calls show() while it handles WM_NATION_ALARM_NOTIFY; the first show
// (FormShow) loads the first unshown alarm of that type, marks it shown and centres the
// window before show() returns. It touches neither pop-up counter nor the sound.
// Closed() tells the main window it went; a closed pop-up deletes itself once no handler of
// its own (such as an open detail form) is running.
#pragma once

#include "AlarmPopupParts.h"

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QTimer;

class TFrm_NationAlarm : public QWidget
{
    Q_OBJECT
    // Whether the first show loaded an alarm (read by the main window through the property,
    // so that its tests can put any widget in a pop-up's place).
    Q_PROPERTY(bool Loaded READ Loaded)
public:
    explicit TFrm_NationAlarm(QWidget *parent = nullptr);
    ~TFrm_NationAlarm() override;

    int Countdown = 6;  // seconds left
    QString AlarmId;    // F_AlarmId of the row shown
    QString AlarmType;  // "01" or "11"; set before show()

    void FormShow();
    bool LoadAlarm();
    void LoadImages();
    bool SetAlarmShown();

    bool Loaded() const { return m_loaded; }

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
    QPlainTextEdit *Me_Region = nullptr;
    QLabel *Img_Head = nullptr;
    QLabel *Lb_Time = nullptr;
    QLabel *Lb_ViewPerson = nullptr;
    QLabel *Img_Close = nullptr;
    QLabel *Lb_Close = nullptr;
    QTimer *Timer_Close = nullptr;

public slots:
    void Timer_CloseTimer();
    void Lb_CloseClick();
    void Lb_ViewPersonClick();
    void Img_HeadClick();

signals:
    void ViewPersonRequested(const QString &alarmId);
    void Closed(TFrm_NationAlarm *popup);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Lb_CloseMouseEnter();
    void Lb_CloseMouseLeave();
    void releaseWhenIdle();

    bool m_shownOnce = false;
    bool m_loaded = false;
    bool m_closed = false;
    int m_busy = 0;
    AlarmPopup::HeaderDrag m_headerDrag;
};
