// TFrm_AlarmQuery (caption "预警信息查询"): the list alarms of T_AlarmInfo of all stations,
// filtered by name, card number, alarm time, type and handling state; view an alarm
// (TFrm_AlarmPersonInfo) or handle it (TFrm_DealAlarm). The list runs again after a handling
// that was stored, not after a cancelled one. See TAlarmQueryForm for how it is opened.
#pragma once

#include "AlarmQueryForm.h"

#include <QList>

class TFrm_DealAlarm;

class TFrm_AlarmQuery : public TAlarmQueryForm
{
    Q_OBJECT
public:
    explicit TFrm_AlarmQuery(QWidget *parent = nullptr);

    QDialog *Btn_ViewAlarmClick() override;
    // Opens the handling dialog of the current row; nullptr (after its box) when refused.
    TFrm_DealAlarm *Btn_DealAlarmClick();

    QRadioButton *Rbt_ZtryAlarm = nullptr;
    QRadioButton *Rbt_BkryAlarm = nullptr;
    QRadioButton *Rbt_LKRYAlarm = nullptr;
    QRadioButton *Rbt_All = nullptr;
    QRadioButton *Rbt_Yes = nullptr;
    QRadioButton *Rbt_Not = nullptr;
    QPushButton *Btn_DealAlarm = nullptr;

    // Grid column of the alarm type (drawn red for "在逃", blue otherwise).
    static constexpr int TypeColumn = 4;

protected:
    void appendFilters(QString *sql) const override;
    void resetFilters() override;
};
