/*
 * Runs a workbook import of the control list on a worker thread behind a small modal progress
 * dialog. The dialog's one-second timer calls ImportData once, which builds a TBlankOper, checks
 * it loaded, and starts TBlankImportThread. The thread opens its own connection and calls
 * ImportExcel, passing progress text on to the label. When the thread finishes, importEnded reads
 * the result and the operation's counters, shows a summary or an error, frees the thread and the
 * operation, and accepts. Stop, Esc and closing all go through StopImport, so the dialog stays
 * open until the thread has ended.
 */
#include "Frm_ImportData.h"

#include "BlankOper.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// ---- the thread --------------------------------------------------------------------------

TBlankImportThread::TBlankImportThread(TBlankOper *oper, const QString &fileName, bool overwrite,
                                       QObject *parent)
    : QThread(parent)
    , m_oper(oper)
    , m_fileName(fileName)
    , m_overwrite(overwrite)
    , m_source(TThreadConnection::Source::fromMainModule())
{
    setObjectName(u"BlankImportThread"_s);
}

// Destroying a QThread that is still running is fatal in Qt, so a running thread is asked to stop
// and joined first.
TBlankImportThread::~TBlankImportThread()
{
    if (isRunning()) {
        requestStop();
        wait();
    }
}

void TBlankImportThread::run()
{
    // Qt database connections belong to the thread that opens them, so the worker opens its own
    // from the source captured in the constructor.
    TThreadConnection connection(m_source);
    if (!connection.isOpen()) {
        // The store's own failure path: logged and reported like any error of the import.
        m_oper->ImportError = connection.lastError();
        TFileOper::WriteLog(u"导入本地临控人员信息失败,错误原因:"_s + m_oper->ImportError);
        m_result = 0;
        return;
    }
    // The callback emits from the worker thread, so the signal reaches the label as a queued call
    // on the GUI thread. ImportExcel gets m_stop as the flag that requestStop sets.
    m_result = m_oper->ImportExcel(
        m_fileName, [this](const QString &text) { emit progress(text); }, m_overwrite, &m_stop);
}

// ---- the dialog --------------------------------------------------------------------------

TFrm_ImportData::TFrm_ImportData(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(u"TFrm_ImportData"_s);
    setWindowTitle(u"导入临控人员数据"_s);
    setFixedSize(383, 100);
    Lb_Info = new QLabel(u"正在导入数据,请稍候...."_s, this);
    Lb_Info->setObjectName(u"Lb_Info"_s);
    Lb_Info->setAlignment(Qt::AlignCenter);
    Btn_Stop = new QPushButton(u"停止导入"_s, this);
    Btn_Stop->setObjectName(u"Btn_Stop"_s);
    Btn_Stop->setAutoDefault(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 8);
    layout->addWidget(Lb_Info, 1);
    layout->addWidget(Btn_Stop, 0, Qt::AlignHCenter);
    connect(Btn_Stop, &QPushButton::clicked, this, &TFrm_ImportData::StopImport);

    Timer = new QTimer(this);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, &TFrm_ImportData::TimerTimer);
    Timer->start();
}

TFrm_ImportData::~TFrm_ImportData()
{
    // The thread uses the store: it ends before the store goes.
    if (m_thread) {
        m_thread->requestStop();
        m_thread->wait();
        delete m_thread;
    }
}

QString TFrm_ImportData::Summary(int total, int imported, int failed, int repeated, int invalid)
{
    // A carriage return separates the summary lines; the last line ends with one too.
    const QChar cr(13);
    return u"本次共导入【"_s + QString::number(total) + u"】条临控人员"_s + cr
           + u"导入成功【"_s + QString::number(imported) + u"】条"_s + cr
           + u"导入失败【"_s + QString::number(failed) + u"】条"_s + cr
           + u"身份证号重复【"_s + QString::number(repeated) + u"】条"_s + cr
           + u"身份证号不合法【"_s + QString::number(invalid) + u"】条"_s + cr;
}

QString TFrm_ImportData::StoppedSummary(int total, int imported, int failed, int repeated, int invalid)
{
    return u"导入已停止,已导入的数据保留"_s + QChar(13) + Summary(total, imported, failed, repeated, invalid);
}

QString TFrm_ImportData::NoAnswerSummary(int total, int imported, int failed, int repeated, int invalid)
{
    return u"数据库没有响应,导入已停止,已导入的数据保留"_s + QChar(13) + Summary(total, imported, failed, repeated, invalid);
}

void TFrm_ImportData::TimerTimer()
{
    // Stopping the timer first makes it fire only once.
    Timer->stop();
    ImportData();
}

bool TFrm_ImportData::Running() const
{
    return m_thread && !m_done;
}

void TFrm_ImportData::ImportData()
{
    // ImportData is reached from both the timer and StopImport, so this guard keeps a second
    // thread from being started.
    if (m_thread || m_done)
        return;
    Timer->stop();
    m_oper = std::make_unique<TBlankOper>();
    if (!m_oper->Loaded()) {
        // Without the category file the store cannot work; say so and go.
        m_result = -2;
        TFileOper::WriteLog(u"导入本地临控人员信息失败,错误原因:"_s + m_oper->LoadError());
        TVeskPublic::ShowError(m_oper->LoadError());
        m_oper.reset();
        m_done = true;
        accept();
        return;
    }
    m_thread = new TBlankImportThread(m_oper.get(), FileName, Overwrite);
    connect(m_thread, &TBlankImportThread::progress, Lb_Info, &QLabel::setText);
    connect(m_thread, &QThread::finished, this, &TFrm_ImportData::importEnded);
    // A stop asked before the thread existed is passed on, so the thread starts with its stop flag
    // already set.
    if (m_stopAsked)
        m_thread->requestStop();
    m_thread->start();
}

void TFrm_ImportData::StopImport()
{
    if (m_done)
        return;
    m_stopAsked = true;
    Btn_Stop->setEnabled(false);
    if (m_thread)
        m_thread->requestStop();
    else
        ImportData();   // not started yet: it ends at once, nothing imported
}

void TFrm_ImportData::importEnded()
{
    if (m_done || !m_thread)
        return;
    // Waiting makes sure run has returned before its result and the operation's counters are read.
    m_thread->wait();
    m_result = m_thread->result();
    const TBlankOper &oper = *m_oper;
    // A finished import, a stopped one and a lost database all show the counters; -1 means the
    // file was missing; any other value is treated as an error.
    if (m_result == 1 || m_result == TBlankOper::ImportStopped || m_result == TBlankOper::ImportDatabaseGone) {
        const auto summaryOf = m_result == 1 ? Summary : m_result == TBlankOper::ImportStopped ? StoppedSummary
                                                                                                : NoAnswerSummary;
        const QString summary = summaryOf(oper.TotalRows, oper.ImportedCount, oper.FailedCount,
                                          oper.RepeatedCount, oper.InvalidCount);
        TFileOper::WriteLog(summary);
        // Not a plain summary: the rest of the workbook was not imported.
        if (m_result == TBlankOper::ImportDatabaseGone)
            TVeskPublic::ShowWarning(summary);
        else
            TVeskPublic::ShowInfo(summary);
    } else if (m_result == -1) {
        TVeskPublic::ShowWarning(u"文件不存在,无法导入数据"_s);
    } else {
        // The header box as the import itself would have shown it, then the error with its
        // reason (a refused workbook says why: encrypted, too large, not a workbook ...).
        if (oper.ImportHeaderMismatch)
            TVeskPublic::ShowWarning(oper.ImportError);
        TVeskPublic::ShowError(oper.ImportHeaderMismatch || oper.ImportError.isEmpty()
                                   ? u"导入数据错误"_s
                                   : u"导入数据错误"_s + u'\n' + oper.ImportError);
    }
    // The thread holds a raw pointer to m_oper, so it is deleted before the operation is freed.
    delete m_thread;
    m_thread = nullptr;
    m_oper.reset();
    m_done = true;
    accept();
}

void TFrm_ImportData::reject()
{
    // Esc asks a running import to stop; the dialog closes when it has.
    if (m_done)
        QDialog::reject();
    else
        StopImport();
}

// Ignoring the close keeps the dialog open until importEnded sets m_done and accepts.
void TFrm_ImportData::closeEvent(QCloseEvent *event)
{
    if (m_done) {
        QDialog::closeEvent(event);
        return;
    }
    StopImport();
    event->ignore();
}
