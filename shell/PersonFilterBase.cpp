/*
 * Builds the filter dialogs of the person queries and turns their inputs into a parameterised SQL
 * condition. TFilterCondition collects " AND …" fragments in text, with one value in binds for
 * each "?", in the same order. Subclasses add rows through the addRow family, call finishLayout
 * last, and fill the condition in BuildFilter with the helpers addContainsText, addChoice and
 * addTimeBounds. GetFilterStr runs BuildFilter and returns an empty condition if it throws.
 * Confirmed ends true only when the query button closes the dialog, and the clear button resets
 * every registered edit, combo and radio group.
 */
#include "PersonFilterBase.h"

#include "DatePickers.h"
#include "ZARNPublic.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

void TFilterCondition::add(const QString &column, const QString &op, const QVariant &value)
{
    // Text and binds must stay aligned: add("F_Name", "=", "x") appends " AND F_Name = ?" and
    // binds "x".
    text += u" AND "_s + column + u' ' + op + u" ?"_s;
    binds.append(value);
}

void TFilterCondition::addContains(const QString &column, const QString &value)
{
    // For example, "王" binds "%王%", a match anywhere in the column.
    add(column, u"LIKE"_s, QString(u'%' + value + u'%'));
}

void TFilterCondition::addEquals(const QString &column, const QString &code)
{
    // An empty code makes the whole condition match nothing, with no bind added.
    if (code.isEmpty())
        text += u" AND 1=0"_s;
    else
        add(column, u"="_s, code);
}

TPersonFilterBase::TPersonFilterBase(const QString &caption, const QString &failureHead, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
    , m_failureHead(failureHead)
{
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(10);
    layout->addLayout(m_grid);
    Btn_Query = new QPushButton(u"查 询"_s, this);
    Btn_Query->setObjectName(u"Btn_Query"_s);
    Btn_Clear = new QPushButton(u"清 空"_s, this);
    Btn_Clear->setObjectName(u"Btn_Clear"_s);
    Btn_Cancel = new QPushButton(u"退 出"_s, this);
    Btn_Cancel->setObjectName(u"Btn_Cancel"_s);
    // Enter belongs to the edits (it moves on); only a click or Space presses a button.
    for (QPushButton *b : {Btn_Query, Btn_Clear, Btn_Cancel})
        b->setAutoDefault(false);
    connect(Btn_Query, &QPushButton::clicked, this, [this] { Btn_QueryClick(); });
    connect(Btn_Clear, &QPushButton::clicked, this, [this] { Btn_ClearClick(); });
    connect(Btn_Cancel, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });
}

void TPersonFilterBase::finishLayout()
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Btn_Query);
    buttons->addWidget(Btn_Clear);
    buttons->addWidget(Btn_Cancel);
    // layout() is the QVBoxLayout made in the constructor, so the cast holds.
    static_cast<QVBoxLayout *>(layout())->addLayout(buttons);
    // The size is fixed here, so rows added after this call do not fit.
    setFixedSize(sizeHint());
}

int TPersonFilterBase::addRow(const QString &label, QWidget *field)
{
    return addRow(label, QList<QWidget *>{field});
}

int TPersonFilterBase::addRow(const QString &label, QList<QWidget *> fields)
{
    // Each call appends a row below the existing ones and returns its index.
    const int row = m_grid->rowCount();
    m_grid->addWidget(new QLabel(label, this), row, 0);
    auto *line = new QHBoxLayout;
    for (QWidget *w : fields)
        line->addWidget(w);
    line->addStretch();
    m_grid->addLayout(line, row, 1);
    return row;
}

void TPersonFilterBase::addRadioRow(const QString &label, const QStringList &captions,
                                    const QList<QRadioButton **> &buttons)
{
    // Each row is its own group: a widget holds the buttons so they exclude only each other.
    auto *box = new QWidget(this);
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    // buttons must be non-empty and hold at least as many entries as captions.
    for (qsizetype i = 0; i < captions.size(); ++i) {
        auto *b = new QRadioButton(captions.at(i), box);
        line->addWidget(b);
        *buttons.at(i) = b;
    }
    (*buttons.first())->setChecked(true);
    m_allButtons.append(*buttons.first());
    addRow(label, box);
}

QLineEdit *TPersonFilterBase::addEditRow(const QString &label)
{
    QLineEdit *edit = newEdit();
    addRow(label, edit);
    return edit;
}

void TPersonFilterBase::addTimeRow(const QString &label, QLineEdit **start, QDateEdit **startPicker,
                                   QLineEdit **end, QDateEdit **endPicker)
{
    *start = DatePickers::MaskedEdit(DatePickers::TimeMask, 130, this);
    *end = DatePickers::MaskedEdit(DatePickers::TimeMask, 130, this);
    *startPicker = DatePickers::Picker(this);
    *endPicker = DatePickers::Picker(this);
    // Picking a date writes it into the edit with " 00:00" for the start and " 23:59" for the end.
    DatePickers::WriteChosenDate(*startPicker, *start, u" 00:00"_s);
    DatePickers::WriteChosenDate(*endPicker, *end, u" 23:59"_s);
    // Registered so that Clear empties them.
    registerEdit(*start);
    registerEdit(*end);
    addRow(label, {*start, *startPicker, new QLabel(u"到"_s, this), *end, *endPicker});
}

QLineEdit *TPersonFilterBase::newEdit()
{
    auto *edit = new QLineEdit(this);
    edit->setFixedWidth(200);
    registerEdit(edit);
    return edit;
}

QComboBox *TPersonFilterBase::newCombo()
{
    auto *combo = new QComboBox(this);
    combo->setFixedWidth(200);
    registerCombo(combo);
    return combo;
}

void TPersonFilterBase::addContainsText(TFilterCondition *condition, const QString &column, const QLineEdit *edit)
{
    const QString text = TStrOper::TrimStr(edit->text());
    if (!text.isEmpty())
        condition->addContains(column, text);
}

void TPersonFilterBase::addChoice(TFilterCondition *condition, const QString &column, const QRadioButton *all,
                                  const QRadioButton *button, const QString &value, const QString &otherValue)
{
    // With "all" checked nothing is added; otherwise the column must equal value when the given
    // button is checked, or otherValue when it is not.
    if (!all->isChecked())
        condition->add(column, u"="_s, button->isChecked() ? value : otherValue);
}

void TPersonFilterBase::addTimeBounds(TFilterCondition *condition, const QLineEdit *start, const QLineEdit *end)
{
    // displayText keeps the mask's placeholders, so a half-typed time fails IsDateStr and adds no
    // bound.
    const QString from = start->displayText();
    if (TDateOper::IsDateStr(from, true))
        condition->add(u"F_UploadTime"_s, u">="_s, QString(TDateOper::FormatDateStr(from, true) + u"00"_s));
    const QString to = end->displayText();
    if (TDateOper::IsDateStr(to, true)) {
        condition->add(u"F_UploadTime"_s, u"<="_s, QString(TDateOper::FormatDateStr(to, true) + u"59"_s));
        // A person not uploaded has no upload time, which is before every bound as an empty
        // text; the site database holds it as NULL, which no bound takes in.
        if (!TDateOper::IsDateStr(from, true))
            condition->text += u" AND F_UploadTime > ''"_s;
    }
}

TFilterCondition TPersonFilterBase::GetFilterStr() const
{
    TFilterCondition condition;
    try {
        BuildFilter(&condition);
    } catch (const std::exception &e) {
        // The subclass's failure head is followed by the exception text in the log.
        TFileOper::WriteLog(m_failureHead + QString::fromLocal8Bit(e.what()));
        // An exception yields an empty condition rather than a partial one.
        return TFilterCondition();
    }
    return condition;
}

void TPersonFilterBase::Btn_QueryClick()
{
    // Set before accept so the opener sees it once exec returns.
    Confirmed = true;
    accept();
}

void TPersonFilterBase::Btn_ClearClick()
{
    for (QLineEdit *edit : std::as_const(m_edits))
        edit->clear();
    for (QComboBox *combo : std::as_const(m_combos)) {
        // A combo with no items is skipped; any other returns to its first item.
        if (combo->count() > 0)
            combo->setCurrentIndex(0);
    }
    for (QRadioButton *all : std::as_const(m_allButtons))
        all->setChecked(true);
}

void TPersonFilterBase::Btn_CancelClick()
{
    Confirmed = false;
    QDialog::reject();
}

void TPersonFilterBase::reject()
{
    // Esc and the close box come here, so they too leave Confirmed false.
    Btn_CancelClick();
}

void TPersonFilterBase::showEvent(QShowEvent *event)
{
    // Reset on every show, so a reused dialog does not keep an earlier true.
    Confirmed = false;
    QDialog::showEvent(event);
}
