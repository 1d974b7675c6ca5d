/*
 * Specialises the code picker for one code type. OpenUnder resets it and takes the type from the
 * edit's tool tip, ListStatement binds the trimmed type into the T_Code query, and FormShow skips
 * the query when no type is set.
 */
#include "CodeFilter.h"

#include <QLineEdit>

using namespace Qt::StringLiterals;

TFrm_CodeFilter::TFrm_CodeFilter(QWidget *parent)
    : TCodePickerBase(u"代码过滤"_s, QSize(472, 259), 66, parent)
{
    setObjectName(u"TFrm_CodeFilter"_s);
}

void TFrm_CodeFilter::OpenUnder(QLineEdit *edit)
{
    if (!edit)
        return;
    // Hiding first makes the following show a fresh one, so FormShow runs and requeries for the
    // new type.
    close();
    CodeType = edit->toolTip();
    ShowUnder(edit);
}

QString TFrm_CodeFilter::ListStatement(QVariantList *binds) const
{
    binds->append(CodeType.trimmed());
    return u"SELECT * FROM T_Code WHERE F_CodeType = ? Order by F_OrderId DESC,F_Code"_s;
}

QString TFrm_CodeFilter::QueryErrorHead() const
{
    return u"根据类型查询代码信息时出错,TFrm_CodeFilter->QueryCodeInfo中错误:"_s;
}

QString TFrm_CodeFilter::SelectErrorHead() const
{
    return u"选择信息时失败,TFrm_CodeFilter->SelectCodeInfo中错误:"_s;
}

void TFrm_CodeFilter::FormShow()
{
    if (CodeType.isEmpty()) {
        Ed_QueryFilter->clear();
        CloseQuery();
        IsShowing = true;
        return;
    }
    TCodePickerBase::FormShow();
}
