/*
 * Builds the window shared by the alarm queries: a row of name, card number and time filters, a
 * row the subclass fills with radio groups, a button row, and a table driven by a TQueryGrid. The
 * constructor lays out the common parts. The subclass constructor then adds its groups, buttons
 * and columns through the protected helpers and calls finishLayout last. buildStatement turns the
 * filters into SQL with bound values plus the subclass's appendFilters clauses. QueryAlarmInfo
 * opens the grid on the main data module's database, and the first show runs it once.
 */
#include "AlarmQueryForm.h"

#include "AlarmDetailParts.h"
#include "AlarmPopupParts.h"
#include "DatePickers.h"
#include "MainDataModule.h"
#include "QueryGrid.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QDate>
#include <QDateEdit>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using AlarmDetail::field;
using AlarmDetail::stampText;

TAlarmQueryForm::TAlarmQueryForm(const QString &table, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint)
    , m_table(table)
{
    auto *layout = new QVBoxLayout(this);
    m_filterRow = new QHBoxLayout;
    Ed_Name = new QLineEdit(this);
    Ed_Name->setMaxLength(30);
    Ed_CardNum = new QLineEdit(this);
    Ed_CardNum->setMaxLength(18);
    MEd_StartTime = DatePickers::MaskedEdit(DatePickers::TimeMask, 130, this);
    MEd_EndTime = DatePickers::MaskedEdit(DatePickers::TimeMask, 130, this);
    Dtp_StartTime = DatePickers::Picker(this);
    DTP_EndTime = DatePickers::Picker(this);
    auto *names = new QHBoxLayout;
    names->addWidget(new QLabel(u"人员姓名"_s, this));
    names->addWidget(Ed_Name);
    names->addWidget(new QLabel(u"证件号码"_s, this));
    names->addWidget(Ed_CardNum);
    names->addWidget(new QLabel(u"预警时间"_s, this));
    names->addWidget(MEd_StartTime);
    names->addWidget(Dtp_StartTime);
    names->addWidget(new QLabel(u"到"_s, this));
    names->addWidget(MEd_EndTime);
    names->addWidget(DTP_EndTime);
    names->addStretch();
    layout->addLayout(names);
    // The subclass row sits between the common filters and the buttons; addRadioGroup fills it
    // after this constructor returns.
    layout->addLayout(m_filterRow);
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->addStretch();
    layout->addLayout(m_buttonRow);

    Btn_QueryAlarm = new QPushButton(u"查 询"_s, this);
    Btn_Clear = new QPushButton(u"清 空"_s, this);
    Btn_ViewAlarm = new QPushButton(u"查看详情"_s, this);
    Btn_Close = new QPushButton(u"退 出"_s, this);
    // Close is left out here so that finishLayout can add it after the subclass's own buttons,
    // keeping it rightmost.
    addButton(Btn_QueryAlarm);
    addButton(Btn_Clear);
    addButton(Btn_ViewAlarm);
    // Enter runs the query wherever the focus is (the buttons take Enter for themselves).
    Btn_QueryAlarm->setDefault(true);

    DBGrid_Info = new QTableView(this);
    DBGrid_Info->setObjectName(u"DBGrid_Info"_s);
    layout->addWidget(DBGrid_Info, 1);
    m_grid = new TQueryGrid(DBGrid_Info);
    StatusBar = new QLabel(this);
    StatusBar->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(StatusBar);

    // Picking a date writes a whole day into the masked time text: the start picker gives 00:00
    // and the end picker gives 23:59.
    connect(Dtp_StartTime, &QDateEdit::dateChanged, this, [this] { Dtp_StartTimeChange(); });
    connect(DTP_EndTime, &QDateEdit::dateChanged, this, [this] { DTP_EndTimeChange(); });
    connect(Btn_QueryAlarm, &QPushButton::clicked, this, [this] { Btn_QueryAlarmClick(); });
    connect(Btn_Clear, &QPushButton::clicked, this, [this] { Btn_ClearClick(); });
    connect(Btn_ViewAlarm, &QPushButton::clicked, this, [this] { Btn_ViewAlarmClick(); });
    connect(Btn_Close, &QPushButton::clicked, this, [this] { Btn_CloseClick(); });
    connect(DBGrid_Info, &QTableView::doubleClicked, this, [this] { Btn_ViewAlarmClick(); });
}

void TAlarmQueryForm::centreOver(QWidget *over)
{
    QRect area;
    if (over)
        area = over->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // A rectangle of the dialog's own size is centred on the target area, and its top-left corner
    // becomes the window position.
    QRect r(QPoint(), size());
    r.moveCenter(area.center());
    move(r.topLeft());
}

void TAlarmQueryForm::finishLayout()
{
    // The stretch added after the subclass's groups keeps them packed to the left. Column widths
    // are applied only here, once every column exists.
    m_filterRow->addStretch();
    addButton(Btn_Close);
    m_grid->applyColumnWidths();
}

QGroupBox *TAlarmQueryForm::addRadioGroup(const QString &title, const QStringList &captions,
                                          QList<QRadioButton *> *buttons)
{
    auto *box = new QGroupBox(title, this);
    auto *row = new QHBoxLayout(box);
    for (const QString &caption : captions) {
        auto *button = new QRadioButton(caption, box);
        row->addWidget(button);
        buttons->append(button);
    }
    // The captions must not be empty. The first button added to the list is checked, so each group
    // starts on its first caption ("全部" in the subclasses).
    buttons->first()->setChecked(true);
    m_filterRow->addWidget(box);
    return box;
}

void TAlarmQueryForm::addButton(QPushButton *button)
{
    m_buttonRow->addWidget(button);
}

void TAlarmQueryForm::addPersonColumns()
{
    TCalcColumnsModel *columns = m_grid->columns();
    columns->addField(u"人员姓名"_s, u"F_Name"_s, 99);
    columns->addField(u"证件号码"_s, u"F_CardNum"_s, 161);
    columns->addCalculated(u"性别"_s, 48, [](const QSqlRecord &r) {
        return AlarmPopup::sexText(field(r, u"F_Sex"_s));
    });
}

void TAlarmQueryForm::addAlarmTimeColumn()
{
    TCalcColumnsModel *columns = m_grid->columns();
    columns->addCalculated(u"预警时间"_s, 163, [](const QSqlRecord &r) {
        return stampText(field(r, u"F_AlarmTime"_s));
    });
}

void TAlarmQueryForm::warn(const QString &text)
{
    TVeskPublic::AppMessageBox(text, u"提示"_s, QMessageBox::Warning);
}

bool TAlarmQueryForm::hasRows() const
{
    // The open check comes before the count, so a closed or failed grid counts as having no rows.
    return m_grid->isOpen() && m_grid->rowCount() > 0;
}

QString TAlarmQueryForm::alarmToView() const
{
    if (!hasRows()) {
        warn(u"没有预警信息"_s);
        return QString();
    }
    const QString alarmId = m_grid->currentValue(u"F_AlarmId"_s);
    // An empty id, whatever the cause, is treated as no selection, and the caller returns without
    // opening a form.
    if (alarmId.isEmpty())
        warn(u"请选择要查看的预警信息"_s);
    return alarmId;
}

void TAlarmQueryForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Later shows, such as showNormal from ShowModeless after a minimise, leave the current
    // results in place.
    if (!m_shownOnce) {
        m_shownOnce = true;
        QueryAlarmInfo();
    }
}

QString TAlarmQueryForm::startTimeText() const
{
    return MEd_StartTime->displayText();
}

QString TAlarmQueryForm::endTimeText() const
{
    return MEd_EndTime->displayText();
}

QString TAlarmQueryForm::statusText() const
{
    return StatusBar->text();
}

QString TAlarmQueryForm::buildStatement(QVariantList *binds) const
{
    // "WHERE 1=1" lets every optional clause begin with " AND", whichever filters are set.
    QString sql = u"SELECT * FROM "_s + m_table + u" WHERE 1=1 "_s;
    const QString name = Ed_Name->text().trimmed();
    if (!name.isEmpty()) {
        sql += u" AND F_NAME LIKE ?"_s;
        // Wrapping the text makes a contains-match: typing 张 binds "%张%".
        binds->append(QString(u'%' + name + u'%'));
    }
    const QString cardNum = Ed_CardNum->text().trimmed();
    if (!cardNum.isEmpty()) {
        sql += u" AND F_CardNum LIKE ?"_s;
        binds->append(QString(u'%' + cardNum + u'%'));
    }
    // Both bounds inclusive: from the first second of the start minute to the last second of
    // the end minute. An incomplete or impossible time is no bound.
    if (TDateOper::IsDateStr(startTimeText(), true)) {
        sql += u" AND F_AlarmTime >= ?"_s;
        // The formatted minute text gets seconds "00" on the start bound and "59" on the end
        // bound. With the pickers' 00:00 and 23:59, the whole day range is included.
        binds->append(QString(TDateOper::FormatDateStr(startTimeText(), true) + u"00"_s));
    }
    if (TDateOper::IsDateStr(endTimeText(), true)) {
        sql += u" AND F_AlarmTime <= ?"_s;
        binds->append(QString(TDateOper::FormatDateStr(endTimeText(), true) + u"59"_s));
    }
    // appendFilters can add only literal SQL and no bound values, so the placeholders stay in the
    // same order as binds.
    appendFilters(&sql);
    sql += u" ORDER BY F_AlarmTime DESC"_s;
    return sql;
}

bool TAlarmQueryForm::QueryAlarmInfo()
{
    QVariantList binds;
    const QString sql = buildStatement(&binds);
    TDM_Main *dm = TDM_Main::instance();
    QString error;
    // Without the data module, the comma expression records the error, closes the grid and yields
    // false, so the grid is empty either way.
    const bool ok = dm ? m_grid->open(sql, binds, dm->database(), &error)
                       : (error = u"数据模块未创建"_s, m_grid->close(), false);
    if (!ok)
        TFileOper::WriteLog(u"查询预警信息列表时失败,错误原因:"_s + error);
    // On success the status shows the grid's row count.
    StatusBar->setText(ok ? u"共查询到【"_s + QString::number(m_grid->rowCount()) + u"】条记录"_s : QueryFailedText);
    return ok;
}

void TAlarmQueryForm::Btn_ClearClick()
{
    Ed_Name->clear();
    Ed_CardNum->clear();
    // Empty text leaves the mask with blanks, which is not a complete time, so buildStatement adds
    // no bound for it.
    MEd_StartTime->setText(QString());
    MEd_EndTime->setText(QString());
    // Clearing does not run the query again; the grid keeps its rows until the next query.
    resetFilters();
}

void TAlarmQueryForm::Dtp_StartTimeChange()
{
    MEd_StartTime->setText(Dtp_StartTime->date().toString(u"yyyy-MM-dd"_s) + u" 00:00"_s);
}

void TAlarmQueryForm::DTP_EndTimeChange()
{
    MEd_EndTime->setText(DTP_EndTime->date().toString(u"yyyy-MM-dd"_s) + u" 23:59"_s);
}
