// TFrm_FPersonFilter (caption "国外人员过滤"): the foreign person filter of the person query:
// surname, English name, certificate number, upload state, upload time range (empty at
// first: no time condition) and nationality, chosen in the code picker (TFrm_CodeFilter,
// code type "003" from the edit's hint) and turned back into its code for the condition.
// See TPersonFilterBase for how it is used and what the condition holds.
#pragma once

#include "PersonFilterBase.h"

class TFrm_CodeFilter;

class TFrm_FPersonFilter : public TPersonFilterBase
{
    Q_OBJECT
public:
    explicit TFrm_FPersonFilter(QWidget *parent = nullptr);
    ~TFrm_FPersonFilter() override;

    // Opens the code picker under the nationality edit unless it is open already.
    void OpenNationalityPicker();

    QLineEdit *Ed_SurName = nullptr;
    QLineEdit *Ed_EngName = nullptr;
    QLineEdit *Ed_CardNum = nullptr;
    QRadioButton *Rbt_FAll = nullptr;
    QRadioButton *Rbt_FUpload = nullptr;
    QRadioButton *Rbt_FNotUpload = nullptr;
    QLineEdit *MEd_FStartTime = nullptr;
    QLineEdit *MEd_FEndTime = nullptr;
    QDateEdit *DTP_FStartTime = nullptr;
    QDateEdit *DTP_FEndTime = nullptr;
    QLineEdit *Ed_Nationality = nullptr;
    TFrm_CodeFilter *CodeFilter = nullptr;

protected:
    void BuildFilter(TFilterCondition *condition) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
