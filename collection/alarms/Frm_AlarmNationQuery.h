// TFrm_AlarmNationQuery (caption "高危人员预警查询"): the nation/region alarms of T_AlarmGWRY
// of all stations, filtered by name, card number, alarm time and type; view an alarm
// (TFrm_NationAlarmInfo). See TAlarmQueryForm for how it is opened.
#pragma once

#include "AlarmQueryForm.h"

class TFrm_AlarmNationQuery : public TAlarmQueryForm
{
    Q_OBJECT
public:
    explicit TFrm_AlarmNationQuery(QWidget *parent = nullptr);

    QDialog *Btn_ViewAlarmClick() override;

    QRadioButton *Rbt_Alarm01 = nullptr;
    QRadioButton *Rbt_Alarm11 = nullptr;

    // Grid column of the alarm type (drawn blue for "民族预警", red otherwise).
    static constexpr int TypeColumn = 5;

protected:
    void appendFilters(QString *sql) const override;
    void resetFilters() override;
};
