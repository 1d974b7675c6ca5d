// TFrm_PopupAlarm: the top-most pop-up of one list alarm (T_AlarmInfo: "01" fugitive, "02"
// surveillance / online key person, "03" local control) of this station.
//
// GUI thread only. The main window creates it (no parent, it releases itself), sets
// AlarmType, gives it the alarm the polling thread read (SetLoadedAlarm) and hands it to its
// TAlarmPopupStack, which places and shows it while the main window handles WM_ALARM_NOTIFY.
// The first show (FormShow) fills the pop-up from that alarm (without one: from the first
// unshown alarm of that type, read then) and has it marked shown, all before show() returns,
// so the polling thread waiting in its send never announces the row again. The pop-up keeps no count of its own: the stack counts
// the open pop-ups, their places and the sound.
//
// Closing (the close picture, or any other close) emits Closed(). A closed pop-up is never
// shown again and deletes itself once no handler of its own (such as an open detail form)
// is running.
//
// "查看详情" emits ViewPersonRequested(AlarmId); a connected slot may open the detail form
// modally, the pop-up stays alive until it returns.
#pragma once

#include "AlarmPopupBase.h"

class QPlainTextEdit;

// AlarmType: "01", "02" or "03". The labels, "查看详情", the head photo and Loaded:
// TAlarmPopupBase.
class TFrm_PopupAlarm : public TAlarmPopupBase
{
    Q_OBJECT
public:
    explicit TFrm_PopupAlarm(QWidget *parent = nullptr);
    ~TFrm_PopupAlarm() override;

    // Normally run by the first show; public for the main window and tests.
    void FormShow();
    bool LoadAlarm();
    void LoadImages();
    bool SetAlarmShown();

    QLabel *Label7 = nullptr;
    QPlainTextEdit *Me_Note = nullptr;

signals:
    void Closed(TFrm_PopupAlarm *popup);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    QString closePicture(bool hover) const override;
};
