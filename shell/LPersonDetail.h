// TFrm_LPersonDetail (caption "国内人员详情"): one domestic person, read-only, with the card
// and the scene photo, and the printed sheet "Report/LPersonInfo.json".
//
// GUI thread. Opened by the person query:
//     TPersonDetailForm::ShowDetail<TFrm_LPersonDetail>(owner, personId);
// The first show loads the person (GetPersonDetail); an id that matches nobody leaves
// every field and both photos empty.
#pragma once

#include "PersonDetailForm.h"

class TFrm_LPersonDetail : public TPersonDetailForm
{
    Q_OBJECT
public:
    explicit TFrm_LPersonDetail(QWidget *parent = nullptr);

    // Opens the window for the person, modal to the owner's window, and frees it.
    static void ShowPersonDetail(QWidget *owner, const QString &personId)
    {
        ShowDetail<TFrm_LPersonDetail>(owner, personId);
    }

    bool GetPersonDetail() override;
    bool Btn_PrintClick() override;

    // The card type code of the shown person (the sheet's photo follows it).
    QString CardType;

    QLineEdit *Ed_Name = nullptr;
    QLineEdit *Ed_Nation = nullptr;
    QLineEdit *Ed_Region = nullptr;
    QLineEdit *Ed_CardType = nullptr;
    QLineEdit *Ed_CardNum = nullptr;
    QLineEdit *Ed_Sex = nullptr;
    QLineEdit *MEd_BirthDay = nullptr;
    QPlainTextEdit *ME_Address = nullptr;
    QLineEdit *Ed_RegPerson = nullptr;
    QLineEdit *MEd_RegTime = nullptr;
    QLineEdit *Ed_IsUpload = nullptr;
    QLineEdit *MEd_UploadTime = nullptr;
    QLabel *Img_CardPhoto = nullptr;
    QLabel *Img_Head = nullptr;
};
