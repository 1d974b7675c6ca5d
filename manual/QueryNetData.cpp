/*
 * Shows a modal, frameless wait panel and runs one resident query when its timer fires, stores the
 * outcome in Found and then closes itself with accept.
 */
#include "QueryNetData.h"

#include "LPersonInfo.h"
#include "ManualDataModule.h"
#include "QueryCKInterface.h"
#include "ZARNPublic.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace {
// The delay is read when a panel is built, so a change applies only to panels created afterwards.
int g_delayMs = 1000;
}

void TFrm_QueryNetData::SetQueryDelayMs(int ms)
{
    g_delayMs = ms > 0 ? ms : 1000;
}

TFrm_QueryNetData::TFrm_QueryNetData(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(u"Frm_QueryNetData"_s);
    setFixedSize(362, 72);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Pnl_Query = new QLabel(u"正在查询人员信息,请稍候..."_s, this);
    Pnl_Query->setObjectName(u"Pnl_Query"_s);
    Pnl_Query->setAlignment(Qt::AlignCenter);
    Pnl_Query->setStyleSheet(u"background-color: aqua; color: red; font-family: '宋体'; font-size: 24px;"
                             " font-weight: bold;"_s);
    layout->addWidget(Pnl_Query);
    // The panel is centred on the parent's frame; without a parent it keeps its default position.
    if (parent) {
        const QRect owner = parent->frameGeometry();
        move(owner.center() - QPoint(width() / 2, height() / 2));
    }
    Timer_Query = new QTimer(this);
    Timer_Query->setInterval(g_delayMs);
    connect(Timer_Query, &QTimer::timeout, this, &TFrm_QueryNetData::Timer_QueryTimer);
    Timer_Query->start();
}

void TFrm_QueryNetData::Timer_QueryTimer()
{
    // The timer is stopped first so that each panel runs the query only once.
    Timer_Query->stop();
    Found = RunQuery();
    accept();
}

bool TFrm_QueryNetData::RunQuery()
{
    try {
        Manual::TDM_Main *dm = Manual::TDM_Main::instance();
        // With no data module or no Person, nothing is queried and Found ends false.
        if (!dm || !Person)
            return false;
        // The region id is the first four characters of CompanyId, and the lambda looks region
        // names up through the data module it captures.
        TQueryCKInterface query(dm->ResidentQueryURL, dm->ResidentQueryPass, dm->CompanyId.left(4),
                                [dm](const QString &code) { return dm->Func_GetRegionNameById(code); });
        return query.QueryPersonInfo(*Person);
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"查询全国常口人员信息失败,错误原因:"_s + QString::fromLocal8Bit(e.what()));
        return false;
    }
}
