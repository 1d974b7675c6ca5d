// TFrm_PopupAlarm: the top-most pop-up of one list alarm (T_AlarmInfo: "01" fugitive, "02"
// surveillance / online key person, "03" local control) of this station.
//
// GUI thread only. The main window creates it (no parent, it releases itself), sets
// AlarmType, places it and calls show() while it handles WM_ALARM_NOTIFY. The first show
// (FormShow) raises TDM_Main::PopupStackCount, loads the first unshown alarm of that type,
// marks it shown and, when loaded, raises TDM_Main::PopupOpenCount, all before show()
// returns, so the polling thread waiting in its send never sees the row again.
//
// Closing (the close picture, or any other close) lowers PopupOpenCount again when this
// pop-up raised it; when none with a loaded alarm remains open the alarm sound stops, and
// when no list pop-up remains open at all PopupStackCount goes back to 0. Closed() tells the
// main window. A closed pop-up is never shown again and deletes itself once no handler of
// its own (such as an open detail form) is running.
//
// "查看详情" emits ViewPersonRequested(AlarmId); a connected slot may open the detail form
// modally, the pop-up stays alive until it returns.
#pragma once

#include "AlarmPopupParts.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

class TFrm_PopupAlarm : public QWidget
{
    Q_OBJECT
    // Whether the first show loaded an alarm (read by the main window through the property,
    // so that its tests can put any widget in a pop-up's place).
    Q_PROPERTY(bool Loaded READ Loaded)
public:
    explicit TFrm_PopupAlarm(QWidget *parent = nullptr);
    ~TFrm_PopupAlarm() override;

    QString AlarmId;    // F_AlarmId of the row shown; empty until one is loaded
    QString AlarmType;  // "01", "02" or "03"; set before show()

    // Normally run by the first show; public for the main window and tests.
    void FormShow();
    bool LoadAlarm();
    void LoadImages();
    bool SetAlarmShown();

    bool Loaded() const { return m_loaded; }
    // List pop-ups currently open (shown and not yet closed).
    static int OpenPopupCount();

    // Controls (public so that tests can read them, as the forms' fields are).
    QLabel *Img_Back = nullptr;
    QLabel *Label7 = nullptr;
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
    QPlainTextEdit *Me_Note = nullptr;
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
    // After the counters were updated and the sound stopped when it had to.
    void Closed(TFrm_PopupAlarm *popup);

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
    bool m_counted = false;     // raised PopupOpenCount
    bool m_closed = false;
    int m_busy = 0;             // own handlers running (detail form open)
    AlarmPopup::HeaderDrag m_headerDrag;
};
