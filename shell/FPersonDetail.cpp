/*
 * Fills the read-only detail window for one foreign person and builds its printed sheet. The
 * constructor lays the labelled fields out by row and column, with a 165 by 205 card photo panel,
 * before finishLayout closes the layout. GetPersonDetail reads the person for PersonId through
 * TFPersonOper, turns the stored codes into their names with codeName, formats the stamps, and
 * then loads the card photo. Btn_PrintClick only describes the sheet (template, dataset, view,
 * picture field) and leaves the printing to PrintSheet.
 */
#include "FPersonDetail.h"

#include "DM_Report.h"
#include "FPersonOper.h"
#include "ZARNPublic.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>

#include <exception>

using namespace Qt::StringLiterals;

TFrm_FPersonDetail::TFrm_FPersonDetail(QWidget *parent)
    : TPersonDetailForm(u"国外人员详情"_s, parent)
{
    setObjectName(u"Frm_FPersonDetail"_s);
    Ed_SurName = addField(0, 0, u"英 文 姓"_s);
    Ed_EngName = addField(0, 1, u"英 文 名"_s);
    Ed_Sex = addField(1, 0, u"性    别"_s);
    MEd_BirthDay = addField(1, 1, u"出生日期"_s, DateMask());
    Ed_Nationality = addField(2, 0, u"国    籍"_s);
    Ed_CardType = addField(2, 1, u"证件类型"_s);
    Ed_CardNum = addField(3, 0, u"证件号码"_s);
    Ed_RegPerson = addField(4, 0, u"登 记 人"_s);
    MEd_RegTime = addField(4, 1, u"登记时间"_s, DateTimeMask());
    Ed_IsUpload = addField(5, 0, u"是否上传"_s);
    MEd_UploadTime = addField(5, 1, u"上传时间"_s, DateTimeMask());
    Img_CardPhoto = addPhoto(QString(), 165, 205);
    Img_CardPhoto->setObjectName(u"Img_CardPhoto"_s);
    finishLayout();
}

bool TFrm_FPersonDetail::GetPersonDetail()
{
    // An exception thrown while reading or formatting is logged and gives false; fields already
    // filled before the throw keep their text.
    try {
        TFPersonOper oper;
        TFPersonInfo person;
        // A failed read returns before any field is touched, so the window keeps whatever it
        // showed before.
        if (!oper.Func_GetPersonDetail(PersonId, person))
            return false;
        Ed_SurName->setText(person.SurName);
        Ed_EngName->setText(person.EngName);
        Ed_CardType->setText(codeName(u"005"_s, person.CardType));
        Ed_CardNum->setText(person.CardNum);
        Ed_Sex->setText(codeName(u"001"_s, person.Sex));
        // The flag follows each field's mask: false for the date-only birthday, true for the
        // date-time registration stamp.
        MEd_BirthDay->setText(TDateOper::FormatDateStamp(person.Birthday, false));
        Ed_Nationality->setText(codeName(u"003"_s, person.Nationality));
        Ed_RegPerson->setText(person.RegPerson);
        MEd_RegTime->setText(TDateOper::FormatDateStamp(person.RegTime, true));
        showUploadState(Ed_IsUpload, MEd_UploadTime, person.IsUpload, person.UploadTime);

        QImage card;
        // The && means showPicture runs only when the photo was read; a failed read or an image
        // that will not show both end in the placeholder.
        if (!(oper.Func_GetPersonPhoto(PersonId, &card, u"0"_s) && showPicture(Img_CardPhoto, card)))
            showNoPhoto(Img_CardPhoto);
        // This is set on both paths, so the placeholder fills the panel just as a real photo does.
        Img_CardPhoto->setScaledContents(true);
        return true;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"获取国外人员详情失败,TFrm_FPersonDetail.GetPersonDetail中错误:"_s
                            + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

bool TFrm_FPersonDetail::Btn_PrintClick()
{
    TReport_DM *dm = TReport_DM::instance();
    // Without a report data module instance, the dataset pointer is passed as null instead of
    // being dereferenced.
    return PrintSheet({u"FPersonInfo.json"_s, dm ? &dm->ADOQuery_FPerson : nullptr, u"V_FPerson"_s,
                       TReport_DM::FPersonDatasetName(), u"FPicture"_s, u"F"_s, std::nullopt,
                       u"打印报表失败,TFrm_FPersonDetail.Btn_PrintClick中错误:"_s});
}
