/*
 * Runs one import of a workbook into the local control list when its one-second timer first fires,
 * then reports the outcome and closes. TBlankOper does the work, writing progress into Lb_Info.
 * Its result code chooses the message, and the counters it leaves behind build the summary. While
 * the import is pending or running, m_done blocks Esc and the window's close.
 */
#include "Frm_ImportData.h"

#include "BlankOper.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TFrm_ImportData::TFrm_ImportData(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(u"TFrm_ImportData"_s);
    setWindowTitle(u"导入临控人员数据"_s);
    setFixedSize(383, 67);
    Lb_Info = new QLabel(u"正在导入数据,请稍候...."_s, this);
    Lb_Info->setObjectName(u"Lb_Info"_s);
    Lb_Info->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Lb_Info);

    Timer = new QTimer(this);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, &TFrm_ImportData::TimerTimer);
    Timer->start();
}

TFrm_ImportData::~TFrm_ImportData() = default;

// Each line ends with a carriage return, including the last one. Summary(10, 7, 1, 1, 1) gives
// five lines: 10 total, 7 imported, then 1 each for failed, repeated and invalid.
QString TFrm_ImportData::Summary(int total, int imported, int failed, int repeated, int invalid)
{
    const QChar cr(13);
    return u"本次共导入【"_s + QString::number(total) + u"】条临控人员"_s + cr
           + u"导入成功【"_s + QString::number(imported) + u"】条"_s + cr
           + u"导入失败【"_s + QString::number(failed) + u"】条"_s + cr
           + u"身份证号重复【"_s + QString::number(repeated) + u"】条"_s + cr
           + u"身份证号不合法【"_s + QString::number(invalid) + u"】条"_s + cr;
}

void TFrm_ImportData::TimerTimer()
{
    // Stopping the repeating timer on its first tick makes the import run exactly once.
    Timer->stop();
    ImportData();
}

void TFrm_ImportData::ImportData()
{
    {
        // The inner block ends oper's lifetime before m_done is set and the dialog is accepted.
        TBlankOper oper;
        if (!oper.Loaded()) {
            // Without the category file the store cannot work; say so and go.
            m_result = -2;
            TFileOper::WriteLog(u"导入本地临控人员信息失败,错误原因:"_s + oper.LoadError());
            TVeskPublic::ShowError(oper.LoadError());
        } else {
            m_result = oper.ImportExcel(FileName, Lb_Info, Overwrite);
            // The result codes are 1 for a completed import with a summary, -1 for a missing file,
            // and anything else for a generic error. A -2 is set above when the store could not be
            // made.
            if (m_result == 1) {
                const QString summary = Summary(oper.TotalRows, oper.ImportedCount, oper.FailedCount,
                                                oper.RepeatedCount, oper.InvalidCount);
                TFileOper::WriteLog(summary);
                TVeskPublic::ShowInfo(summary);
            } else if (m_result == -1) {
                TVeskPublic::ShowWarning(u"文件不存在,无法导入数据"_s);
            } else {
                TVeskPublic::ShowError(u"导入数据错误"_s);
            }
        }
    }
    // Setting m_done first lets accept() and any later close go through the guards below.
    m_done = true;
    accept();
}

void TFrm_ImportData::reject()
{
    // No way out while the import is pending or running.
    if (m_done)
        QDialog::reject();
}

void TFrm_ImportData::closeEvent(QCloseEvent *event)
{
    if (m_done)
        QDialog::closeEvent(event);
    else
        event->ignore();
}
