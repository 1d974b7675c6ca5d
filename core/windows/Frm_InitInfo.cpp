/*
 * Shows the start-up splash: a picture, a status line and a progress bar that only counts seconds.
 * One second after construction it starts TInitThread with the handle of a native message window,
 * whose WndProc receives the thread's stage reports. Each report either updates the status line,
 * accepts the dialog on success, or shows a message and ends the program; until one of the last
 * two happens, Esc and close are refused. The database-dialog opener and the terminate hook are
 * process-wide and, when set, replace the built-in dialog and the queued quit.
 */
#include "Frm_InitInfo.h"

#include "Frm_DBConnect.h"
#include "InitThread.h"
#include "OrvoMessages.h"
#include "OrvoStyle.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

#include <exception>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

constexpr int FormWidth = 552;
constexpr int FormHeight = 374;
// How long the form, when it goes, waits for a start-up thread that is still finishing.
constexpr int InitThreadExitWaitMs = 5000;

// Process-wide slots set through SetDBConnectOpener and SetTerminateHook; an empty slot means the
// built-in behaviour.
std::function<void()> &dbConnectOpener()
{
    static std::function<void()> opener;
    return opener;
}

std::function<void()> &terminateHook()
{
    static std::function<void()> hook;
    return hook;
}

// The picture the form shows until Image/Init.jpg replaces it.
QPixmap builtInPicture()
{
    QPixmap pixmap(FormWidth, FormHeight);
    QPainter p(&pixmap);
    QLinearGradient gradient(0, 0, 0, FormHeight);
    gradient.setColorAt(0, QColor(18, 58, 110));
    gradient.setColorAt(1, QColor(6, 24, 52));
    p.fillRect(pixmap.rect(), gradient);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(48);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, 0, FormWidth, FormHeight - 60), Qt::AlignCenter, u"Orvo"_s);
    return pixmap;
}

QString serviceTelLine(const QString &tel)
{
    // A carriage return separates the tel line from the message it follows; an unread tel leaves
    // only the label.
    return u"\r客服电话:"_s + tel;
}

} // namespace

TFrm_InitInfo::TFrm_InitInfo(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog),
      m_window(std::in_place, [this](uint msg, Win::WPARAM w, Win::LPARAM l) { return WndProc(msg, w, l); },
               u"TFrm_InitInfo"_s, u"系统初始化"_s)
{
    setWindowTitle(u"系统初始化"_s);
    setFixedSize(FormWidth, FormHeight);
    setModal(true);

    Img_Init = new QLabel(this);
    Img_Init->setGeometry(0, 0, FormWidth, FormHeight);
    Img_Init->setScaledContents(true);
    // Drawn at the form's size so the form is never blank, even when FormCreate cannot load the
    // file.
    Img_Init->setPixmap(builtInPicture());

    Lb_Info = new QLabel(this);
    Lb_Info->setGeometry(3, 334, FormWidth - 6, 18);
    OrvoStyle::OptOut(Lb_Info);   // the application style sheet leaves it alone
    QFont font(u"宋体"_s);
    font.setPixelSize(16);
    font.setBold(true);
    Lb_Info->setFont(font);
    Lb_Info->setStyleSheet(u"color: red; background: transparent;"_s);
    Lb_Info->setAttribute(Qt::WA_TranslucentBackground);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setGeometry(1, 353, 549, 19);
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);

    Timer_Init = new QTimer(this);
    // Timer_Init fires once: its handler stops it before creating the thread, so the thread starts
    // about a second after construction, once the event loop runs.
    Timer_Init->setInterval(1000);
    connect(Timer_Init, &QTimer::timeout, this, [this] { Timer_InitTimer(); });
    Timer_Gif = new QTimer(this);
    // One step per second on a 0–100 range: the bar is full after about 100 seconds and then stays
    // full.
    Timer_Gif->setInterval(1000);
    connect(Timer_Gif, &QTimer::timeout, this, [this] { Timer_GifTimer(); });

    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    FormCreate();
    Timer_Init->start();
    Timer_Gif->start();
}

TFrm_InitInfo::~TFrm_InitInfo()
{
    // From here on a report finds no form, which ends the stages.
    m_window.reset();
    if (!m_thread)
        return;
    // Before a last report the thread may be waiting on this thread, which is about to wait
    // on it; the form only goes that early when the program is ending.
    if (!m_closing && m_thread->isRunning())
        Win::AbortBlockingSends();
    // Waits up to InitThreadExitWaitMs (5 s) for the thread to finish.
    if (!m_thread->Wait(InitThreadExitWaitMs))
        (void)m_thread.release();   // a running thread is never destroyed: the process end takes it
}

void TFrm_InitInfo::SetDBConnectOpener(std::function<void()> opener)
{
    dbConnectOpener() = std::move(opener);
}

void TFrm_InitInfo::SetTerminateHook(std::function<void()> terminate)
{
    terminateHook() = std::move(terminate);
}

void TFrm_InitInfo::FormCreate()
{
    try {
        const QString exePath = TSysOper::GetExePath();
        const QString picture = exePath + u"Image/Init.jpg"_s;
        QImageReader reader(picture);
        const QImage image = reader.read();
        // A failed read throws, so the catch logs the reader's reason. The throw also skips the
        // tel read, which leaves ServiceTel empty when the picture is missing.
        if (image.isNull())
            throw std::runtime_error(("Cannot open file \"" + picture.toStdString() + "\". "
                                      + reader.errorString().toStdString()));
        Img_Init->setPixmap(QPixmap::fromImage(image));
        ServiceTel = TFileOper::ReadIniFile(exePath + u"Config/Config.ini"_s, u"SysInfo"_s, u"CompanyTel"_s);
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"加载初始化窗体图片失败,错误:"_s + QString::fromUtf8(e.what()));
    }
}

void TFrm_InitInfo::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only shows made by the program reset the flag and the bar; a show sent by the window system,
    // such as a restore, leaves them as they are.
    if (!event->spontaneous())
        FormShow();
}

void TFrm_InitInfo::FormShow()
{
    InitOk = false;
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
}

void TFrm_InitInfo::Timer_GifTimer()
{
    // Elapsed time, not the stages: it stops at the end of the range.
    ProgressBar->setValue(qMin(ProgressBar->value() + 1, ProgressBar->maximum()));
}

void TFrm_InitInfo::Timer_InitTimer()
{
    Timer_Init->stop();
    // The thread reports to the form's native handle; the form owns the thread until its
    // destructor.
    m_thread = std::make_unique<TInitThread>(Handle());
}

Win::LRESULT TFrm_InitInfo::WndProc(uint msg, Win::WPARAM, Win::LPARAM)
{
    try {
        switch (msg) {
        case OrvoMsg::WM_INIT_CONNECT_DB:
            Lb_Info->setText(u"正在连接数据库,请稍候..."_s);
            break;
        // The order matters: the operator first sees why, then edits the connection in a modal
        // dialog, and only then does the program end, to be started again with the new settings.
        case OrvoMsg::WM_INIT_DB_ERROR:
            TVeskPublic::AppMessageBox(u"连接数据库失败,请配置数据库连接"_s, u"提示"_s, QMessageBox::Warning);
            OpenDBConnect();
            EndProgram();
            break;
        case OrvoMsg::WM_INIT_FETCH_CONFIG:
            Lb_Info->setText(u"正在获取服务端配置信息,请稍候..."_s);
            break;
        case OrvoMsg::WM_INIT_CONFIG_DONE:
            break;
        case OrvoMsg::WM_INIT_CHECK_VERSION:
            Lb_Info->setText(u"正在验证数据库版本信息,请稍候..."_s);
            break;
        case OrvoMsg::WM_INIT_UPGRADE_ERROR:
            TVeskPublic::AppMessageBox(u"升级数据库失败"_s + serviceTelLine(ServiceTel), u"提示"_s,
                                       QMessageBox::Warning);
            EndProgram();
            break;
        case OrvoMsg::WM_INIT_SUCCESS:
            InitOk = true;
            // m_closing is set before accept() so that reject and closeEvent let the dialog go;
            // the destructor then skips AbortBlockingSends.
            m_closing = true;
            Timer_Gif->stop();
            accept();
            break;
        case OrvoMsg::WM_INIT_ERROR:
            TVeskPublic::ShowError(u"初始化系统失败,无法登录系统"_s + serviceTelLine(ServiceTel));
            EndProgram();
            break;
        case TInitThread::WM_INIT_IDENTITY_ERROR:
            TVeskPublic::ShowError(u"读取本机身份信息失败,无法登录系统"_s + serviceTelLine(ServiceTel));
            EndProgram();
            break;
        // Any other message is left unhandled and answers 0.
        default:
            return 0;
        }
    } catch (...) {
        // A report that fails to show must not take the start-up down with it.
    }
    return 0;
}

void TFrm_InitInfo::OpenDBConnect()
{
    if (const auto &opener = dbConnectOpener()) {
        opener();
        return;
    }
    if (TVeskPublic::IsTestMode())
        return; // nobody there to fill it in
    TFrm_DBConnect dialog;
    dialog.exec();
}

void TFrm_InitInfo::EndProgram()
{
    InitOk = false;
    m_closing = true;
    Timer_Gif->stop();
    // done(Rejected) gives the caller of exec() a failed start-up; the quit is queued, so it runs
    // once control is back in the event loop.
    done(QDialog::Rejected);
    if (const auto &hook = terminateHook()) {
        hook();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void TFrm_InitInfo::reject()
{
    // Esc comes here; it is ignored until a success or EndProgram has set m_closing.
    if (m_closing)
        QDialog::reject();
}

void TFrm_InitInfo::closeEvent(QCloseEvent *event)
{
    // A close from the window system is refused until the form itself is ending.
    if (m_closing)
        QDialog::closeEvent(event);
    else
        event->ignore();
}
