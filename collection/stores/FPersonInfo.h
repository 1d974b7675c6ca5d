// TFPersonInfo: one foreign person in memory (manual entry form, detail form). The first 23
// fields are the columns of T_FPerson (same names with "F_" in front); the store writes them
// exactly as the caller filled them. Plain value type.
#pragma once

#include <QString>

struct TFPersonInfo
{
    QString PersonId;       // TerminalNum + "yyyyMMddHHmmss" + "F" + counter
    QString SurName;
    QString EngName;
    QString Sex;            // "1" man, "2" woman, "9" not stated
    QString Birthday;       // "yyyymmdd"
    QString Nationality;    // T_CODE code type "003"
    QString CardType;       // T_CODE code type "005"
    QString CardNum;
    QString VisaType;
    QString VisaNum;
    QString VisaOrg;
    QString EnterPort;
    QString EnterDate;
    QString StayDate;
    QString RegPerson;
    QString RegTime;        // "yyyyMMddHHmm"
    QString RegLinkType;
    QString IsUpload;       // "0" when stored
    QString UploadTime;     // empty when stored
    QString CompanyNum;     // TStationIdentity::CustomerId
    QString TerminalNum;
    QString Version;
    QString OrderId;        // written as the record holds it
    // travel fields, not used
    QString TrainNum;
    QString StartStation;
    QString EndStation;
    QString StartTime;
    QString EndTime;
    // spare fields, not used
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
