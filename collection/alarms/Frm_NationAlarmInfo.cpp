/*
 * Detail form of one nation/region alarm: the passenger panel filled from its T_AlarmGWRY row and
 * a sentence built from the row's F_CompareType scheme, with only the close button row.
 */
#include "Frm_NationAlarmInfo.h"

#include "AlarmDetailParts.h"
#include "ZARNPublic.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlRecord>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace AlarmDetail;

TFrm_NationAlarmInfo::TFrm_NationAlarmInfo(QWidget *parent)
    : TAlarmDetailForm(parent)
{
    setObjectName(u"Frm_NationAlarmInfo"_s);
    setWindowTitle(u"预警详情"_s);
    resize(848, 454);
    QVBoxLayout *layout = formLayout();

    Lb_PersonInfo = new QLabel(u"预警条件说明"_s, this);
    layout->addWidget(Lb_PersonInfo);
    Me_Note = new QPlainTextEdit(this);
    Me_Note->setReadOnly(true);
    layout->addWidget(Me_Note);

    addButtonRow({});

    // Centred at construction, by its initial size, on the available area of the primary screen.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

void TFrm_NationAlarmInfo::FormShow()
{
    LoadAlarmInfo();
}

bool TFrm_NationAlarmInfo::LoadAlarmInfo()
{
    QSqlRecord row;
    QString error;
    if (!readAlarmRow(u"T_AlarmGWRY"_s, AlarmId, &row, &error)) {
        if (!error.isEmpty())
            TFileOper::WriteLog(u"获取报警人员详情失败,错误原因:"_s + error);
        return false;
    }
    Pnl_Person->fill(row, AlarmId);
    ShowSchemeText(field(row, u"F_CompareType"_s));
    return true;
}

QString TFrm_NationAlarmInfo::SchemeSentence(const QString &scheme)
{
    const QString entry = scheme.trimmed();
    // A scheme reads "region|nation": "11|01" pads the region "11" to "110000" and names nation
    // "01", while region "0" drops the region clause; without a bar the whole text is the nation
    // and the region part is empty, not "0", so the clause is built from "000000".
    const int bar = entry.indexOf(u'|');
    const QString regionPart = bar < 0 ? QString() : entry.left(bar).trimmed();
    const QString nationPart = bar < 0 ? entry : entry.mid(bar + 1).trimmed();
    QString text = u"预警条件:"_s;
    if (regionPart != u"0")
        text += u"人员户籍地区为【"_s + regionName(QString(regionPart + u"000000"_s).left(6)) + u"】;"_s;
    text += u"人员民族为【"_s + nationName(nationPart) + u"】的人员进行预警"_s;
    return text;
}

void TFrm_NationAlarmInfo::ShowSchemeText(const QString &scheme)
{
    Me_Note->setPlainText(SchemeSentence(scheme));
}
