/*
 * Lists the T_AlarmInfo alarms. The constructor adds two radio groups and the grid columns, and
 * appendFilters turns the radios into SQL conditions for the base query. The view and handle
 * buttons each open a dialog whose finished signal reruns QueryAlarmInfo, but only when a handling
 * was stored.
 */
#include "Frm_AlarmQuery.h"

#include "AlarmDetailParts.h"
#include "Frm_AlarmPersonInfo.h"
#include "Frm_DealAlarm.h"
#include "MainDataModule.h"
#include "QueryGrid.h"

#include <QColor>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlRecord>

using namespace Qt::StringLiterals;
using namespace AlarmDetail;

TFrm_AlarmQuery::TFrm_AlarmQuery(QWidget *parent)
    : TAlarmQueryForm(u"T_AlarmInfo"_s, parent)
{
    setObjectName(u"Frm_AlarmQuery"_s);
    setWindowTitle(u"预警信息查询"_s);
    resize(984, 602);

    // addRadioGroup returns the buttons in the order of their texts, so indexes 0 to 3 match the
    // four captions.
    QList<QRadioButton *> types;
    addRadioGroup(u"预警类型"_s, {u"全部"_s, u"在逃预警"_s, u"布控预警"_s, u"本地临控"_s}, &types);
    Rbt_AllAlarm = types.at(0);
    Rbt_ZtryAlarm = types.at(1);
    Rbt_BkryAlarm = types.at(2);
    Rbt_LKRYAlarm = types.at(3);
    QList<QRadioButton *> states;
    addRadioGroup(u"处理状态"_s, {u"全部"_s, u"已处理"_s, u"未处理"_s}, &states);
    Rbt_All = states.at(0);
    Rbt_Yes = states.at(1);
    Rbt_Not = states.at(2);
    Btn_DealAlarm = new QPushButton(u"处理警情"_s, this);
    addButton(Btn_DealAlarm);
    connect(Btn_DealAlarm, &QPushButton::clicked, this, [this] { Btn_DealAlarmClick(); });

    TCalcColumnsModel *columns = grid()->columns();
    addPersonColumns();
    columns->addCalculated(u"户籍地区"_s, 210, [](const QSqlRecord &r) {
        return regionName(field(r, u"F_Region"_s));
    });
    // For "02" the data module is asked for the entry type of each row's alarm, with "布控" when it
    // has none; any code other than the three known ones shows "其他".
    columns->addCalculated(u"预警类型"_s, 85, [](const QSqlRecord &r) {
        const QString type = field(r, u"F_AlarmType"_s);
        if (type == u"01")
            return u"在逃"_s;
        if (type == u"02") {
            TDM_Main *dm = TDM_Main::instance();
            const QString zdry = dm ? dm->GetAlarmZdryType(field(r, u"F_AlarmId"_s)) : QString();
            return zdry.isEmpty() ? u"布控"_s : zdry;
        }
        if (type == u"03")
            return u"本地临控"_s;
        return u"其他"_s;
    });
    // Colours by the shown text: only exactly "在逃" is red, so surveillance entry types, "本地临控" and
    // "其他" are all blue; TypeColumn has to stay the index of the type column as built here.
    columns->setColour(TypeColumn, [](const QString &text) {
        return text == u"在逃" ? QColor(Qt::red) : QColor(Qt::blue);
    });
    addAlarmTimeColumn();
    // Any F_IsDeal other than "0" shows the formatted deal time.
    columns->addCalculated(u"处理时间"_s, 170, [](const QSqlRecord &r) {
        return field(r, u"F_IsDeal"_s) == u"0" ? u"未处理"_s : stampText(field(r, u"F_DealTime"_s));
    });
    finishLayout();
}

void TFrm_AlarmQuery::appendFilters(QString *sql) const
{
    // Each condition starts with " AND", so it extends a condition the base query already holds;
    // with "全部" unchecked and neither of the first two types checked, the third type is taken.
    if (!Rbt_AllAlarm->isChecked()) {
        if (Rbt_ZtryAlarm->isChecked())
            *sql += u" AND F_AlarmType = '01'"_s;
        else if (Rbt_BkryAlarm->isChecked())
            *sql += u" AND F_AlarmType = '02'"_s;
        else
            *sql += u" AND F_AlarmType = '03'"_s;
    }
    if (!Rbt_All->isChecked())
        *sql += Rbt_Yes->isChecked() ? u" AND F_IsDeal = '1'"_s : u" AND F_IsDeal = '0'"_s;
}

void TFrm_AlarmQuery::resetFilters()
{
    Rbt_AllAlarm->setChecked(true);
    Rbt_All->setChecked(true);
}

QDialog *TFrm_AlarmQuery::Btn_ViewAlarmClick()
{
    // An empty id from alarmToView means nothing opens and nullptr is returned.
    const QString alarmId = alarmToView();
    if (alarmId.isEmpty())
        return nullptr;
    auto *form = new TFrm_AlarmPersonInfo(this);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->AlarmId = alarmId;
    connect(form, &QDialog::finished, this, [this, form] {
        if (form->IsDealt)
            QueryAlarmInfo();
    });
    form->open();
    return form;
}

TFrm_DealAlarm *TFrm_AlarmQuery::Btn_DealAlarmClick()
{
    // Checks run in order and stop at the first warning box: no rows, current row already handled,
    // then no alarm id.
    if (!hasRows()) {
        warn(u"没有要处理的预警信息"_s);
        return nullptr;
    }
    if (grid()->currentValue(u"F_IsDeal"_s) == u"1") {
        warn(u"该警情已经处理"_s);
        return nullptr;
    }
    const QString alarmId = grid()->currentValue(u"F_AlarmId"_s);
    if (alarmId.isEmpty()) {
        warn(u"请选择要处理的预警信息"_s);
        return nullptr;
    }
    auto *dialog = new TFrm_DealAlarm(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->AlarmId = alarmId;
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (dialog->IsDealt)
            QueryAlarmInfo();
    });
    dialog->open();
    return dialog;
}
