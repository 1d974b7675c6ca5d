// TStatQueryOper: the statements of the operator log window (T_USER_LOG) and of the
// collection statistics window (T_PersonStat). The windows hand over their filters as
// plain values; every value is bound, the text holds only this program's constants.
//
// GUI thread: the statistics read on the given data module's connection of the calling
// thread.
#pragma once

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariantMap>

#include <optional>

class TDM_Main;

// One statement and its bound values.
struct TSqlStatement
{
    QString sql;
    QVariantMap binds;
};

// The log window's filter as typed: a time bound counts when it is a whole date and time
// (yyyy-MM-dd HH:mm); without logType every type is listed.
struct TUserLogFilter
{
    QString fromTime;
    QString toTime;
    std::optional<QString> logType;
};

// One line type of the statistics: its collection type code, the station whose counters
// count (not for the gates, which count the whole site) and the days as typed (a bound
// counts when it is a whole date).
struct TPersonStatFilter
{
    QString typeCode;
    QString clientId;
    QString fromDay;
    QString toDay;
};

class TStatQueryOper
{
public:
    // The collection type of the gates: summed per gate, over the whole site.
    static const QString GateType;

    // The log list, newest first.
    static TSqlStatement UserLogStatement(const TUserLogFilter &filter);
    // The sums of one collection type (per gate for GateType).
    static TSqlStatement PersonStatStatement(const TPersonStatFilter &filter);

    // Runs a statistics statement; every row into *rows. False with the driver's message
    // (not logged: the window logs its own line) when it did not run or main is null.
    static bool Func_GetPersonStat(TDM_Main *main, const TSqlStatement &statement, QList<QSqlRecord> *rows,
                                   QString *error);
    // F_UpdateTime of the latest counter row of the type and client (all days), "" when
    // none or on failure (logged).
    static QString Func_GetLastCollectTime(TDM_Main *main, const QString &typeCode, const QString &clientId);
};
