// The date pickers beside the date edits: the calendar opens from the keyboard as from the
// arrow, once the picker has the focus, and a day picked there reaches the edit.
#include "DatePickers.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QtTest>

using namespace Qt::StringLiterals;

// Each data row builds a dialog with a masked edit and a picker bound to it, moves the focus to
// the picker with Tab and sends one key.
class TstDatePickers : public QObject
{
    Q_OBJECT

private slots:
    void calendarOpensFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("opens");
        QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier) << true;
        QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier) << true;
        // Down alone is taken by the date edit as a step and must not open the calendar.
        QTest::newRow("Down steps the date") << int(Qt::Key_Down) << int(Qt::NoModifier) << false;
        // The Control modifier keeps F4 from opening the calendar.
        QTest::newRow("Ctrl+F4") << int(Qt::Key_F4) << int(Qt::ControlModifier) << false;
    }
    void calendarOpensFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, opens);
        QDialog dialog;
        auto *layout = new QHBoxLayout(&dialog);
        QLineEdit *edit = DatePickers::MaskedEdit(DatePickers::DateMask, 100, &dialog);
        QDateEdit *picker = DatePickers::Picker(&dialog);
        // Binds the picker to the edit; the final text check relies on this link.
        DatePickers::WriteChosenDate(picker, edit);
        layout->addWidget(edit);
        layout->addWidget(picker);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        // Focus and key events reach the widgets only once the dialog is the active window.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        edit->setFocus();
        // Tab moves the focus to the picker, the next widget in the layout.
        QTest::keyClick(edit, Qt::Key_Tab);
        QVERIFY(picker->hasFocus());

        QTest::keyClick(picker, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCalendarWidget *calendar = picker->calendarWidget();
        if (!opens) {
            // Gives a calendar that would open a short time to appear before checking that it
            // stayed closed.
            QTest::qWait(50);
            QVERIFY(!calendar->isVisible());
            return;
        }
        // QTRY_VERIFY polls, since the popup may show after the key event has returned.
        QTRY_VERIFY(calendar->isVisible());
        // A day picked with the keyboard closes the calendar and lands in the edit.
        const QDate next = picker->date().addDays(1);
        // Keys go to the calendar's inner focus widget when there is one, otherwise to the
        // calendar itself.
        QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Right);
        QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Return);
        QTRY_VERIFY(!calendar->isVisible());
        QCOMPARE(picker->date(), next);
        // The edit gets the picked day in yyyy-MM-dd form.
        QCOMPARE(edit->text(), next.toString(u"yyyy-MM-dd"_s));
    }
};

QTEST_MAIN(TstDatePickers)
#include "tst_datepickers.moc"
