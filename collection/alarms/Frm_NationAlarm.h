// TFrm_NationAlarm: the top-most pop-up of one nation/region alarm (T_AlarmGWRY, "01"
// nation, "11" nation and region) of this station; centred on the screen, no sound, closes
// itself six seconds after its creation.
//
// GUI thread only. The main window creates it (no parent, it releases itself), sets
// AlarmType, gives it the alarm the polling thread read (SetLoadedAlarm) and calls show()
// while it handles WM_NATION_ALARM_NOTIFY; the first show (FormShow) fills it from that alarm
// (without one: from the first unshown alarm of that type, read then), has it marked shown
// and centres the window before show() returns. It touches neither pop-up counter nor the sound.
// Closed() tells the main window it went; a closed pop-up deletes itself once no handler of
// its own (such as an open detail form) is running.
#pragma once

#include "AlarmPopupBase.h"

class QPlainTextEdit;
class QTimer;

// AlarmType: "01" or "11". The labels, "查看详情", the head photo and Loaded: TAlarmPopupBase.
class TFrm_NationAlarm : public TAlarmPopupBase
{
    Q_OBJECT
public:
    explicit TFrm_NationAlarm(QWidget *parent = nullptr);
    ~TFrm_NationAlarm() override;

    int Countdown = 6;  // seconds left

    void FormShow();
    bool LoadAlarm();
    void LoadImages();
    bool SetAlarmShown();

    QPlainTextEdit *Me_Region = nullptr;
    QLabel *Lb_Time = nullptr;
    QTimer *Timer_Close = nullptr;

public slots:
    void Timer_CloseTimer();

signals:
    void Closed(TFrm_NationAlarm *popup);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    QString closePicture(bool hover) const override;
};
