/*
 * Builds the collection statistics dialog and fills its grid with one line per collection type, or
 * one per gate for gate collections, closed by a total line. StatPersonInfo walks the chosen
 * entries of Cb_TypeList, gets each type's statement and bound values from GetStatSqlStr, and
 * passes them to AddStatInfo, which appends lines through addLine and adds to the sums m_totalL,
 * m_totalF and m_total. LoadCountInfo then appends the total line. m_lines counts the appended
 * lines and is reset together with the grid by clearLines, so each run starts from an empty grid.
 */
#include "Frm_PersonStat.h"

#include "ConfigDataModule.h"
#include "DatePickers.h"
#include "MainDataModule.h"
#include "QueryGrid.h"
#include "StatQueryOper.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A local alias, so the gate type code compared here is the one TStatQueryOper itself uses.
const QString &GateType = TStatQueryOper::GateType;

// A sum as a whole number; false for an empty or non-numeric text.
bool wholeNumber(const QString &text, qint64 *value)
{
    // toLongLong accepts only an integer text, so "12.0" or "" leaves ok false and the whole row
    // counts as a failure.
    bool ok = false;
    *value = text.trimmed().toLongLong(&ok);
    return ok;
}

} // namespace

TFrm_PersonStat::TFrm_PersonStat(QWidget *parent, TDM_Main *main, TDM_Config *config)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , TDataModuleRefs(main, config)
{
    setObjectName(u"Frm_PersonStat"_s);
    setWindowTitle(u"人员信息采集统计"_s);
    resize(760, 480);

    Cb_TypeList = new QComboBox(this);
    Cb_TypeList->addItems({u"9-全部"_s, u"0-二代证读卡采集"_s, u"1-手工采集"_s, u"2-闸机采集"_s});
    Cb_TypeList->setCurrentIndex(0);
    MEd_StartDate = DatePickers::MaskedEdit(DatePickers::DateMask, 100, this);
    MEd_EndDate = DatePickers::MaskedEdit(DatePickers::DateMask, 100, this);
    Dtp_StartDate = DatePickers::Picker(this);
    DTP_EndDate = DatePickers::Picker(this);
    Btn_Stat = new QPushButton(u"统 计"_s, this);
    Btn_Clear = new QPushButton(u"清 空"_s, this);
    Btn_Close = new QPushButton(u"退出(ESC)"_s, this);
    // No button may be the default one, so Enter in a date edit does not start a statistics run or
    // clear the form.
    Btn_Stat->setAutoDefault(false);
    Btn_Clear->setAutoDefault(false);
    Btn_Close->setAutoDefault(false);

    auto *conditions = new QGroupBox(u"统计条件"_s, this);
    auto *c = new QGridLayout(conditions);
    c->addWidget(new QLabel(u"采集类型"_s, conditions), 0, 0);
    c->addWidget(Cb_TypeList, 0, 1, 1, 2);
    auto *range = new QHBoxLayout;
    range->addWidget(new QLabel(u"采集日期  从"_s, conditions));
    range->addWidget(MEd_StartDate);
    range->addWidget(Dtp_StartDate);
    range->addWidget(new QLabel(u"到"_s, conditions));
    range->addWidget(MEd_EndDate);
    range->addWidget(DTP_EndDate);
    range->addStretch();
    c->addLayout(range, 1, 0, 1, 6);
    c->addWidget(new QLabel(u"说明:手工采集和二代证读卡采集只统计本终端采集的信息!"_s, conditions), 2, 0, 1, 6);
    c->addWidget(Btn_Stat, 0, 3);
    c->addWidget(Btn_Clear, 0, 4);
    c->addWidget(Btn_Close, 0, 5);

    auto *results = new QGroupBox(u"统计结果"_s, this);
    auto *r = new QVBoxLayout(results);
    // Starts with one row; clearLines and addLine set the row count from then on.
    SG_Person = new QTableWidget(1, 5, results);
    SG_Person->setHorizontalHeaderLabels({u"采集类型"_s, u"国内人员数量"_s, u"国外人员数量"_s, u"总人数"_s, u"最后采集时间"_s});
    SG_Person->setSelectionBehavior(QAbstractItemView::SelectRows);
    SG_Person->setSelectionMode(QAbstractItemView::SingleSelection);
    SG_Person->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SG_Person->verticalHeader()->hide();
    SG_Person->verticalHeader()->setDefaultSectionSize(21);
    // The title row on money green.
    SG_Person->horizontalHeader()->setStyleSheet(u"QHeaderView::section { background-color: #C0DCC0; }"_s);
    SG_Person->setColumnWidth(0, 180);
    SG_Person->setColumnWidth(1, 110);
    SG_Person->setColumnWidth(2, 110);
    SG_Person->setColumnWidth(3, 100);
    SG_Person->horizontalHeader()->setStretchLastSection(true);
    r->addWidget(SG_Person);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(conditions);
    layout->addWidget(results, 1);

    // The buttons call the methods through lambdas, so the clicked(bool) argument is not passed
    // on.
    connect(Btn_Stat, &QPushButton::clicked, this, [this] { StatPersonInfo(); });
    connect(Btn_Clear, &QPushButton::clicked, this, [this] { Btn_ClearClick(); });
    connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);   // Esc does the same
    DatePickers::WriteChosenDate(Dtp_StartDate, MEd_StartDate);
    DatePickers::WriteChosenDate(DTP_EndDate, MEd_EndDate);

    // Leaves the grid empty and the line counter at 0 until the first run.
    clearLines();
}

void TFrm_PersonStat::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show sets the dates and runs the statistics; a later show keeps the
    // operator's range and results.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    const QDate today = QDate::currentDate();
    // The purge age as loaded, not the purge's clamped value.
    const int days = cfg() ? cfg()->ClearDays : 0;
    // With ClearDays 30 the range starts 30 days before today; without a config module it starts
    // and ends today.
    Dtp_StartDate->setDate(today.addDays(-days));
    DTP_EndDate->setDate(today);
    // The text edits, not the pickers, are what GetStatSqlStr reads, so both are set here before
    // the run.
    MEd_StartDate->setText(Dtp_StartDate->date().toString(u"yyyy-MM-dd"_s));
    MEd_EndDate->setText(DTP_EndDate->date().toString(u"yyyy-MM-dd"_s));
    StatPersonInfo();
}

void TFrm_PersonStat::clearLines()
{
    // Resets the line counter with the grid, so addLine's next line goes into row 0.
    TSysOper::ClearGrid(SG_Person);
    m_lines = 0;
}

void TFrm_PersonStat::addLine(const QStringList &texts)
{
    // Grows the grid by exactly one row for each line; m_lines is the row being filled.
    SG_Person->setRowCount(m_lines + 1);
    for (int col = 0; col < texts.size(); ++col) {
        auto *item = new QTableWidgetItem(texts.at(col));
        if (col > 0) {
            // The count cells on the window colour in black (the selection keeps its own).
            item->setBackground(palette().color(QPalette::Window));
            item->setForeground(Qt::black);
        }
        SG_Person->setItem(m_lines, col, item);
    }
    ++m_lines;
}

int TFrm_PersonStat::lineCount() const
{
    return m_lines;
}

QString TFrm_PersonStat::cell(int line, int column) const
{
    // A cell that was never set gives "" instead of a null item.
    const QTableWidgetItem *item = SG_Person->item(line, column);
    return item ? item->text() : QString();
}

void TFrm_PersonStat::StatPersonInfo()
{
    // Needs "9-全部" and at least one real type after it; with fewer entries there is nothing to
    // ask.
    if (Cb_TypeList->count() < 2) {
        TVeskPublic::ShowError(u"采集类型列表为空,不能统计数据"_s);
        return;
    }
    try {
        // Sums and the failure flag start fresh, so a rerun never adds to the previous run's
        // numbers.
        m_totalL = m_totalF = m_total = 0;
        m_queryFailed = false;
        clearLines();
        const int chosen = Cb_TypeList->currentIndex();
        // Index 0 ("9-全部") expands to every later entry: with four entries it runs indexes 1 to 3;
        // any other choice, say 2, runs only index 2.
        const int first = chosen <= 0 ? 1 : chosen;
        const int last = chosen <= 0 ? Cb_TypeList->count() - 1 : chosen;
        for (int i = first; i <= last; ++i) {
            const QString item = Cb_TypeList->itemText(i);
            // "2-闸机采集" gives the code "2" and the name "闸机采集".
            const QString code = TStrOper::GetStrBefore(item, u'-');
            const QString name = TStrOper::GetStrAfter(item, u'-');
            QVariantMap binds;
            const QString sql = GetStatSqlStr(code, &binds);
            // The database that did not answer one type's sums will not answer the next.
            if (!sql.isEmpty() && !AddStatInfo(sql, binds, code, name) && m_queryFailed)
                break;
        }
        // The total line is appended even after a stop, so the grid always ends with it.
        LoadCountInfo();
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"统计人员信息失败,Frm_PersonStat->StatPersonInfo中错误:"_s + QString::fromLocal8Bit(e.what()));
    }
}

QString TFrm_PersonStat::GetStatSqlStr(const QString &typeCode, QVariantMap *binds)
{
    try {
        // Card reads and manual entries count this station only; the gates the whole site.
        TPersonStatFilter filter;
        filter.typeCode = typeCode;
        // Only gate collections leave the client out, so their sums cover every gate of the site.
        if (typeCode != GateType)
            filter.clientId = dm() ? dm()->TerminalNum() : QString();
        // The dates are the edits' texts as typed, so after Btn_ClearClick they are empty.
        filter.fromDay = MEd_StartDate->text();
        filter.toDay = MEd_EndDate->text();
        TSqlStatement s = TStatQueryOper::PersonStatStatement(filter);
        *binds = std::move(s.binds);
        return s.sql;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"获取统计SQL语句失败,GetStatSqlStr中错误: "_s + QString::fromLocal8Bit(e.what()));
    }
    return QString();
}

bool TFrm_PersonStat::AddStatInfo(const QString &sql, const QVariantMap &binds, const QString &typeCode,
                                  const QString &typeName)
{
    QString error;
    TDM_Main *main = dm();
    QList<QSqlRecord> rows;
    // A failed query goes to the else branch; an answered query with no rows gives the zero line
    // below.
    if (TStatQueryOper::Func_GetPersonStat(main, {sql, binds}, &rows, &error)) {
        const bool gate = typeCode == GateType;
        for (const QSqlRecord &row : std::as_const(rows)) {
            qint64 lNum = 0, fNum = 0, num = 0;
            const QString texts[3] = {row.value(u"F_CollectLNum"_s).toString().trimmed(),
                                      row.value(u"F_CollectFNum"_s).toString().trimmed(),
                                      row.value(u"F_CollectNum"_s).toString().trimmed()};
            // The first row whose three counts are not all whole numbers stops the loop; its
            // counts are not summed, while lines and sums of earlier rows stay.
            if (!wholeNumber(texts[0], &lNum) || !wholeNumber(texts[1], &fNum) || !wholeNumber(texts[2], &num)) {
                error = u"统计数量不是整数:"_s + texts[0] + u","_s + texts[1] + u","_s + texts[2];
                break;
            }
            const QString client = row.value(u"F_ClientId"_s).toString();
            // A gate line asks the time of its own gate; the other types ask this terminal's time.
            const QString last = gate ? GetLastCollectTime(GateType, client)
                                      : GetLastCollectTime(typeCode, main->TerminalNum());
            // Client "3" of the gate type is shown as "3号闸机采集".
            addLine({gate ? client + u"号"_s + typeName : typeName, texts[0], texts[1], texts[2],
                     TDateOper::FormatDateStamp(last, true)});
            m_totalL += lNum;
            m_totalF += fNum;
            m_total += num;
        }
        if (error.isEmpty()) {
            // A type with no counter rows in the range still gets a line with zero counts.
            if (rows.isEmpty())
                addLine({typeName, u"0"_s, u"0"_s, u"0"_s, QString()});
            return true;
        }
    } else {
        // A type whose sums could not be read has no count, not a 0.
        m_queryFailed = true;
        // m_queryFailed makes StatPersonInfo stop after this type and LoadCountInfo print the
        // failure text in place of the total.
        addLine({typeName, QueryFailedText, QString(), QString(), QString()});
    }
    // Reached for a failed query and for a non-integer count; only the failed query sets
    // m_queryFailed, so after a bad count the next types are still asked.
    TFileOper::WriteLog(u"向列表中添加统计信息时失败,AddStatInfo中错误:"_s + error);
    return false;
}

void TFrm_PersonStat::LoadCountInfo()
{
    // After any failed query the sums are incomplete, so the total shows the failure text instead
    // of numbers.
    if (m_queryFailed)
        addLine({u"合    计"_s, QueryFailedText, QString(), QString(), QString()});
    else
        addLine({u"合    计"_s, QString::number(m_totalL), QString::number(m_totalF), QString::number(m_total), QString()});
}

QString TFrm_PersonStat::GetLastCollectTime(const QString &typeCode, const QString &clientId)
{
    return TStatQueryOper::Func_GetLastCollectTime(dm(), typeCode, clientId);
}

void TFrm_PersonStat::Btn_ClearClick()
{
    // Clears the conditions only; the grid keeps the last results until the next run.
    Cb_TypeList->setCurrentIndex(0);
    MEd_StartDate->setText(QString());
    MEd_EndDate->setText(QString());
}
