// TGateWayInfo: one time slot of a gate as T_GATEWAY_CONFIG holds it (all texts).
//
// A plain record: the caller fills every field but Id before TDoorConfigOper stores it.
//   ClientId     gate number (the text before the first "-" of a line of Config/ZJList.txt)
//   PartTime     "hhmm-hhmm", start and end on the 24-hour clock
//   OpenTime     door-open slots: milliseconds as decimal text; face-compare slots: "0"
//   TerminalNum  the station that wrote the row
//   ConfigType   "0" door-open slot, "1" face-compare slot
#pragma once

#include <QString>

struct TGateWayInfo {
    QString Id;
    QString ClientId;
    QString PartTime;
    QString Reserved;   // carried for the gate system's record layout; never set or read here
    QString OpenTime;
    QString TerminalNum;
    QString ConfigType;
};
