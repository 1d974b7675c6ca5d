// TFrm_FPersonDetail (caption "国外人员详情"): one foreign person, read-only, with the card
// photo filling the photo panel, and the printed sheet "Report/FPersonInfo.json".
//
// GUI thread. Opened by the person query:
//     TPersonDetailForm::ShowDetail<TFrm_FPersonDetail>(owner, personId);
// The first show loads the person (GetPersonDetail).
#pragma once

#include "PersonDetailForm.h"

class TFrm_FPersonDetail : public TPersonDetailForm
{
    Q_OBJECT
public:
    explicit TFrm_FPersonDetail(QWidget *parent = nullptr);

    // Opens the window for the person, modal to the owner's window, and frees it.
    static void ShowPersonDetail(QWidget *owner, const QString &personId)
    {
        ShowDetail<TFrm_FPersonDetail>(owner, personId);
    }

    bool GetPersonDetail() override;
    bool Btn_PrintClick() override;

    QLineEdit *Ed_SurName = nullptr;
    QLineEdit *Ed_EngName = nullptr;
    QLineEdit *Ed_Sex = nullptr;
    QLineEdit *MEd_BirthDay = nullptr;
    QLineEdit *Ed_Nationality = nullptr;
    QLineEdit *Ed_CardType = nullptr;
    QLineEdit *Ed_CardNum = nullptr;
    QLineEdit *Ed_RegPerson = nullptr;
    QLineEdit *MEd_RegTime = nullptr;
    QLineEdit *Ed_IsUpload = nullptr;
    QLineEdit *MEd_UploadTime = nullptr;
    QLabel *Img_CardPhoto = nullptr;
};
