/*
 * Builds the foreign person filter window and turns its inputs into a TFilterCondition. The
 * constructor adds three text rows, an upload-state radio row and an upload-time range. It then
 * adds a read-only nationality edit whose value can come only from the code picker. eventFilter
 * opens that picker when the field is entered, clicked, or gets Down, or Enter while empty.
 * BuildFilter adds one condition per filled input, and the nationality name is mapped back to its
 * code before it is compared.
 */
#include "FPersonFilter.h"

#include "CodeFilter.h"
#include "ConfigDataModule.h"
#include "OrvoStyle.h"
#include "ZARNPublic.h"

#include <QDateEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>

using namespace Qt::StringLiterals;

TFrm_FPersonFilter::TFrm_FPersonFilter(QWidget *parent)
    : TPersonFilterBase(u"国外人员过滤"_s,
                        u"获取国外人员过滤查询语句失败,Frm_FPersonFilter->GetFilterStr中错误:"_s, parent)
{
    Ed_SurName = addEditRow(u"英 文 姓"_s);
    Ed_EngName = addEditRow(u"英 文 名"_s);
    Ed_CardNum = addEditRow(u"证件号码"_s);
    addRadioRow(u"是否上传"_s, {u"全部"_s, u"已上传"_s, u"未上传"_s}, {&Rbt_FAll, &Rbt_FUpload, &Rbt_FNotUpload});
    addTimeRow(u"上传时间"_s, &MEd_FStartTime, &DTP_FStartTime, &MEd_FEndTime, &DTP_FEndTime);
    // Read-only, so nothing typed can put in a name the code list lacks; the event filter
    // installed below is what opens the picker.
    Ed_Nationality = newEdit();
    Ed_Nationality->setReadOnly(true);
    Ed_Nationality->setToolTip(u"003"_s);   // the code type the picker lists
    OrvoStyle::SetEditColour(Ed_Nationality, OrvoStyle::ReadOnlyColour());
    Ed_Nationality->installEventFilter(this);
    addRow(u"国    籍"_s, Ed_Nationality);
    finishLayout();
    // The picker is created once and parented to this window, so it is freed with it;
    // OpenNationalityPicker checks IsShowing so repeated triggers do not open it twice.
    CodeFilter = new TFrm_CodeFilter(this);
}

TFrm_FPersonFilter::~TFrm_FPersonFilter() = default;

void TFrm_FPersonFilter::OpenNationalityPicker()
{
    if (!CodeFilter->IsShowing)
        CodeFilter->OpenUnder(Ed_Nationality);
}

void TFrm_FPersonFilter::BuildFilter(TFilterCondition *condition) const
{
    addContainsText(condition, u"F_SurName"_s, Ed_SurName);
    addContainsText(condition, u"F_EngName"_s, Ed_EngName);
    addContainsText(condition, u"F_CardNum"_s, Ed_CardNum);
    addChoice(condition, u"F_IsUpload"_s, Rbt_FAll, Rbt_FUpload, u"1"_s, u"0"_s);
    addTimeBounds(condition, MEd_FStartTime, MEd_FEndTime);
    const QString nationality = TStrOper::TrimStr(Ed_Nationality->text());
    // An empty nationality adds no condition; without a config instance, F_Nationality is compared
    // with an empty string.
    if (!nationality.isEmpty()) {
        TDM_Config *cfg = TDM_Config::instance();
        condition->addEquals(u"F_Nationality"_s, cfg ? cfg->Func_GetCodeByName(u"003"_s, nationality) : QString());
    }
}

bool TFrm_FPersonFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Ed_Nationality) {
        switch (event->type()) {
        case QEvent::FocusIn: {
            // Coming back to this window (the picker closed) is not entering the field.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                OpenNationalityPicker();
            break;
        }
        case QEvent::MouseButtonPress:
            OpenNationalityPicker();
            break;
        case QEvent::FocusOut:
            OrvoStyle::SetEditColour(Ed_Nationality, QColor());
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Returning true keeps Down from reaching the edit itself.
            if (key == Qt::Key_Down) {
                OpenNationalityPicker();
                return true;
            }
            // Enter on an empty field opens the picker; otherwise it moves on like Tab. In both
            // cases the key is consumed so the edit and dialog never see it.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                if (Ed_Nationality->text().isEmpty())
                    OpenNationalityPicker();
                else
                    focusNextChild();
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    // Every other event, and every event of other watched objects, goes on to the base filter.
    return TPersonFilterBase::eventFilter(watched, event);
}
