/*
 * Builds a fixed-size filter dialog whose field values persist between runs, since it is only
 * hidden and shown again. Each programmatic show reloads the person-type list and resets
 * Confirmed. Only 查 询 sets Confirmed to true. GetFilterStr turns every filled field into an " AND"
 * condition and puts the typed values into the caller's bind map. An event filter makes Return or
 * Enter in any field move the focus to the next control instead of closing the dialog.
 */
#include "Frm_QueryBlank.h"

#include "BlankOper.h"
#include "DatePickers.h"
#include "OrvoStyle.h"
#include "ZARNPublic.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include <exception>

using namespace Qt::StringLiterals;

TFrm_QueryBlank::TFrm_QueryBlank(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(u"TFrm_QueryBlank"_s);
    setWindowTitle(u"查询信息"_s);
    setFixedSize(385, 231);

    auto *grid = new QGridLayout(this);
    // Each label is created with the dialog as parent, so the dialog owns and frees it.
    auto label = [this](const QString &text) { return new QLabel(text, this); };
    Ed_Name = new QLineEdit(this);
    Ed_CardNum = new QLineEdit(this);
    Cb_PersonType = new QComboBox(this);
    // Editable with NoInsert, so a typed type is used as filter text without being added to the
    // list.
    Cb_PersonType->setEditable(true);
    Cb_PersonType->setInsertPolicy(QComboBox::NoInsert);
    grid->addWidget(label(u"人员姓名"_s), 0, 0);
    grid->addWidget(Ed_Name, 0, 1, 1, 3);
    grid->addWidget(label(u"证件号码"_s), 1, 0);
    grid->addWidget(Ed_CardNum, 1, 1, 1, 3);
    grid->addWidget(label(u"人员类别"_s), 2, 0);
    grid->addWidget(Cb_PersonType, 2, 1, 1, 3);

    auto *sexRow = new QHBoxLayout;
    Rbt_SexAll = new QRadioButton(u"全部"_s, this);
    Rbt_Nan = new QRadioButton(u"男"_s, this);
    Rbt_Nv = new QRadioButton(u"女"_s, this);
    Rbt_SexAll->setChecked(true);
    sexRow->addWidget(Rbt_SexAll);
    sexRow->addWidget(Rbt_Nan);
    sexRow->addWidget(Rbt_Nv);
    sexRow->addStretch();
    grid->addWidget(label(u"人员性别"_s), 3, 0);
    grid->addLayout(sexRow, 3, 1, 1, 3);

    // Pairs a masked text edit, which GetFilterStr reads, with a calendar picker; a date picked in
    // the calendar is written into the edit as yyyy-MM-dd.
    auto dateEdit = [this](QLineEdit *&edit, QDateEdit *&picker, const QString &name) {
        edit = new QLineEdit(this);
        edit->setInputMask(u"0000-00-00;_"_s);
        picker = new QDateEdit(this);
        picker->setObjectName(name);
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(u"yyyy-MM-dd"_s);
        DatePickers::OpenWithKeys(picker);
        picker->setFixedWidth(22 + 4);
        picker->setDate(QDate::currentDate());
        // The connection is made after setDate, so setting today's date does not fill the edit,
        // and both date edits start empty.
        connect(picker, &QDateEdit::dateChanged, edit,
                [edit](const QDate &d) { edit->setText(d.toString(u"yyyy-MM-dd"_s)); });
    };
    dateEdit(MEd_StartDate, Dtp_StartDate, u"Dtp_StartDate"_s);
    dateEdit(MEd_EndDate, DTP_EndDate, u"DTP_EndDate"_s);
    auto *dates = new QHBoxLayout;
    dates->addWidget(MEd_StartDate);
    dates->addWidget(Dtp_StartDate);
    dates->addWidget(label(u"到"_s));
    dates->addWidget(MEd_EndDate);
    dates->addWidget(DTP_EndDate);
    grid->addWidget(label(u"添加日期"_s), 4, 0);
    grid->addLayout(dates, 4, 1, 1, 3);

    Btn_Query = new QPushButton(u"查 询"_s, this);
    Btn_Clear = new QPushButton(u"清 空"_s, this);
    Btn_Cancel = new QPushButton(u"退 出"_s, this);
    // With auto-default off, no button becomes the default that Return would press.
    for (QPushButton *b : {Btn_Query, Btn_Clear, Btn_Cancel})
        b->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Btn_Query);
    buttons->addWidget(Btn_Clear);
    buttons->addWidget(Btn_Cancel);
    grid->addLayout(buttons, 5, 0, 1, 4);

    Ed_Name->setObjectName(u"Ed_Name"_s);
    Ed_CardNum->setObjectName(u"Ed_CardNum"_s);
    Cb_PersonType->setObjectName(u"Cb_PersonType"_s);
    MEd_StartDate->setObjectName(u"MEd_StartDate"_s);
    MEd_EndDate->setObjectName(u"MEd_EndDate"_s);

    // Confirmed is set before accept so the opener can check it after the dialog returns.
    connect(Btn_Query, &QPushButton::clicked, this, [this] {
        Confirmed = true;
        accept();
    });
    connect(Btn_Cancel, &QPushButton::clicked, this, [this] {
        Confirmed = false;
        reject();
    });
    connect(Btn_Clear, &QPushButton::clicked, this, &TFrm_QueryBlank::Btn_ClearClick);
    // The box hears the keyboard (its edit only from the box, past any filter), the edit
    // what is sent to it.
    for (QWidget *w : {static_cast<QWidget *>(Ed_Name), static_cast<QWidget *>(Ed_CardNum),
                       static_cast<QWidget *>(Cb_PersonType), static_cast<QWidget *>(Cb_PersonType->lineEdit()),
                       static_cast<QWidget *>(MEd_StartDate),
                       static_cast<QWidget *>(MEd_EndDate)})
        w->installEventFilter(this);
    // Aqua while the operator is in a field.
    for (QWidget *w : {static_cast<QWidget *>(Ed_Name), static_cast<QWidget *>(Ed_CardNum),
                       static_cast<QWidget *>(Cb_PersonType), static_cast<QWidget *>(MEd_StartDate),
                       static_cast<QWidget *>(MEd_EndDate)})
        OrvoStyle::ColourOnFocus(w);
}

TFrm_QueryBlank::~TFrm_QueryBlank() = default;

// A spontaneous show, such as the window system restoring the window, keeps the list and Confirmed
// as they are.
void TFrm_QueryBlank::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    // The typed text is saved first, because clear() also empties the edit text of an editable
    // box.
    const QString typed = Cb_PersonType->currentText();
    QStringList types;
    TBlankOper::ReadListFile(TBlankOper::PersonTypePath(), types);
    Cb_PersonType->clear();
    Cb_PersonType->addItems(types);
    Cb_PersonType->setEditText(typed);
    // Reset on every run, so leaving by Esc or the close button reports false.
    Confirmed = false;
}

void TFrm_QueryBlank::Btn_ClearClick()
{
    // Clears only the edit text; the loaded type list stays.
    Cb_PersonType->setEditText(QString());
    Ed_Name->clear();
    Ed_CardNum->clear();
    MEd_StartDate->clear();
    MEd_EndDate->clear();
    Rbt_SexAll->setChecked(true);
}

// binds must not be null. On success, entries are added and existing entries are kept. For
// example, name "张" adds " AND F_Name LIKE :name" with name bound to "%张%". A field that is empty
// after trimming adds nothing.
QString TFrm_QueryBlank::GetFilterStr(QVariantMap *binds) const
{
    try {
        QString sql;
        auto like = [&](const QString &text, const QString &column, const QString &name) {
            const QString t = TStrOper::TrimStr(text);
            if (t.isEmpty())
                return;
            sql += u" AND "_s + column + u" LIKE :"_s + name;
            binds->insert(name, QString(u'%' + t + u'%'));
        };
        like(Cb_PersonType->currentText(), u"F_RYLB"_s, u"rylb"_s);
        like(Ed_Name->text(), u"F_Name"_s, u"name"_s);
        like(Ed_CardNum->text(), u"F_CardNum"_s, u"card"_s);
        // The sex values are fixed literals, not bound: 男 gives '1' and 女 gives '2'.
        if (!Rbt_SexAll->isChecked())
            sql += Rbt_Nan->isChecked() ? u" AND F_Sex = '1'"_s : u" AND F_Sex = '2'"_s;
        auto date = [&](const QLineEdit *edit, const QString &op, const QString &name, const QString &time) {
            const QString t = TStrOper::TrimStr(edit->text());
            // Text that IsDateStr refuses adds no condition, so an unfilled date leaves that end
            // open.
            if (!TDateOper::IsDateStr(t, false))
                return;
            sql += u" AND F_AddTime "_s + op + u" :"_s + name;
            // The suffix 000000 starts the range at the first second of the start day, and 235959
            // ends it at the last second of the end day.
            binds->insert(name, QString(TDateOper::FormatDateStr(t, false).left(8) + time));
        };
        date(MEd_StartDate, u">="_s, u"startTime"_s, u"000000"_s);
        date(MEd_EndDate, u"<="_s, u"endTime"_s, u"235959"_s);
        return sql;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"获取查询语句失败,TFrm_QueryBlank->GetFilterStr中错误:"_s
                            + QString::fromLocal8Bit(e.what()));
        // The whole map is emptied, including any entries the caller had put in. The empty result
        // then leaves only the base condition.
        binds->clear();
        return QString();
    }
}

bool TFrm_QueryBlank::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (w && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The key is consumed, so it reaches neither the field nor the dialog's own Return
        // handling.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    // All other events, and events for non-widget objects, go to the default handling.
    return QDialog::eventFilter(watched, event);
}
