// TFrm_RepairMain: the fault-report launcher's only window. It shows the station's
// fault-report web page in an embedded browser, under a loading view that turns into an
// error view with "刷新" when the page cannot be loaded.
//
// Usage (main(), GUI thread):
//     TFrm_RepairMain form;
//     if (!form.Start())   // identity and RepairConfig/RepairConfig.ini; a box was shown
//         return 0;
//     form.show();         // first show: caption + "--" + company name, then the page loads
//
// The page counts as loaded when the title of the top-level document holds "报修" or
// "登记". Only http and https addresses are loaded, the first one and every later
// top-level navigation alike. Right-button mouse events aimed at the browser are swallowed
// (no context menu, the page does not see them).
//
// The window registers the message-layer class "TFrm_RepairMain"; a second start posts it
// Win::WM_SHOWWINDOW_MAXIMIZED (RepairCheckOutInfo.h). Everything runs on the GUI thread.
#pragma once

#include "RepairAddress.h"
#include "WinMessage.h"

#include <QSize>
#include <QUrl>
#include <QWidget>

class QLabel;
class QMovie;
class QWebEngineView;

class TFrm_RepairMain : public QWidget
{
    Q_OBJECT
public:
    explicit TFrm_RepairMain(QWidget *parent = nullptr);
    ~TFrm_RepairMain() override;

    // FormCreate: reads the identity, then the configuration. False when the program must
    // end (the box has been shown).
    bool Start();

    void ReadStationIdentity();
    bool LoadRepairConfig();
    void LoadRepairPage();

    // The address of the last LoadRepairPage, as built.
    QString LastAddress() const { return m_lastAddress; }
    // The URL handed to the browser (invalid when the address was refused).
    QUrl LastUrl() const { return m_lastUrl; }
    const RepairAddress::TRepairIdentity &Identity() const { return m_identity; }

    QWebEngineView *WebBrowser = nullptr;
    QWidget *Pnl_Web = nullptr;
    QWidget *Pnl_Msg = nullptr;
    QLabel *Img_Gif = nullptr;
    QLabel *Lb_Msg = nullptr;
    QLabel *Img_back = nullptr;
    QLabel *Lb_Base = nullptr;
    QLabel *Lb_Ref = nullptr;
    QLabel *Lb_cs = nullptr;
    QLabel *Lb_Phone = nullptr;

signals:
    // After each top-level document was judged (page view or error view shown), and after a
    // refused address put up the error view.
    void documentJudged();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void FormShow();
    void WebBrowserDocumentComplete(bool ok);
    void JudgeDocument(const QString &title);
    void ShowErrorView();
    void HideErrorView();
    void Lb_RefClick();
    Win::LRESULT WndProc(uint msg, Win::WPARAM wParam, Win::LPARAM lParam);
    void ShowMaximised();

    static constexpr QSize FormSize{784, 564};
    static constexpr int MaximiseGraceMs = 500;

    Win::MessageWindow m_window;
    RepairAddress::TRepairIdentity m_identity;
    QString m_pageAddress;
    QString m_lastAddress;
    QUrl m_lastUrl;
    QString m_caption;
    QMovie *m_loading = nullptr;
    bool m_shown = false;
    quint64 m_loadNumber = 0; // tells a stale title answer from the current one
};
