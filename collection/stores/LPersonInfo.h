// TLPersonInfo: one domestic person in memory, as the collection form, the manual entry form,
// the comparison and the detail form pass it around. The first 20 fields are the columns of
// T_LPerson (same names with "F_" in front); the rest travel with the person but are never
// stored. Plain value type, copy it freely.
#pragma once

#include <QString>

struct TLPersonInfo
{
    QString PersonId;       // TerminalNum + "yyyyMMddHHmmss" + letter + counter
    QString Name;
    QString Name_PY;        // initial letters, stored upper-cased
    QString Sex;            // "1" man, "2" woman, "9" not stated
    QString BirthDay;       // "yyyymmdd"
    QString Nation;         // T_CODE code type "002"
    QString CardType;       // "11" for a card read at the station
    QString CardNum;
    QString Region;         // six-digit code of T_REGION
    QString Address;
    QString RegPerson;      // operator who collected the person
    QString RegTime;        // "yyyyMMddHHmm"
    QString RegLinkType;    // operator's telephone
    QString IsUpload;       // "0" when stored
    QString UploadTime;     // empty when stored
    QString CompanyNum;     // TStationIdentity::CustomerId
    QString TerminalNum;
    QString Version;        // "a.b.c.d" of the collecting program
    QString CollectType;    // "0" card read, "1" manual entry
    QString OrderId;        // not stored: the insert writes the storing time instead
    // travel fields, never stored
    QString TrainNum;
    QString StartStation;
    QString EndStation;
    QString StartTime;
    QString EndTime;
    // spare fields, never stored (the online key-person and resident queries keep parts of
    // their answers here)
    QString Field1;
    QString Field2;
    QString Field3;
    QString Field4;
    QString Field5;
    QString Field6;
    QString Field7;
    QString Field8;
    QString Field9;
    QString Field10;
};
