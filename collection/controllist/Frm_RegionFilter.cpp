/*
 * Supplies TCodePickerBase with the region list statement and the heads of its two log lines.
 */
#include "Frm_RegionFilter.h"

using namespace Qt::StringLiterals;

TFrm_RegionFilter::TFrm_RegionFilter(QWidget *parent)
    : TCodePickerBase(u"地区代码过滤"_s, QSize(479, 278), 80, parent)
{
    setObjectName(u"TFrm_RegionFilter"_s);
}

// Adds no bound values; the whole region table is returned, ordered by code.
QString TFrm_RegionFilter::ListStatement(QVariantList *) const
{
    return u"SELECT F_CODE, F_NAME, F_NAME_PY FROM T_Region Order by F_Code"_s;
}

QString TFrm_RegionFilter::QueryErrorHead() const
{
    return u"查询地区代码信息时出错,TFrm_RegionFilter->QueryCodeInfo中错误:"_s;
}

QString TFrm_RegionFilter::SelectErrorHead() const
{
    return u"选择地区代码时失败,TFrm_RegionFilter->SelectCodeInfo中错误:"_s;
}
