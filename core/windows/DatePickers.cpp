/*
 * Builds the masked edits and date pickers that the query forms pair, and links them.
 * WriteChosenDate copies each date of a picker into its edit as text. A private event filter,
 * installed by OpenWithKeys (Picker() installs it on each picker it makes), turns Alt+Down and F4
 * into a synthetic click on the picker's drop-down arrow.
 */
#include "DatePickers.h"

#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>

using namespace Qt::StringLiterals;

namespace DatePickers {

namespace {

// Opens the calendar of the picker it watches on Alt+Down and F4: a click on the picker's
// arrow, the only way in that the date edit offers.
class CalendarKeys : public QObject
{
public:
    using QObject::QObject;

protected:
    // Only key presses on a QDateEdit are considered, and the modifiers must match exactly.
    // Shift+Alt+Down or Ctrl+F4 pass through unchanged, as do keys on a picker without a calendar
    // pop-up or on a read-only one.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *picker = qobject_cast<QDateEdit *>(watched);
        if (!picker || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool altDown = key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier;
        const bool f4 = key->key() == Qt::Key_F4 && key->modifiers() == Qt::NoModifier;
        if (!(altDown || f4) || !picker->calendarPopup() || picker->isReadOnly())
            return false;
        // The arrow's place comes from the style, measured as an editable combo box with every
        // sub-control, so the click lands where the style draws the arrow; its centre is sent in
        // local and global coordinates.
        QStyleOptionComboBox option;
        option.initFrom(picker);
        option.editable = true;
        option.subControls = QStyle::SC_All;
        const QPoint arrow = picker->style()
                                 ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, picker)
                                 .center();
        const QPointF at(arrow);
        QMouseEvent press(QEvent::MouseButtonPress, at, picker->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(picker, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, picker->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(picker, &release);
        // The key is consumed, so the picker itself never receives it.
        return true;
    }
};

} // namespace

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
    OpenWithKeys(picker);
    return picker;
}

void OpenWithKeys(QDateEdit *picker)
{
    // The filter is a child of the picker, so it is deleted with it; a null picker is ignored.
    if (picker)
        picker->installEventFilter(new CalendarKeys(picker));
}

void WriteChosenDate(QDateEdit *picker, QLineEdit *edit, const QString &suffix)
{
    // The edit is the connection's context, so the link ends when the edit is destroyed. It fires
    // on every change of the picker's date, whether typed or picked.
    QObject::connect(picker, &QDateEdit::dateChanged, edit,
                     [edit, suffix](QDate d) { edit->setText(d.toString(u"yyyy-MM-dd"_s) + suffix); });
}

} // namespace DatePickers
