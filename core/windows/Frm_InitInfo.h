// TFrm_InitInfo: the station's start-up form ("系统初始化").
//
// The main window creates it without an owner, shows it modally with exec(), reads InitOk
// and frees it:
//     TFrm_InitInfo form;
//     form.exec();
//     if (!form.InitOk) { ...ask the application to terminate... }
// One second after creation Timer_Init starts a TInitThread with the form's window handle;
// the form owns that thread and waits for its end when the form goes (see InitThread.h).
// The form shows each stage the thread reports and closes itself on WM_INIT_SUCCESS. On a
// failure report it shows the box of that failure (the thread waits meanwhile), closes with
// InitOk false and asks the application to terminate (a queued quit, so that the message
// loop ends as soon as it starts).
//
// GUI thread. The data modules TDM_Main and TDM_Config must exist before it is created.
#pragma once

#include "WinMessage.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QTimer;
class TInitThread;

class TFrm_InitInfo : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_InitInfo(QWidget *parent = nullptr);
    ~TFrm_InitInfo() override;

    bool InitOk = false;
    QString ServiceTel;

    QLabel *Img_Init;
    QLabel *Lb_Info;
    QProgressBar *ProgressBar;
    QTimer *Timer_Init;
    QTimer *Timer_Gif;

    Win::HWND Handle() const { return m_window ? m_window->handle() : 0; }

    // The form's window procedure (the thread's reports arrive here).
    Win::LRESULT WndProc(uint msg, Win::WPARAM wParam, Win::LPARAM lParam);

    // Test hooks. What happens after "连接数据库失败,请配置数据库连接": by default our
    // connection dialog (TFrm_DBConnect), modal; nothing in test mode of TVeskPublic.
    static void SetDBConnectOpener(std::function<void()> opener);
    // How the form asks the application to end; by default a queued QCoreApplication::quit.
    static void SetTerminateHook(std::function<void()> terminate);

protected:
    void showEvent(QShowEvent *event) override;
    // Neither Escape nor a close request ends the start-up; only the thread's reports do.
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void Timer_InitTimer();
    void Timer_GifTimer();
    void OpenDBConnect();
    void EndProgram();

    std::optional<Win::MessageWindow> m_window;   // gone first when the form goes
    std::unique_ptr<TInitThread> m_thread;
    bool m_closing = false;   // a last report has been handled
};
