// TFrm_CodeFilter: "代码过滤", the picker of one code of T_CODE of one code type (nationality
// "003", nation "002", ...) under a read-only edit: the foreign person filter's nationality,
// OrvoManual's nation and nationality. Everything but the list, the empty-type rule and the
// log lines is TCodePickerBase's: the whole type is loaded on every opening, ordered by
// F_OrderId descending, then code, and typing narrows it by code, name or initials.
//
// Owned by the form that uses it (created with it as parent, freed with it); opened with
// OpenUnder(edit), which takes the code type from the edit's hint (its tool tip) and
// reloads the list even when the picker is already open. GUI thread.
#pragma once

#include "CodePickerBase.h"

class TFrm_CodeFilter : public TCodePickerBase
{
    Q_OBJECT
public:
    explicit TFrm_CodeFilter(QWidget *parent = nullptr);

    // The code type listed (callers copy it from the edit's hint).
    QString CodeType;

    // Closes the picker (resetting its list), sets CodeType from the edit's tool tip and
    // opens it under the edit.
    void OpenUnder(QLineEdit *edit);

protected:
    QString ListStatement(QVariantList *binds) const override;
    QString QueryErrorHead() const override;
    QString SelectErrorHead() const override;
    // An empty code type shows an empty picker that still counts as showing.
    void FormShow() override;
};
