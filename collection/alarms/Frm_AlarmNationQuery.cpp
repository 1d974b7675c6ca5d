/*
 * Runs the alarm query over T_AlarmGWRY, adding a type filter (all, 01, 11) and columns for
 * nation, region and a coloured type. The detail button opens TFrm_NationAlarmInfo for the current
 * row, modal to this window alone.
 */
#include "Frm_AlarmNationQuery.h"

#include "AlarmDetailParts.h"
#include "Frm_NationAlarmInfo.h"
#include "QueryGrid.h"

#include <QColor>
#include <QRadioButton>
#include <QSqlRecord>

using namespace Qt::StringLiterals;
using namespace AlarmDetail;

TFrm_AlarmNationQuery::TFrm_AlarmNationQuery(QWidget *parent)
    : TAlarmQueryForm(u"T_AlarmGWRY"_s, parent)
{
    setObjectName(u"Frm_AlarmNationQuery"_s);
    setWindowTitle(u"高危人员预警查询"_s);
    resize(982, 602);

    QList<QRadioButton *> types;
    addRadioGroup(u"预警类型"_s, {u"全部"_s, u"民族预警"_s, u"民族和地区预警"_s}, &types);
    // The buttons come back in caption order, so index 0 is "全部", 1 is type 01 and 2 is type 11.
    Rbt_AllAlarm = types.at(0);
    Rbt_Alarm01 = types.at(1);
    Rbt_Alarm11 = types.at(2);

    TCalcColumnsModel *columns = grid()->columns();
    addPersonColumns();
    columns->addCalculated(u"人员民族"_s, 112, [](const QSqlRecord &r) {
        return nationName(field(r, u"F_Nation"_s));
    });
    columns->addCalculated(u"户籍地区"_s, 210, [](const QSqlRecord &r) {
        return regionName(field(r, u"F_Region"_s));
    });
    columns->addCalculated(u"预警类型"_s, 138, [](const QSqlRecord &r) {
        const QString type = field(r, u"F_AlarmType"_s);
        if (type == u"01")
            return u"民族预警"_s;
        if (type == u"11")
            return u"民族+地区预警"_s;
        // Any type other than 01 or 11 shows as "其他".
        return u"其他"_s;
    });
    columns->setColour(TypeColumn, [](const QString &text) {
        // Only the "民族预警" text is blue; "民族+地区预警" and "其他" are red.
        return text == u"民族预警" ? QColor(Qt::blue) : QColor(Qt::red);
    });
    addAlarmTimeColumn();
    finishLayout();
}

void TFrm_AlarmNationQuery::appendFilters(QString *sql) const
{
    // With "全部" checked neither clause is added, so every type matches.
    if (Rbt_Alarm01->isChecked())
        *sql += u" AND F_AlarmType = '01'"_s;
    else if (Rbt_Alarm11->isChecked())
        *sql += u" AND F_AlarmType = '11'"_s;
}

void TFrm_AlarmNationQuery::resetFilters()
{
    Rbt_AllAlarm->setChecked(true);
}

QDialog *TFrm_AlarmNationQuery::Btn_ViewAlarmClick()
{
    const QString alarmId = alarmToView();
    if (alarmId.isEmpty())
        return nullptr;
    // AlarmId is set before open(), and the form is returned at once without waiting for it to
    // close; WA_DeleteOnClose frees it when it closes.
    auto *form = new TFrm_NationAlarmInfo(this);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->AlarmId = alarmId;
    form->open();
    return form;
}
