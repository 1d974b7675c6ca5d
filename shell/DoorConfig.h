// TDoorConfigOper: the gate time slots in T_GATEWAY_CONFIG, on the gate slots' own
// connection (TDM_Main::UploadDatabase, "ADOConnection_Upload").
//
// GUI thread only. Create one for a piece of work and drop it afterwards: creating it opens
// the connection when it is not open yet; dropping it leaves the connection open. The table
// is shared with the other stations and the gate system; nothing is locked. Failures are
// logged and returned as false; no box is shown here.
#pragma once

#include "GateWayInfo.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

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

    // The slots of one kind (configType "0" door-open, "1" face-compare), ordered by gate,
    // each with its Id. False (logged) when they could not be read.
    bool Func_GetConfigList(const QString &configType, QList<TGateWayInfo> *slotList);
    // Inserts the slot (every value bound). True when it ran.
    bool Func_AddConfigInfo(const TGateWayInfo &info);
    // Deletes the slot of that F_ID. True when it ran, also when no row had that id.
    bool Func_DeleteConfigInfo(const QString &id);

private:
    QSqlDatabase m_db;
};
