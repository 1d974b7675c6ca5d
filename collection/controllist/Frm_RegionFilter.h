// TFrm_RegionFilter: "地区代码过滤", the picker of a region of T_REGION under a read-only
// region edit (the local control list form's household and present regions; OrvoManual's
// region edit). Everything but the list and its log lines is TCodePickerBase's: the whole
// table, ordered by code, filtered on the client side by code, name or initials.
//
// Owned by the form that uses it (created with it as parent); opened with ShowUnder(edit).
// GUI thread.
#pragma once

#include "CodePickerBase.h"

class TFrm_RegionFilter : public TCodePickerBase
{
    Q_OBJECT
public:
    explicit TFrm_RegionFilter(QWidget *parent = nullptr);

protected:
    QString ListStatement(QVariantList *binds) const override;
    QString QueryErrorHead() const override;
    QString SelectErrorHead() const override;
};
