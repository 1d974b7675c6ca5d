// TOnlineCompare: the online key-person check of one stored domestic person.
//
// Used in place of the surveillance list when item S0049 is not "0": TPersonCompare's
// CallOnlineCompare creates one object, calls Func_OnlineCompare once and frees it. The
// object asks the key-person service (TQueryZdryInterface) and writes one surveillance
// alarm for every type entry of the answer through TAlarmWriter: a T_AlarmInfo row of type
// "02", a T_AlarmBKRY row made from the answer and the photo rows of the person (nothing
// when no alarm id can be drawn).
//
// Runs on the thread that stores the person (the GUI thread at the station), on that
// thread's connection of TDM_Main (the main connection in the GUI thread), one statement
// after the other, without a transaction: rows written before a failure stay. Errors are
// logged; nothing is shown to the operator.
#pragma once

#include "QueryZdryInterface.h"

#include <QSqlDatabase>
#include <QString>

#include <memory>

struct TLPersonInfo;

// Where the alarms of a program without the station's data modules go (OrvoManual): its
// connection, its terminal number and its program folder (Config/ZdryType.ini). The
// manual build also reads the service's "code" as a whole number.
struct TOnlineCompareTarget {
    QSqlDatabase Db;
    QString TerminalNum;
    QString ExePath;
    bool ManualBuild = false;
};

class TOnlineCompare
{
public:
    // account: the station's (TZdryQueryAccount::fromStation()) unless given; the alarms go
    // to the station's TDM_Main unless a target is given.
    TOnlineCompare();
    explicit TOnlineCompare(const TZdryQueryAccount &account);
    TOnlineCompare(const TZdryQueryAccount &account, const TOnlineCompareTarget &target);
    ~TOnlineCompare();

    TOnlineCompare(const TOnlineCompare &) = delete;
    TOnlineCompare &operator=(const TOnlineCompare &) = delete;

    // True when at least one type entry of the answer reached the alarm insert (whatever
    // the insert gave). Either photo path may be empty; person must outlive the call.
    bool Func_OnlineCompare(const TLPersonInfo &person, const QString &cardPhotoFile,
                            const QString &scenePhotoFile);

    // One online alarm from the answer (Field4 type code, Field5 type name of the current
    // entry). True when every row was written.
    bool InsertBKAlarmInfo(const TLPersonInfo &answer);

    // The answer of the last query (owned).
    const TLPersonInfo &Answer() const { return *m_answer; }

private:
    QSqlDatabase database() const;
    QString terminalNum() const;
    QString zdryTypeName(const QString &typeCode) const;

    TZdryQueryAccount m_account;
    bool m_hasTarget = false;
    TOnlineCompareTarget m_target;
    std::unique_ptr<TLPersonInfo> m_answer;
    const TLPersonInfo *m_person = nullptr;
    QString m_cardPhotoFile;
    QString m_scenePhotoFile;
};
