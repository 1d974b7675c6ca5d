#include "DatePickers.h"

#include <QDate>
#include <QDateEdit>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace DatePickers {

QLineEdit *MaskedEdit(const QString &mask, int width, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setInputMask(mask);
    edit->setText(QString());
    edit->setFixedWidth(width);
    return edit;
}

QDateEdit *Picker(QWidget *parent)
{
    auto *picker = new QDateEdit(QDate::currentDate(), parent);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(u"yyyy-MM-dd"_s);
    return picker;
}

void WriteChosenDate(QDateEdit *picker, QLineEdit *edit, const QString &suffix)
{
    QObject::connect(picker, &QDateEdit::dateChanged, edit,
                     [edit, suffix](QDate d) { edit->setText(d.toString(u"yyyy-MM-dd"_s) + suffix); });
}

} // namespace DatePickers
