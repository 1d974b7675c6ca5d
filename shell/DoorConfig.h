// TDoorConfigOper: the gate time slots in T_GATEWAY_CONFIG, on the gate slots' own
// connection (TDM_Main::UploadDatabase, "ADOConnection_Upload").
//
// GUI thread only. Create one for a piece of work and drop it afterwards: creating it opens
// the connection when it is not open yet; dropping it leaves the connection open. The table
// is shared with the other stations and the gate system; nothing is locked. Failures are
// logged and returned as 0 / false; no box is shown here.
#pragma once

#include "GateWayInfo.h"

#include <QSqlDatabase>
#include <QString>

class QSqlQuery;
class TDM_Main;

class TDoorConfigOper
{
public:
    explicit TDoorConfigOper(TDM_Main *main = nullptr);
    ~TDoorConfigOper();
    TDoorConfigOper(const TDoorConfigOper &) = delete;
    TDoorConfigOper &operator=(const TDoorConfigOper &) = delete;

    // The connection the slots live on (invalid when it could not be opened).
    QSqlDatabase database() const { return m_db; }

    // Runs the statement on the caller's query (made on database()) and returns its row
    // count; the query stays on the result, before its first row. 0 on failure (logged).
    // The statement is the caller's own text: it holds no outside value.
    int Func_GetConfigList(const QString &sql, QSqlQuery &query);
    // Inserts the slot (every value bound). True when it ran.
    bool Func_AddConfigInfo(const TGateWayInfo &info);
    // Deletes the slot of that F_ID. True when it ran, also when no row had that id.
    bool Func_DeleteConfigInfo(const QString &id);

private:
    QSqlDatabase m_db;
};
