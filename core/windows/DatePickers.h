// DatePickers: the masked date (or date-and-time) edit and the date-picker button beside it
// that the query and statistics forms pair: the operator types into the edit or picks a day,
// which is written into the edit. The edit's text is what the forms read (an emptied edit
// means "no bound").
//
// GUI thread; the widgets are children of `parent`.
#pragma once

#include <QString>

class QDateEdit;
class QLineEdit;
class QWidget;

namespace DatePickers {

// "yyyy-MM-dd" and "yyyy-MM-dd HH:mm", digits only, "_" for a blank.
inline const QString DateMask = QStringLiteral("9999-99-99;_");
inline const QString TimeMask = QStringLiteral("9999-99-99 99:99;_");

// An empty edit with the mask, `width` pixels wide.
QLineEdit *MaskedEdit(const QString &mask, int width, QWidget *parent);
// A picker on today with a calendar pop-up, showing "yyyy-MM-dd".
QDateEdit *Picker(QWidget *parent);
// Alt+Down and F4 open the picker's calendar, as a click on its arrow does and as a date
// picker opens on the desktops the operators know. Picker() does it; for pickers made
// elsewhere, call it once.
void OpenWithKeys(QDateEdit *picker);
// Every date chosen in the picker is written into the edit as "yyyy-MM-dd" + suffix
// (e.g. " 00:00").
void WriteChosenDate(QDateEdit *picker, QLineEdit *edit, const QString &suffix = QString());

} // namespace DatePickers
