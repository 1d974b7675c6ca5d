// PersonStat: the collection counters in T_PersonStat, one row per terminal, collect type
// and day, shared by the station (card reads and its own manual entries) and the manual
// entry terminal, so the statistics and the live query terminal read them together.
//
// Runs on the connection it is given (the caller's thread's own). A failed statement is
// logged with the data module's statement line, followed by "更新人员统计信息表失败,..."; the
// person is then simply not counted.
#pragma once

#include <QSqlDatabase>
#include <QString>

namespace PersonStat {

// The log lines of the data modules' statement helpers (%1 the statement, %2 the error).
inline const QString ExecuteLog = QStringLiteral("执行非查询语句时失败,DM_Main->ExecuteInfo中错误:%2 SQL语句:%1");
inline const QString ScalarLog = QStringLiteral("根据SQL语句返回一个值时失败,SQL语句:%1;DM_Main->GetScalarValue中错误原因:%2");

// Counts one person of today for the terminal: kind "L" domestic, anything else foreign;
// collectType "0" card read ("二代证读卡采集"), anything else manual entry ("手工采集").
// The day's row is updated when it exists, else inserted. False when not counted.
// The update that counts one person of a kind ("L" domestic, else foreign) in the day's row
// of a terminal and collect type (its first row when two programs once inserted it
// together). Values bound as :client, :type, :day; a caller may append a condition.
QString dayRowUpdate(const QString &kind);

// The F_COLLECTNAME of a collect type's row.
QString collectName(const QString &collectType);

bool count(QSqlDatabase db, const QString &terminalNum, const QString &kind, const QString &collectType);

// The collected counts of every terminal: today's and in all (the sums as texts, "" when
// there is no row). The days before today no longer change, so their sum is read once a day
// and kept (per database); each call reads only the rows from today on, a few per terminal.
// False with *error when a statement failed.
// A row of an earlier day written or changed after the day's first call (a terminal whose
// clock is behind, a count of 23:59 that reaches the server after midnight) shows from the
// next day on.
bool collected(QSqlDatabase db, QString *today, QString *total, QString *error = nullptr);
// The next collected() reads the days before today again (for tests that write such rows).
void forgetPastDays();

} // namespace PersonStat
