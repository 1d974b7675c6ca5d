// TFrm_LPersonFilter (caption "国内人员过滤"): the domestic person filter of the person query:
// name, ID number, sex, collection type, gate (Config/ZJList.txt), upload state and upload
// time range, which starts as the whole day the dialog was created. See TPersonFilterBase for
// how it is used and what the condition holds.
#pragma once

#include "PersonFilterBase.h"

class TFrm_LPersonFilter : public TPersonFilterBase
{
    Q_OBJECT
public:
    explicit TFrm_LPersonFilter(QWidget *parent = nullptr);

    // Fills Cb_ZJList with "全部" and the lines of the program folder's Config/ZJList.txt
    // (GBK); a missing or unreadable file is logged and leaves the list empty.
    void LoadZJList();

    QLineEdit *Ed_Name = nullptr;
    QLineEdit *Ed_IDCard = nullptr;
    QRadioButton *Rbt_SexAll = nullptr;
    QRadioButton *Rbt_Nan = nullptr;
    QRadioButton *Rbt_Nv = nullptr;
    QComboBox *Cb_CollectType = nullptr;
    QComboBox *Cb_ZJList = nullptr;
    QRadioButton *Rbt_LAll = nullptr;
    QRadioButton *Rbt_LNotUpload = nullptr;
    QRadioButton *Rbt_LUpload = nullptr;
    QLineEdit *MEd_LStartTime = nullptr;
    QLineEdit *MEd_LEndTime = nullptr;
    QDateEdit *Dtp_LStartTime = nullptr;
    QDateEdit *DTP_LEndTime = nullptr;

protected:
    void BuildFilter(TFilterCondition *condition) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
