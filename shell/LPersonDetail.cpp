/*
 * Shows one domestic person read-only. The constructor lays out labelled fields, an address memo
 * and two photo boxes through TPersonDetailForm's helpers. GetPersonDetail fills them for PersonId
 * from TLPersonOper, turning coded values into names and loading the card photo and the scene
 * photo. Btn_PrintClick hands the report file, dataset and names to PrintSheet, and the photo flag
 * depends on CardType, which GetPersonDetail records.
 */
#include "LPersonDetail.h"

#include "ConfigDataModule.h"
#include "DM_Report.h"
#include "LPersonOper.h"
#include "ZARNPublic.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <exception>

using namespace Qt::StringLiterals;

namespace {
// The resident identity card: its photo is shown at the size it was read.
const QString ResidentCard = u"11"_s;
} // namespace

TFrm_LPersonDetail::TFrm_LPersonDetail(QWidget *parent)
    : TPersonDetailForm(u"国内人员详情"_s, parent)
{
    setObjectName(u"Frm_LPersonDetail"_s);
    Ed_Name = addField(0, 0, u"姓    名"_s);
    Ed_Nation = addField(0, 1, u"民    族"_s);
    Ed_Region = addField(1, 0, u"户籍地区"_s);
    Ed_CardType = addField(1, 1, u"证件类型"_s);
    Ed_CardNum = addField(2, 0, u"证件号码"_s);
    Ed_Sex = addField(2, 1, u"性    别"_s);
    MEd_BirthDay = addField(3, 0, u"出生日期"_s, DateMask());
    ME_Address = addMemo(4, u"住    址"_s);
    Ed_RegPerson = addField(5, 0, u"登 记 人"_s);
    MEd_RegTime = addField(5, 1, u"登记时间"_s, DateTimeMask());
    Ed_IsUpload = addField(6, 0, u"是否上传"_s);
    MEd_UploadTime = addField(6, 1, u"上传时间"_s, DateTimeMask());
    Img_CardPhoto = addPhoto(u"证件照片"_s, 150, 185);
    Img_CardPhoto->setObjectName(u"Img_CardPhoto"_s);
    Img_Head = addPhoto(u"现场照片"_s, 150, 185);
    Img_Head->setObjectName(u"Img_Head"_s);
    finishLayout();
}

bool TFrm_LPersonDetail::GetPersonDetail()
{
    try {
        TLPersonOper oper;
        TLPersonInfo person;
        // A person not found returns false before any field is touched, so the form keeps its
        // empty fields.
        if (!oper.Func_GetPersonDetail(PersonId, person))
            return false;
        // Card type, sex and nation are stored as codes and shown by their names from the numbered
        // code lists.
        Ed_CardType->setText(codeName(u"004"_s, person.CardType));
        Ed_CardNum->setText(person.CardNum);
        Ed_Name->setText(person.Name);
        Ed_Sex->setText(codeName(u"001"_s, person.Sex));
        Ed_Nation->setText(codeName(u"002"_s, person.Nation));
        MEd_BirthDay->setText(TDateOper::FormatDateStamp(person.BirthDay, false));
        TDM_Config *cfg = TDM_Config::instance();
        Ed_Region->setText(cfg ? cfg->Func_GetRegionNameById(person.Region) : QString());
        ME_Address->setPlainText(person.Address);
        Ed_RegPerson->setText(person.RegPerson);
        MEd_RegTime->setText(TDateOper::FormatDateStamp(person.RegTime, true));
        CardType = person.CardType;
        showUploadState(Ed_IsUpload, MEd_UploadTime, person.IsUpload, person.UploadTime);

        QImage card;
        QImage scene;
        // Photo kind "0" is the card photo and "1" the scene photo; a photo that cannot be read or
        // shown is replaced with the no-photo picture.
        if (!(oper.Func_GetPersonPhoto(PersonId, &card, u"0"_s) && showPicture(Img_CardPhoto, card)))
            showNoPhoto(Img_CardPhoto);
        if (!(oper.Func_GetPersonPhoto(PersonId, &scene, u"1"_s) && showPicture(Img_Head, scene))
            && showNoPhoto(Img_Head))
            Img_Head->setScaledContents(false);
        // The resident card photo is shown at the size it was read; any other card type is scaled
        // to fill the box.
        Img_CardPhoto->setScaledContents(CardType != ResidentCard);
        return true;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"获取人员详情时失败,TFrm_LPersonDetail->GetPersonDetail中错误:"_s
                            + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

bool TFrm_LPersonDetail::Btn_PrintClick()
{
    TReport_DM *dm = TReport_DM::instance();
    // Without the report data module the dataset is passed as null; the flag tells the sheet
    // whether the person holds a resident card.
    return PrintSheet({u"LPersonInfo.json"_s, dm ? &dm->ADOQuery_LPerson : nullptr, u"V_LPerson"_s,
                       TReport_DM::LPersonDatasetName(), u"LPicture"_s, u"L"_s, CardType == ResidentCard,
                       u"打印报表失败,TFrm_LPersonDetail.Btn_PrintClick中错误:"_s});
}
