// TFrm_QueryBlank: "查询信息", the filter dialog of the local control list form.
//
// Created once by TFrm_BlankManage (its child) and run modal to it for every query; it keeps
// what was typed between runs. Confirmed is true only when the dialog was left with 查 询.
// GetFilterStr() gives the conditions to append to "select * from T_LKRY_JBXX where 1=1 ",
// with every typed value as a bound parameter. GUI thread.
#pragma once

#include <QDialog>
#include <QString>
#include <QVariantMap>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFrm_QueryBlank : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_QueryBlank(QWidget *parent = nullptr);
    ~TFrm_QueryBlank() override;

    bool Confirmed = false;

    // " AND ..." conditions of the filled controls; their values go into *binds.
    QString GetFilterStr(QVariantMap *binds) const;
    // Empties the texts and dates and checks 全部.
    void Btn_ClearClick();

    QLineEdit *Ed_Name = nullptr;
    QLineEdit *Ed_CardNum = nullptr;
    QComboBox *Cb_PersonType = nullptr;
    QRadioButton *Rbt_SexAll = nullptr;
    QRadioButton *Rbt_Nan = nullptr;
    QRadioButton *Rbt_Nv = nullptr;
    QLineEdit *MEd_StartDate = nullptr;
    QLineEdit *MEd_EndDate = nullptr;
    QDateEdit *Dtp_StartDate = nullptr;
    QDateEdit *DTP_EndDate = nullptr;
    QPushButton *Btn_Query = nullptr;
    QPushButton *Btn_Clear = nullptr;
    QPushButton *Btn_Cancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
