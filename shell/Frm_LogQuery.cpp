/*
 * A query dialog over the user log rows. The constructor builds the condition row (type combo, two
 * masked time edits with date pickers and the buttons), a read-only detail box, and a TQueryGrid
 * on the table view with two calculated columns. QueryLogInfo gets SQL and bound values from
 * buildStatement, which feeds the filters to TStatQueryOper::UserLogStatement, opens them on the
 * main connection and reports the row count in the status label. showCurrentDetail copies
 * F_LOGCONTENT of the current row into the detail box whenever the current row changes or a query
 * ends. The first show runs the first query; after that only 查询 does.
 */
#include "Frm_LogQuery.h"

#include "DatePickers.h"
#include "MainDataModule.h"
#include "QueryGrid.h"
#include "StatQueryOper.h"
#include "ZARNPublic.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TFrm_LogQuery::TFrm_LogQuery(QWidget *parent, TDM_Main *main)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_main(main)
{
    setObjectName(u"Frm_LogQuery"_s);
    setWindowTitle(u"日志查询"_s);
    resize(860, 600);

    Cb_Logtype = new QComboBox(this);
    // Each item reads as code-name; index 0 means all, and buildStatement sends the code before
    // "-" for the others, so "11-在逃更新" gives "11".
    Cb_Logtype->addItems({u"99-全部"_s, u"01-国内上传"_s, u"02-国外上传"_s, u"11-在逃更新"_s, u"12-布控更新"_s});
    MEd_StartTime = DatePickers::MaskedEdit(DatePickers::TimeMask, 130, this);
    MEd_EndTime = DatePickers::MaskedEdit(DatePickers::TimeMask, 130, this);
    Dtp_StartTime = DatePickers::Picker(this);
    DTP_EndTime = DatePickers::Picker(this);
    Btn_QueryAlarm = new QPushButton(u"查 询"_s, this);
    Btn_Clear = new QPushButton(u"清 空"_s, this);
    Btn_Close = new QPushButton(u"退 出"_s, this);
    for (QPushButton *b : {Btn_QueryAlarm, Btn_Clear, Btn_Close})
        b->setAutoDefault(false);
    Me_LogDetail = new QPlainTextEdit(this);
    Me_LogDetail->setReadOnly(true);
    Me_LogDetail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Me_LogDetail->setFixedHeight(90);

    auto *conditions = new QGroupBox(u"查询条件"_s, this);
    auto *c = new QGridLayout(conditions);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(u"日志类型"_s, conditions));
    row->addWidget(Cb_Logtype);
    row->addSpacing(12);
    row->addWidget(new QLabel(u"日志时间"_s, conditions));
    row->addWidget(MEd_StartTime);
    row->addWidget(Dtp_StartTime);
    row->addWidget(new QLabel(u"到"_s, conditions));
    row->addWidget(MEd_EndTime);
    row->addWidget(DTP_EndTime);
    row->addStretch();
    row->addWidget(Btn_QueryAlarm);
    row->addWidget(Btn_Clear);
    row->addWidget(Btn_Close);
    c->addLayout(row, 0, 0);
    c->addWidget(new QLabel(u"日志详细内容"_s, conditions), 1, 0);
    c->addWidget(Me_LogDetail, 2, 0);

    auto *list = new QGroupBox(u"日志列表"_s, this);
    auto *l = new QVBoxLayout(list);
    DBGrid_Info = new QTableView(list);
    l->addWidget(DBGrid_Info);
    m_grid = new TQueryGrid(DBGrid_Info);
    m_grid->columns()->addCalculated(u"日志类型"_s, 110, [](const QSqlRecord &r) {
        return LogTypeName(r.value(u"F_LOGTYPE"_s).toString());
    });
    m_grid->columns()->addField(u"日志内容"_s, u"F_LOGCONTENT"_s, 520);
    m_grid->columns()->addCalculated(u"记录时间"_s, 140, [](const QSqlRecord &r) {
        return LogTimeText(r.value(u"F_LOGTIME"_s).toString());
    });
    m_grid->applyColumnWidths();

    StatusBar = new QLabel(this);
    StatusBar->setFrameShape(QFrame::StyledPanel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(conditions);
    layout->addWidget(list, 1);
    layout->addWidget(StatusBar);

    connect(Btn_QueryAlarm, &QPushButton::clicked, this, [this] { QueryLogInfo(); });
    connect(Btn_Clear, &QPushButton::clicked, this, [this] { Btn_ClearClick(); });
    connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);   // Esc does the same
    // The suffixes match the ones the edits get at open below, so a picked range keeps whole-day
    // bounds.
    DatePickers::WriteChosenDate(Dtp_StartTime, MEd_StartTime, u" 00:00"_s);
    DatePickers::WriteChosenDate(DTP_EndTime, MEd_EndTime, u" 23:59"_s);
    // A change of current row by click, key or wheel refreshes the detail box.
    connect(DBGrid_Info->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { showCurrentDetail(); });

    // Opens on today.
    const QString today = QDate::currentDate().toString(u"yyyy-MM-dd"_s);
    MEd_StartTime->setText(today + u" 00:00"_s);
    MEd_EndTime->setText(today + u" 23:59"_s);
}

TDM_Main *TFrm_LogQuery::dm() const
{
    // With no module given it falls back to the process-wide instance, which may be null;
    // QueryLogInfo checks for that.
    return m_main ? m_main : TDM_Main::instance();
}

void TFrm_LogQuery::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show queries; hiding and showing the dialog again keeps the last results and
    // filters.
    if (!m_shownOnce) {
        m_shownOnce = true;
        QueryLogInfo();
    }
}

QString TFrm_LogQuery::LogTypeName(const QString &code)
{
    if (code == u"01"_s) return u"国内人员上传"_s;
    if (code == u"02"_s) return u"国外人员上传"_s;
    if (code == u"11"_s) return u"在逃库更新"_s;
    if (code == u"12"_s) return u"布控库更新"_s;
    // Any other code, such as "99", is shown as it stands.
    return code;
}

QString TFrm_LogQuery::LogTimeText(const QString &digits)
{
    return TDateOper::FormatDateStamp(digits, true);
}

QString TFrm_LogQuery::buildStatement(QVariantMap *binds) const
{
    TUserLogFilter filter;
    filter.fromTime = MEd_StartTime->text();
    filter.toTime = MEd_EndTime->text();
    // Index 0 leaves logType at its default, so UserLogStatement gets no type to filter on.
    if (Cb_Logtype->currentIndex() > 0)
        filter.logType = TStrOper::GetStrBefore(Cb_Logtype->currentText(), u'-');
    TSqlStatement s = TStatQueryOper::UserLogStatement(filter);
    *binds = std::move(s.binds);
    return s.sql;
}

bool TFrm_LogQuery::QueryLogInfo()
{
    // The detail box is cleared first, so a failed query never leaves text from an earlier row.
    Me_LogDetail->clear();
    QVariantMap binds;
    const QString sql = buildStatement(&binds);
    QString error;
    TDM_Main *main = dm();
    // Without a module, open is never called and the logged reason is a fixed text instead of the
    // grid's error.
    if (!main || !m_grid->open(sql, binds, main->database(), &error)) {
        TFileOper::WriteLog(u"查询日志信息列表时失败,错误原因:"_s + (main ? error : u"没有数据模块"_s));
        StatusBar->setText(QueryFailedText);
        // This also runs on failure, so the detail box matches whatever current row the grid is
        // left with.
        showCurrentDetail();
        return false;
    }
    // For example, 25 rows show as "共查询到【25】条记录".
    StatusBar->setText(u"共查询到【"_s + QString::number(m_grid->rowCount()) + u"】条记录"_s);
    showCurrentDetail();
    return true;
}

void TFrm_LogQuery::showCurrentDetail()
{
    Me_LogDetail->setPlainText(m_grid->currentValue(u"F_LOGCONTENT"_s));
}

void TFrm_LogQuery::Btn_ClearClick()
{
    // Clearing does not run the query; the next 查询 uses the cleared edits and the all-types
    // choice.
    MEd_StartTime->setText(QString());
    MEd_EndTime->setText(QString());
    Cb_Logtype->setCurrentIndex(0);
}

QString TFrm_LogQuery::statusText() const
{
    return StatusBar->text();
}
