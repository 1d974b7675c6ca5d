// TPersonFilterBase: what the two person filter dialogs (TFrm_LPersonFilter domestic,
// TFrm_FPersonFilter foreign) share: the buttons 查 询 / 清 空 / 退 出, Confirmed, the upload
// time range with its pickers, and the condition they hand to the person query.
//
// The condition is a run of clauses that each begin with " AND ", with every value the
// operator typed or chose bound by position (TFilterCondition): a name with a quote in it is
// looked for as that name and never becomes part of the statement. "%" and "_" typed into a
// name keep their LIKE meaning (any text / any one character), as they always had.
//
// GUI thread. The person query creates each dialog once, shows it modally for every query
// (ModalForm::Exec) and reads GetFilterStr() when Confirmed; the entries stay from one
// showing to the next. Showing clears Confirmed, so closing by the title bar, Esc or 退 出
// is no query.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

class QComboBox;
class QDateEdit;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Clauses and their bound values, in the order they are appended to a statement.
struct TFilterCondition
{
    QString text;          // " AND F_Name LIKE ? AND ..."; "" for no condition
    QVariantList binds;    // one value per "?"

    bool isEmpty() const { return text.isEmpty(); }
    // " AND <column> <op> ?" with value bound.
    void add(const QString &column, const QString &op, const QVariant &value);
    // Contains: " AND <column> LIKE ?" with "%" + text + "%".
    void addContains(const QString &column, const QString &text);
    // Equal to a code: an empty code matches no row (the site database reads '' as NULL,
    // which equals nothing; the other backends would match empty columns).
    void addEquals(const QString &column, const QString &code);
};

class TPersonFilterBase : public QDialog
{
    Q_OBJECT
public:
    // True when the dialog last ended with 查 询.
    bool Confirmed = false;

    // The condition as the entries stand; empty when nothing is entered. Never fails
    // towards the caller: a failure is logged (the dialog's own line) and gives no condition.
    TFilterCondition GetFilterStr() const;

    void Btn_QueryClick();
    void Btn_ClearClick();
    void Btn_CancelClick();
    // Esc and the title bar: 退 出.
    void reject() override;

    QPushButton *Btn_Query = nullptr;
    QPushButton *Btn_Clear = nullptr;
    QPushButton *Btn_Cancel = nullptr;

protected:
    TPersonFilterBase(const QString &caption, const QString &failureHead, QWidget *parent);

    // The dialog's clauses in its order.
    virtual void BuildFilter(TFilterCondition *condition) const = 0;

    // One labelled row of the form; returns the row number.
    int addRow(const QString &label, QWidget *field);
    int addRow(const QString &label, QList<QWidget *> fields);
    // Radio buttons in one row, one per caption, into *buttons in that order; the first
    // ("全部") is checked and is what 清 空 checks again.
    void addRadioRow(const QString &label, const QStringList &captions, const QList<QRadioButton **> &buttons);
    // A row with one newEdit().
    QLineEdit *addEditRow(const QString &label);
    // The upload time row: two masked "yyyy-MM-dd HH:mm" edits, each with its picker (start
    // writes "yyyy-MM-dd 00:00", end "yyyy-MM-dd 23:59").
    void addTimeRow(const QString &label, QLineEdit **start, QDateEdit **startPicker,
                    QLineEdit **end, QDateEdit **endPicker);
    // Puts the buttons under the rows (call last in the constructor).
    void finishLayout();
    // Edits and drop-down lists that 清 空 empties (every edit of the form registers).
    void registerEdit(QLineEdit *edit) { m_edits.append(edit); }
    void registerCombo(QComboBox *combo) { m_combos.append(combo); }
    // An edit / a drop-down list of the form's field width, registered.
    QLineEdit *newEdit();
    QComboBox *newCombo();

    // " AND <column> LIKE ?" with the edit's trimmed text, when it holds any.
    static void addContainsText(TFilterCondition *condition, const QString &column, const QLineEdit *edit);
    // " AND <column> = ?" unless the row's "全部" is checked: `value` when `button` is
    // checked, else `otherValue`.
    static void addChoice(TFilterCondition *condition, const QString &column, const QRadioButton *all,
                          const QRadioButton *button, const QString &value, const QString &otherValue);

    // " AND F_UploadTime >= ?" / "<= ?" from a masked start / end time: the whole minutes,
    // from second 00 of the start to second 59 of the end; an incomplete or impossible
    // time adds nothing. A person without an upload time is in no range.
    static void addTimeBounds(TFilterCondition *condition, const QLineEdit *start, const QLineEdit *end);

    void showEvent(QShowEvent *event) override;

private:
    QString m_failureHead;
    QGridLayout *m_grid = nullptr;
    QList<QLineEdit *> m_edits;
    QList<QComboBox *> m_combos;
    QList<QRadioButton *> m_allButtons;
};
