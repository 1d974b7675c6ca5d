/*
 * Builds the launcher window from two panels that share one grid cell: the browser panel and a
 * message panel raised over it. Start reads the station identity and the ini configuration. The
 * first show adds the company name to the caption and calls LoadRepairPage, which builds the
 * address, checks it and hands it to the browser. A finished load leads, through a document.title
 * query tagged with a load number, to JudgeDocument. JudgeDocument uncovers the browser or turns
 * the message panel into its error view. Both outcomes, and a refused address, end in
 * documentJudged.
 */
#include "Frm_RepairMain.h"

#include "OrvoStyle.h"
#include "StationIdentity.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Both the navigation rule below and LoadRepairPage use this test, so the first address and every
// later top-level navigation follow the same rule.
bool IsWebScheme(const QUrl &url)
{
    return url.scheme() == u"http"_s || url.scheme() == u"https"_s;
}

// The browser's page: the top-level document only ever navigates to http and https
// addresses (a link or a script on the page asking for file:, data:, ... is refused).
class TRepairPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // Only main-frame requests are checked, so frames inside a page are not limited. Returning
    // false cancels the navigation and leaves the current document where it is.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame && !IsWebScheme(url)) {
            TFileOper::WriteLog(u"加载页面失败，错误：只能打开 http 或 https 地址: "_s + url.scheme());
            return false;
        }
        return true;
    }
};

// The size is set in pixels rather than points, and the colour comes from a per-label style sheet,
// so each caption keeps the look given here.
QLabel *MessageLabel(const QString &text, const QString &colour, int pixelSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    OrvoStyle::OptOut(label);
    label->setStyleSheet(u"color: %1;"_s.arg(colour));
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

} // namespace

// The message-layer window is registered under the class name that CheckRunning looks for, and its
// lambda sends every message to WndProc. Nothing loads yet: the page waits for the first show.
TFrm_RepairMain::TFrm_RepairMain(QWidget *parent)
    : QWidget(parent)
    , m_window([this](uint msg, Win::WPARAM w, Win::LPARAM l) { return WndProc(msg, w, l); },
               u"TFrm_RepairMain"_s, u"Tamsor软件报修"_s)
{
    // The resources have to be registered before the loading GIF and the error picture below are
    // opened from ":/repair/...".
    Q_INIT_RESOURCE(RepairImages);
    setObjectName(u"Frm_RepairMain"_s);
    m_caption = u"Tamsor软件报修"_s;
    setWindowTitle(m_caption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // Fixed at FormSize (784x564). ShowMaximised lifts this limit, and changeEvent puts it back
    // when the window is restored.
    setFixedSize(FormSize);
    QFont formFont(u"宋体"_s);
    formFont.setPixelSize(16);
    setFont(formFont);

    auto *bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::Panel);
    bevel->setFrameShadow(QFrame::Sunken);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(bevel);
    auto *stack = new QGridLayout(bevel);
    stack->setContentsMargins(1, 1, 1, 1);

    Pnl_Web = new QWidget(bevel);
    Pnl_Web->setObjectName(u"Pnl_Web"_s);
    auto *webLayout = new QVBoxLayout(Pnl_Web);
    webLayout->setContentsMargins(0, 0, 0, 0);
    WebBrowser = new QWebEngineView(Pnl_Web);
    // The page is a child of the view, so it is deleted with the view. Swapping in TRepairPage is
    // what installs the http/https navigation rule.
    WebBrowser->setPage(new TRepairPage(WebBrowser));
    WebBrowser->setContextMenuPolicy(Qt::NoContextMenu);
    webLayout->addWidget(WebBrowser);

    Pnl_Msg = new QWidget(bevel);
    Pnl_Msg->setObjectName(u"Pnl_Msg"_s);
    OrvoStyle::OptOut(Pnl_Msg);
    // A plain QWidget paints its style-sheet background only with this attribute set. Without it
    // the white panel would not cover the browser.
    Pnl_Msg->setAttribute(Qt::WA_StyledBackground, true);
    Pnl_Msg->setStyleSheet(u"QWidget#Pnl_Msg { background-color: white; }"_s);

    Img_Gif = new QLabel(Pnl_Msg);
    Img_Gif->setFixedSize(16, 16);
    // The movie is started in LoadRepairPage and stopped once either the page or the error view is
    // shown.
    m_loading = new QMovie(u":/repair/Loading.gif"_s, QByteArray(), this);
    Img_Gif->setMovie(m_loading);
    Lb_Msg = MessageLabel(u"正在努力加载页面,请稍候......"_s, u"rgb(40, 91, 162)"_s, 12, Pnl_Msg);
    Img_back = new QLabel(Pnl_Msg);
    Img_back->setFixedSize(400, 400);
    Img_back->setPixmap(QPixmap(u":/repair/LoadError.png"_s));
    Lb_Base = MessageLabel(u"加载页面出错!请点击"_s, u"red"_s, 16, Pnl_Msg);
    Lb_Ref = MessageLabel(u"刷新"_s, u"blue"_s, 16, Pnl_Msg);
    QFont refFont = Lb_Ref->font();
    refFont.setBold(true);
    refFont.setUnderline(true);
    Lb_Ref->setFont(refFont);
    Lb_Ref->setCursor(Qt::PointingHandCursor);
    // The form filters this label's events, and eventFilter turns a left-button release into
    // Lb_RefClick.
    Lb_Ref->installEventFilter(this);
    Lb_cs = MessageLabel(u"重试!"_s, u"red"_s, 16, Pnl_Msg);
    // The label starts empty. LoadRepairConfig fills it, and ShowErrorView shows it only when it
    // has text.
    Lb_Phone = MessageLabel(QString(), u"fuchsia"_s, 24, Pnl_Msg);
    QFont phoneFont = Lb_Phone->font();
    phoneFont.setBold(true);
    Lb_Phone->setFont(phoneFont);

    auto *msgLayout = new QVBoxLayout(Pnl_Msg);
    msgLayout->addStretch();
    auto *loadingRow = new QHBoxLayout;
    loadingRow->addStretch();
    loadingRow->addWidget(Img_Gif);
    loadingRow->addWidget(Lb_Msg);
    loadingRow->addStretch();
    msgLayout->addLayout(loadingRow);
    msgLayout->addWidget(Img_back, 0, Qt::AlignHCenter);
    auto *retryRow = new QHBoxLayout;
    retryRow->addStretch();
    retryRow->addWidget(Lb_Base);
    retryRow->addWidget(Lb_Ref);
    retryRow->addWidget(Lb_cs);
    retryRow->addStretch();
    msgLayout->addLayout(retryRow);
    msgLayout->addWidget(Lb_Phone, 0, Qt::AlignHCenter);
    msgLayout->addStretch();
    // The panel starts with the loading row alone; the error widgets appear only through
    // ShowErrorView.
    HideErrorView();

    stack->addWidget(Pnl_Web, 0, 0);
    stack->addWidget(Pnl_Msg, 0, 0);
    // Both panels fill cell (0,0), and raising Pnl_Msg makes it cover the browser until
    // JudgeDocument hides it.
    Pnl_Msg->raise();

    // Only a finished load of the top-level document reaches WebBrowserDocumentComplete.
    connect(WebBrowser, &QWebEngineView::loadFinished, this,
            [this](bool ok) { WebBrowserDocumentComplete(ok); });
    // ApplicationEvents1: sees every event of the program, for the right button.
    qApp->installEventFilter(this);
}

TFrm_RepairMain::~TFrm_RepairMain()
{
    qApp->removeEventFilter(this);
}

bool TFrm_RepairMain::Start()
{
    // The result depends only on the configuration. An unreadable identity does not stop the
    // start.
    ReadStationIdentity();
    return LoadRepairConfig();
}

void TFrm_RepairMain::ReadStationIdentity()
{
    TStationIdentity station;
    // On a failed read, FromStation is not applied, so CompanyName stays empty (not "无") and the
    // caption ends in "--".
    if (!StationIdentityStore::read(StationIdentityStore::defaultPath(TSysOper::GetExePath()), &station)) {
        m_identity = {}; // unreadable: every value stays empty, the rules do not apply
        return;
    }
    m_identity = RepairAddress::FromStation(station);
}

bool TFrm_RepairMain::LoadRepairConfig()
{
    const QString file = TSysOper::GetExePath() + u"RepairConfig/RepairConfig.ini"_s;
    // Without the file the page address is never read, and Start returns false after the box.
    if (!QFile::exists(file)) {
        TVeskPublic::ShowTopMostBox(u"配置文件不存在,无法启动软件"_s, u"提示"_s, QMessageBox::Warning);
        return false;
    }
    bool result = true;
    // The RepairURL value is Base64-decoded. It is trimmed only for the emptiness check;
    // m_pageAddress keeps any surrounding blanks. A blank address still lets the phone number be
    // read before false is returned.
    m_pageAddress = TStrOper::DecodeBase64(TFileOper::ReadIniFile(file, u"SysInfo"_s, u"RepairURL"_s));
    if (TStrOper::TrimStr(m_pageAddress).isEmpty()) {
        TVeskPublic::ShowTopMostBox(u"读取软件报修页面地址为空,无法启动软件"_s, u"提示"_s, QMessageBox::Warning);
        result = false;
    }
    const QString telephone = TFileOper::ReadIniFile(file, u"SysInfo"_s, u"CompanyTel"_s);
    if (!telephone.isEmpty())
        Lb_Phone->setText(u"客服电话:【"_s + telephone + u"】"_s);
    else
        Lb_Phone->setText(QString()); // hidden for good: the error view only shows a caption
    return result;
}

void TFrm_RepairMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_shown keeps a later show from adding the company name to the caption a second time or
    // starting another load.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFrm_RepairMain::FormShow()
{
    // The caption grows with each call, which is why only the first show runs this. The
    // message-layer window gets the same caption.
    m_caption += u"--"_s + m_identity.CompanyName;
    setWindowTitle(m_caption);
    m_window.setCaption(m_caption);
    LoadRepairPage();
}

// The loading row is shown here. The error widgets must already be hidden by the caller, as the
// constructor and Lb_RefClick do.
void TFrm_RepairMain::LoadRepairPage()
{
    Pnl_Msg->show();
    Img_Gif->show();
    m_loading->start();
    Lb_Msg->show();

    // Each load gets a new number, so a title answer from an earlier load is dropped.
    ++m_loadNumber;
    m_lastAddress = RepairAddress::Build(m_pageAddress, m_identity, TSysOper::GetVersion());
    // The address goes out as built: it is already encoded, and the server reads the
    // Base64 values with their "+", "/" and "=" as they are.
    const QByteArray bytes = m_lastAddress.toUtf8();
    // Strict parsing comes first. Tolerant parsing is the fallback for addresses it rejects. An
    // address that fails both, or that has a scheme such as ftp, goes to the error view. In that
    // case the log shows an empty scheme or the refused one.
    QUrl url = QUrl::fromEncoded(bytes, QUrl::StrictMode);
    if (!url.isValid())
        url = QUrl::fromEncoded(bytes, QUrl::TolerantMode);
    if (!url.isValid() || !IsWebScheme(url)) {
        // Cleared so that LastUrl reports the refusal as an invalid URL.
        m_lastUrl = QUrl();
        TFileOper::WriteLog(u"加载页面失败，错误：只能打开 http 或 https 地址: "_s + url.scheme());
        ShowErrorView();
        // A refused address ends with the same signal as a judged document, even though no load
        // took place.
        emit documentJudged();
        return;
    }
    m_lastUrl = url;
    WebBrowser->setUrl(url);
}

void TFrm_RepairMain::WebBrowserDocumentComplete(bool ok)
{
    // loadFinished only reports top-level documents; frames inside the page never come here.
    if (!ok) {
        // With an empty title, JudgeDocument always chooses the error view.
        JudgeDocument(QString()); // nothing was loaded: there is no document title
        return;
    }
    // The document's own title (an untitled page has none; the view would show its URL).
    const quint64 number = m_loadNumber;
    // The script runs in the application's own script world, kept apart from the page's script
    // globals.
    WebBrowser->page()->runJavaScript(u"document.title"_s, QWebEngineScript::ApplicationWorld,
                                      [this, number](const QVariant &title) {
                                          if (number == m_loadNumber)
                                              JudgeDocument(title.toString());
                                      });
}

// The title is trimmed, and a title containing either word counts as loaded. For example, "设备报修登记"
// shows the page, while an empty title or "404 Not Found" shows the error view.
void TFrm_RepairMain::JudgeDocument(const QString &title)
{
    // An exception is logged, and documentJudged is still emitted after it.
    try {
        const QString trimmed = TStrOper::TrimStr(title);
        if (trimmed.contains(u"报修"_s) || trimmed.contains(u"登记"_s)) {
            Pnl_Web->show();
            Pnl_Msg->hide();
            m_loading->stop();
        } else {
            // Once the page view shows, Pnl_Msg stays hidden: a later document without
            // either word stays on screen as loaded until LoadRepairPage runs again.
            ShowErrorView();
        }
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"加载页面失败，错误："_s + QString::fromLocal8Bit(e.what()));
    }
    emit documentJudged();
}

// Changes only widgets inside Pnl_Msg. It neither shows Pnl_Msg nor hides Pnl_Web.
void TFrm_RepairMain::ShowErrorView()
{
    Lb_Msg->hide();
    Img_Gif->hide();
    m_loading->stop();
    Img_back->show();
    Lb_Base->show();
    Lb_Ref->show();
    Lb_cs->show();
    // An empty CompanyTel keeps the phone label hidden in every error view.
    if (!Lb_Phone->text().isEmpty())
        Lb_Phone->show();
}

void TFrm_RepairMain::HideErrorView()
{
    // The loading row is left alone; LoadRepairPage shows it again.
    for (QWidget *w : std::initializer_list<QWidget *>{Img_back, Lb_Base, Lb_Ref, Lb_cs, Lb_Phone})
        w->hide();
}

// LoadRepairPage shows Pnl_Msg again, so a refresh also covers a page that is already on screen
// until the new title is judged.
void TFrm_RepairMain::Lb_RefClick()
{
    HideErrorView();
    LoadRepairPage();
}

bool TFrm_RepairMain::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The click acts on release of the left button, and the event is consumed.
    if (watched == Lb_Ref && type == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        Lb_RefClick();
        return true;
    }
    // This filter sees the events of the whole application. Right-button presses, releases and
    // double clicks, and context-menu events, are stopped when aimed at the view or any widget
    // under it. Every other event passes on.
    const bool mouseButton = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
        || type == QEvent::MouseButtonDblClick;
    if ((mouseButton && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton)
        || type == QEvent::ContextMenu) {
        // Receivers that are not widgets never match, so their events pass on.
        auto *target = qobject_cast<QWidget *>(watched);
        if (target && WebBrowser && (target == WebBrowser || WebBrowser->isAncestorOf(target)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Only the maximise request, which a second start posts, is handled, and it returns 1. Every other
// message returns 0.
Win::LRESULT TFrm_RepairMain::WndProc(uint msg, Win::WPARAM, Win::LPARAM)
{
    if (msg == Win::WM_SHOWWINDOW_MAXIMIZED) {
        ShowMaximised();
        return 1;
    }
    return 0;
}

void TFrm_RepairMain::ShowMaximised()
{
    // The operator cannot size the window, but a second start brings it up over the whole
    // work area; restored, it takes its fixed size again (changeEvent).
    setMinimumSize(0, 0);
    // Without lifting the fixed size first, showMaximized could not grow the window past 784x564.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    showMaximized();
    raise();
    // Raising and activating the window brings it in front of the operator's other windows.
    activateWindow();
    // Without a window manager nobody acts on the maximised state, and some managers do not
    // maximise a dialog: once the window system had its chance, the window takes the work
    // area itself, its frame (if any) included.
    QTimer::singleShot(MaximiseGraceMs, this, [this] {
        const QScreen *s = screen();
        if (!isMaximized() || !s)
            return;
        const QRect area = s->availableGeometry();
        if (frameGeometry().size() == area.size())
            return;
        // Each difference between geometry and frameGeometry is the frame thickness on one side.
        // Without a frame all four are zero.
        const QRect inner = geometry(), outer = frameGeometry();
        setGeometry(area.marginsRemoved(QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                                 outer.right() - inner.right(), outer.bottom() - inner.bottom())));
    });
}

void TFrm_RepairMain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Restoring to the normal state brings back the fixed size that ShowMaximised lifted. A
    // minimised state is not the normal state, so it leaves the limits alone.
    if (event->type() == QEvent::WindowStateChange && windowState() == Qt::WindowNoState)
        setFixedSize(FormSize);
}
