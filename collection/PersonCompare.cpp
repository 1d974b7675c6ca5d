/*
 * Compares one person against three local lists and writes an alarm for each hit.
 * Func_CompareAlarmAPI enables the lists by the characters of CompareFlags: the control list
 * (T_LKRY_JBXX), the surveillance list (T_BKRY_JBXX) or the online query, and the fugitive list
 * (T_ZTRY_JBXX). A non-empty NationScheme adds CompareNationRegion. Each hit goes through
 * writeListAlarm: a new alarm id from the database sequence, a T_AlarmInfo row for the person, a
 * copy of the list entry made by the database itself, and the card and scene photos. Person,
 * CardPhotoFile and ScenePhotoFile are shared by all these steps and point at the caller's data
 * only during Func_CompareAlarmAPI. Settings are re-read from the station on every call unless
 * SetSettings fixed them.
 */
#include "PersonCompare.h"

#include "ConfigDataModule.h"
#include "LPersonInfo.h"
#include "MainDataModule.h"
#include "OnlineCompare.h"
#include "SqlDialect.h"
#include "ZARNPublic.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// The list columns each copy takes over, in the copy table's order after F_AlarmId.
const QStringList &lkColumns()
{
    // The same list names both the insert columns and the selected columns, so each name must
    // exist in the copy table and in the list table alike.
    static const QStringList c = {
        u"F_ID"_s, u"F_Name"_s, u"F_CardNum"_s, u"F_Nation"_s, u"F_Sex"_s, u"F_Region"_s,
        u"F_RegionAddress"_s, u"F_NowRegion"_s, u"F_NowAddress"_s, u"F_RYLB"_s, u"F_AQJJ"_s,
        u"F_Note"_s, u"F_AddTime"_s, u"F_AddPerson"_s, u"F_OperTime"_s, u"F_OperPerson"_s};
    return c;
}

const QStringList &bkColumns()
{
    static const QStringList c = {
        u"F_ID"_s, u"F_NAME"_s, u"F_AGNAME"_s, u"F_SEX"_s, u"F_BIRTHDAYMIN"_s,
        u"F_BIRTHDAYMAX"_s, u"F_CARDID"_s, u"F_NATIONALITY"_s, u"F_HOMEREGION"_s,
        u"F_HOMEADDRESS"_s, u"F_NOWREGION"_s, u"F_NOWADDRESS"_s, u"F_CARDKIND1"_s,
        u"F_CARDID1"_s, u"F_CARDKIND2"_s, u"F_CARDID2"_s, u"F_STATURE"_s, u"F_CASEKIND"_s,
        u"F_PRIZE"_s, u"F_DIRECTORGREGION"_s, u"F_ORGID"_s, u"F_DIRECTOR"_s, u"F_LINKWAY"_s,
        u"F_NOTE"_s, u"F_ISRELIEVE"_s, u"F_SCHEMENUM"_s, u"F_AFFECTREGION"_s,
        u"F_DEADLINE"_s, u"F_CARDID18"_s, u"F_ALARMMETHOD"_s, u"F_INPUTPERSON"_s,
        u"F_INPUTTIME"_s, u"F_OPEPERSON"_s, u"F_OPETIME"_s, u"F_INPUTORGID"_s,
        u"F_DIRECTORTEL"_s, u"F_GSORGID"_s, u"F_ZDRYLX"_s};
    return c;
}

const QStringList &ztColumns()
{
    static const QStringList c = {
        u"RYID"_s, u"RYBH"_s, u"JRYBH"_s, u"XM"_s, u"XB_DM"_s, u"CSRQ_SX"_s, u"CSRQ_XX"_s,
        u"SFZH"_s, u"MZ_DM"_s, u"SG"_s, u"KY_DM"_s, u"ZY_DM"_s, u"HJD_QH"_s, u"HJD_XZ"_s,
        u"XZD_QH"_s, u"XZD_XZ"_s, u"JG_QH"_s, u"JG_XZ"_s, u"ZWBH"_s, u"DNA"_s, u"RYFJXX"_s,
        u"AJBH"_s, u"AJLB_DM"_s, u"ZTLX_DM"_s, u"JJ"_s, u"JYAQ"_s, u"TPRQ"_s, u"TPFX_QH"_s,
        u"LASJ"_s, u"LA_DWQH"_s, u"LA_DWDM"_s, u"LA_DWXC"_s, u"LA_DWXT_DM"_s, u"ZB_DWQH"_s,
        u"ZB_DWDM"_s, u"ZB_DWXC"_s, u"ZB_LXR"_s, u"ZB_LXFS"_s, u"DJ_TBR"_s, u"DJ_RQ"_s,
        u"DJ_SPR"_s, u"DBJB_DM"_s, u"TJLBH"_s, u"BLYY"_s, u"BLBS"_s, u"SP"_s, u"SPYY"_s,
        u"LR_DWDM"_s, u"LRR"_s, u"LRSJ"_s, u"XG_DWDM"_s, u"XGR"_s, u"XGSJ"_s, u"SC_DWDM"_s,
        u"SCR"_s, u"SCSJ"_s, u"SC_DWXC"_s, u"SC_DWXT_DM"_s, u"SC_SPR"_s, u"ZKBZ"_s,
        u"RBKSJ_DJ"_s, u"RBKSJ_CX"_s, u"RBKSJ_SC"_s, u"SY_DWDM"_s, u"SBSJ"_s, u"SFZH18"_s};
    return c;
}

QString errorText(const QSqlQuery &q)
{
    // Some drivers leave the error text empty, and a log line still needs a reason.
    const QString t = q.lastError().text();
    return t.isEmpty() ? u"unknown database error"_s : t;
}

const QString kNoAlarmId = u"报警编号为空,未写入报警"_s;

} // namespace

// ---- settings ---------------------------------------------------------------------------

TCompareSettings TCompareSettings::fromStation()
{
    // Fields not set here keep whatever a default TCompareSettings holds, ManualBuild among them,
    // and all settings stay default when the data modules are absent.
    TCompareSettings s;
    if (TDM_Config *c = TDM_Config::instance()) {
        s.CompareFlags = c->CompareFlags;
        s.BKTypeFilter = c->BKTypeFilter;
        s.NationScheme = c->NationScheme;
        s.OnlineCompareMode = c->OnlineCompareMode;
    }
    if (TDM_Main *m = TDM_Main::instance())
        s.TerminalNum = m->TerminalNum();
    return s;
}

// ---- life -------------------------------------------------------------------------------

TPersonCompare::TPersonCompare(const QSqlDatabase &db)
    : m_db(db)
{
    // Open the main connection when it is closed, as the store expects a usable comparer.
    if (!m_db.isValid()) {
        // Only a comparer without its own valid connection depends on the main one.
        TDM_Main *m = TDM_Main::instance();
        if (m && !m->database().isOpen())
            m->GetConnectionDB();
    }
}

TPersonCompare::TPersonCompare(const QSqlDatabase &db, const TCompareSettings &settings)
    : TPersonCompare(db)
{
    SetSettings(settings);
}

TPersonCompare::~TPersonCompare() = default;

void TPersonCompare::SetSettings(const TCompareSettings &settings)
{
    // Once set, Func_CompareAlarmAPI no longer replaces the settings with the station's.
    Settings = settings;
    m_fixedSettings = true;
}

void TPersonCompare::SetOnlineCompare(OnlineCompareFunc func)
{
    m_online = std::move(func);
}

QSqlDatabase TPersonCompare::db() const
{
    // An explicitly given valid connection always wins over the main data module's.
    if (m_db.isValid())
        return m_db;
    TDM_Main *m = TDM_Main::instance();
    return m ? m->database() : QSqlDatabase();
}

// ---- the comparison ---------------------------------------------------------------------

void TPersonCompare::Func_CompareAlarmAPI(const TLPersonInfo &person, const QString &cardPhotoFile,
                                          const QString &scenePhotoFile)
{
    // Re-read on each call, so a configuration change takes effect with the next person.
    if (!m_fixedSettings)
        Settings = TCompareSettings::fromStation();
    Person = &person;
    CardPhotoFile = cardPhotoFile;
    // For a manually built station the scene photo is dropped here, and insertPhotos also skips
    // it.
    ScenePhotoFile = Settings.ManualBuild ? QString() : scenePhotoFile;

    const QString flags = Settings.CompareFlags;
    // A flag counts only as an exact 'Y' at its position: "YNY" runs the control and fugitive
    // lists, and "Y" alone runs only the control list, because the missing positions count as off.
    auto on = [&flags](int i) { return flags.size() > i && flags.at(i) == u'Y'; };

    // Each step is guarded on its own, so that a failure escaping one list can never cost
    // the alarms of the lists after it.
    auto guarded = [](const auto &step) {
        try {
            step();
        } catch (const std::exception &e) {
            TFileOper::WriteLog(u"比对人员信息时失败,函数Func_CompareAlarmAPI错误原因:"_s
                                + QString::fromLocal8Bit(e.what()));
        } catch (...) {
            TFileOper::WriteLog(u"比对人员信息时失败,函数Func_CompareAlarmAPI错误原因:unknown error"_s);
        }
    };

    // The order is control, surveillance, fugitive, then nation scheme, and each list writes its
    // own alarms before the next is looked up.
    if (on(0)) {
        guarded([this] {
            QString id;
            if (CompareLKPerson(id))
                InsertLKAlarmInfo(id);
        });
    }
    if (on(1)) {
        guarded([this] {
            // Only the exact mode "0" uses the local surveillance table; any other value, empty
            // included, goes to the online query.
            if (Settings.OnlineCompareMode == u"0"_s) {
                QStringList ids, codes;
                if (CompareBKPerson(ids, codes))
                    InsertBKAlarmInfo(ids, codes);
            } else {
                CallOnlineCompare();
            }
        });
    }
    if (on(2)) {
        guarded([this] {
            QString id;
            if (CompanyTFPerson(id))
                InsertTFAlarmInfo(id);
        });
    }
    if (!Settings.NationScheme.isEmpty())
        guarded([this] { CompareNationRegion(); });

    // The person belongs to the caller; do not keep a pointer that may dangle.
    Person = nullptr;
}

// ---- look-ups ---------------------------------------------------------------------------

bool TPersonCompare::CompareLKPerson(QString &listId)
{
    // The out-parameter is cleared first, so a miss or a failure never leaves an earlier id
    // behind.
    listId.clear();
    const QString card = Person ? Person->CardNum : QString();
    QSqlQuery q(db());
    // Compared on the plain card number, and only the first matching row raises an alarm.
    q.prepare(u"SELECT F_ID FROM T_LKRY_JBXX WHERE F_CardNum=:card"_s);
    q.bindValue(u":card"_s, card);
    if (!q.exec()) {
        TFileOper::WriteLog(u"比对身份证号为:"_s + card
                            + u"本地临控人员信息时失败,函数CompareLKPerson错误原因:"_s + errorText(q));
        return false;
    }
    if (!q.next())
        return false;
    listId = q.value(0).toString();
    return true;
}

bool TPersonCompare::CompareBKPerson(QStringList &ids, QStringList &codes)
{
    ids.clear();
    codes.clear();
    const QString card = Person ? Person->CardNum : QString();
    // The function name in the log depends on ManualBuild, so log searches must allow for both
    // names.
    const QString logHead = u"比对身份证号为:"_s + card
        + (Settings.ManualBuild ? u"布控人员信息时失败,函数CompanyBKPerson错误原因:"_s
                                : u"布控人员信息时失败,函数CompareBKPerson错误原因:"_s);

    // The type filter: "@" admits every type. Otherwise the items are taken as they stand
    // (not trimmed); an empty item stands for no type at all (the lists' owners never store
    // an empty code as a type), so an empty filter admits no row.
    const QString filter = Settings.BKTypeFilter;
    QStringList types;
    const bool allTypes = filter == u"@"_s;
    if (!allTypes) {
        // For example, "0201,,0305" gives the types 0201 and 0305; the empty item in the middle is
        // dropped.
        const QStringList items = filter.split(u',');
        for (const QString &t : items) {
            if (!t.isEmpty())
                types << t;
        }
        if (types.isEmpty())
            return false;
    }

    // Only entries not relieved and with a deadline not before today match. The deadline is
    // compared as text against yyyyMMdd, so it must be stored in that form.
    QString sql = u"SELECT F_ID,F_ZDRYLXDM FROM T_BKRY_JBXX WHERE F_ISRELIEVE='0' "
                  "AND F_DEADLINE>=:today AND (F_CARDID=:b1 OR F_CARDID18=:b2)"_s;
    if (!allTypes) {
        QStringList holders;
        for (int i = 0; i < types.size(); ++i)
            holders << u":t%1"_s.arg(i);
        // Every type gets its own placeholder: two types give "IN (:t0,:t1)", bound in the same
        // order below.
        sql += u" AND F_ZDRYLXDM IN ("_s + holders.join(u',') + u")"_s;
    }

    // The list stores card numbers in Base64, so the card is encoded before it is compared with
    // both the short and the 18-digit column.
    const QString b = TStrOper::EncodeBase64(card);
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        TFileOper::WriteLog(logHead + errorText(q));
        return false;
    }
    q.bindValue(u":today"_s, QDate::currentDate().toString(u"yyyyMMdd"_s));
    q.bindValue(u":b1"_s, b);
    q.bindValue(u":b2"_s, b);
    for (int i = 0; i < types.size(); ++i)
        q.bindValue(u":t%1"_s.arg(i), types.at(i));
    if (!q.exec()) {
        TFileOper::WriteLog(logHead + errorText(q));
        return false;
    }
    // ids and codes are filled in step, so index i of each belongs to the same list row.
    while (q.next()) {
        ids << q.value(0).toString();
        codes << q.value(1).toString();
    }
    // An error during iteration is logged but does not drop the rows already read.
    if (q.lastError().isValid())
        TFileOper::WriteLog(logHead + errorText(q));
    // Rows read before a failure are still alarmed.
    return !ids.isEmpty();
}

bool TPersonCompare::CompanyTFPerson(QString &fugitiveId)
{
    // Uses the same Base64 matching as the surveillance list, and only the first RYID found is
    // alarmed.
    fugitiveId.clear();
    const QString card = Person ? Person->CardNum : QString();
    const QString b = TStrOper::EncodeBase64(card);
    QSqlQuery q(db());
    q.prepare(u"SELECT RYID FROM T_ZTRY_JBXX WHERE SFZH=:b1 OR SFZH18=:b2"_s);
    q.bindValue(u":b1"_s, b);
    q.bindValue(u":b2"_s, b);
    if (!q.exec()) {
        TFileOper::WriteLog(u"比对身份证号为:"_s + card
                            + u"在逃人员信息时失败,函数CompanyTFPerson错误原因:"_s + errorText(q));
        return false;
    }
    if (!q.next())
        return false;
    fugitiveId = q.value(0).toString();
    return true;
}

// ---- writing list alarms ----------------------------------------------------------------

bool TPersonCompare::InsertLKAlarmInfo(const QString &listId)
{
    QString error;
    // A control-list hit is alarm type "03" with person type "30", and the copy goes to
    // T_AlarmLKRY keyed by F_ID.
    const bool ok = writeListAlarm(u"03"_s, u"30"_s, u"T_AlarmLKRY"_s, u"T_LKRY_JBXX"_s,
                                   u"F_ID"_s, lkColumns(), listId, &error);
    if (!ok) {
        TFileOper::WriteLog(u"将人员信息插到预警表中时失败,人员编号:"_s
                            + (Person ? Person->PersonId : QString()) + u";本地临控编号:"_s
                            + listId + u",函数InsertLKAlarmInfo中错误:"_s + error);
    }
    return ok;
}

bool TPersonCompare::InsertBKAlarmInfo(const QStringList &ids, const QStringList &codes)
{
    // Every id gets its alarm: one entry that cannot be written whole does not cost the
    // entries after it their alarms.
    bool any = false;
    for (int i = 0; i < ids.size(); ++i) {
        const QString id = TStrOper::TrimStr(ids.at(i));
        // Surrounding blanks are trimmed, and the person type is "0" plus the code, so " 05 "
        // gives "005". A missing code gives just "0".
        const QString code = TStrOper::TrimStr(codes.value(i));
        QString error;
        if (writeListAlarm(u"02"_s, u"0"_s + code, u"T_AlarmBKRY"_s, u"T_BKRY_JBXX"_s,
                           u"F_ID"_s, bkColumns(), id, &error)) {
            any = true;
        } else {
            // The log lists all ids of the person and, in brackets, the one that failed.
            TFileOper::WriteLog(u"将报警信息插到预警表中时失败,人员编号:"_s
                                + (Person ? Person->PersonId : QString()) + u";布控人员编号:"_s
                                + ids.join(u',') + u",函数InsertBKAlarmInfo中错误:"_s
                                + u"("_s + id + u")"_s + error);
        }
    }
    return any;
}

bool TPersonCompare::InsertTFAlarmInfo(const QString &fugitiveId)
{
    QString error;
    // A fugitive hit is alarm type "01" with person type "20", and the copy goes to T_AlarmZTRY
    // keyed by RYID.
    const bool ok = writeListAlarm(u"01"_s, u"20"_s, u"T_AlarmZTRY"_s, u"T_ZTRY_JBXX"_s,
                                   u"RYID"_s, ztColumns(), fugitiveId, &error);
    if (!ok) {
        const QString head = Settings.ManualBuild ? u"将报警信息插到预警表中时失败,人员编号:"_s
                                                  : u"将人信息插到预警表中时失败,人员编号:"_s;
        TFileOper::WriteLog(head + (Person ? Person->PersonId : QString()) + u";逃犯编号:"_s
                            + fugitiveId + u",函数InsertTFAlarmInfo中错误:"_s + error);
    }
    return ok;
}

bool TPersonCompare::writeListAlarm(const QString &alarmType, const QString &personType,
                                    const QString &copyTable, const QString &listTable,
                                    const QString &keyColumn, const QStringList &columns,
                                    const QString &key, QString *error)
{
    QString alarmId;
    // GetNewAlarmId has already logged why no id could be made.
    GetNewAlarmId(alarmId);
    if (alarmId.isEmpty()) {
        // A row without an id would collide with the next one and could never be shown
        // apart; the failure is logged by the caller with the person and the list key.
        *error = kNoAlarmId;
        return false;
    }
    // When the main row fails, nothing else is written, so no copy or photo row is ever left
    // without its alarm row.
    if (!insertAlarmRow(u"T_AlarmInfo"_s, u"F_PERSONTYPE"_s, personType, alarmId, alarmType, error))
        return false;

    // The alarm row stands: a failing copy or photo is reported, but the remaining rows of
    // the alarm are still written.
    QStringList errors;
    QString e;
    // The copy is made before the photos, and a failed copy does not stop the photos from being
    // written.
    if (!insertCopy(copyTable, listTable, keyColumn, columns, alarmId, key, &e))
        errors << e;
    if (!insertPhotos(alarmId, &e))
        errors << e;
    if (!errors.isEmpty()) {
        *error = u"报警编号:"_s + alarmId + u";"_s + errors.join(u';');
        return false;
    }
    return true;
}

// One alarm row of the person under comparison; T_AlarmInfo and T_AlarmGWRY share every
// column but the last (F_PERSONTYPE / F_CompareType), which is given with its value.
bool TPersonCompare::insertAlarmRow(const QString &table, const QString &lastColumn,
                                    const QString &lastValue, const QString &alarmId,
                                    const QString &alarmType, QString *error)
{
    const TLPersonInfo empty;
    const TLPersonInfo &p = Person ? *Person : empty;
    QSqlQuery q(db());
    // The last column is added to both the column list and the placeholder list, so its name must
    // also work as a placeholder name.
    q.prepare(u"INSERT INTO "_s + table
              + u"(F_AlarmId,F_PersonId,F_Name,F_Name_Py,F_Sex,F_Nation,"
                "F_BirthDay,F_CardType,F_CardNum,F_Region,F_Address,F_RegTime,F_CompanyNum,"
                "F_TerminalNum,F_AlarmTime,F_AlarmType,F_IsShow,F_IsDeal,F_CollectType,"_s
              + lastColumn
              + u")VALUES(:F_AlarmId,:F_PersonId,:F_Name,:F_Name_Py,:F_Sex,:F_Nation,:F_BirthDay,"
                ":F_CardType,:F_CardNum,:F_Region,:F_Address,:F_RegTime,:F_CompanyNum,"
                ":F_TerminalNum,:F_AlarmTime,:F_AlarmType,:F_IsShow,:F_IsDeal,:F_CollectType,:"_s
              + lastColumn + u")"_s);
    q.bindValue(u":F_AlarmId"_s, alarmId);
    q.bindValue(u":F_PersonId"_s, p.PersonId);
    q.bindValue(u":F_Name"_s, p.Name);
    q.bindValue(u":F_Name_Py"_s, p.Name_PY);
    q.bindValue(u":F_Sex"_s, p.Sex);
    q.bindValue(u":F_Nation"_s, p.Nation);
    q.bindValue(u":F_BirthDay"_s, p.BirthDay);
    q.bindValue(u":F_CardType"_s, p.CardType);
    q.bindValue(u":F_CardNum"_s, p.CardNum);
    q.bindValue(u":F_Region"_s, p.Region);
    q.bindValue(u":F_Address"_s, p.Address);
    q.bindValue(u":F_RegTime"_s, p.RegTime);
    q.bindValue(u":F_CompanyNum"_s, p.CompanyNum);
    q.bindValue(u":F_TerminalNum"_s, p.TerminalNum);
    q.bindValue(u":F_AlarmTime"_s, QDateTime::currentDateTime().toString(u"yyyyMMddHHmmss"_s));
    q.bindValue(u":F_AlarmType"_s, alarmType);
    // A new alarm is stored as not yet shown and not yet dealt with.
    q.bindValue(u":F_IsShow"_s, u"0"_s);
    q.bindValue(u":F_IsDeal"_s, u"0"_s);
    q.bindValue(u":F_CollectType"_s, p.CollectType);
    q.bindValue(u":"_s + lastColumn, lastValue);
    if (!q.exec()) {
        *error = errorText(q);
        return false;
    }
    return true;
}

bool TPersonCompare::insertCopy(const QString &copyTable, const QString &listTable,
                                const QString &keyColumn, const QStringList &columns,
                                const QString &alarmId, const QString &key, QString *error)
{
    // The database copies the entry itself, so the copy keeps the list's own encoding byte
    // for byte. Table and column names are our constants; the id and the key are bound.
    const QString cols = columns.join(u',');
    QSqlQuery q(db());
    // The CAST gives the bound alarm id an explicit type inside the select list. A key matching
    // several list rows copies each of them under the same alarm id.
    q.prepare(u"INSERT INTO "_s + copyTable + u"(F_AlarmId,"_s + cols + u") SELECT "_s
              + u"CAST(:alarmId AS VARCHAR(64)),"_s + cols + u" FROM "_s + listTable
              + u" WHERE "_s + keyColumn + u"=:key"_s);
    q.bindValue(u":alarmId"_s, alarmId);
    q.bindValue(u":key"_s, key);
    if (!q.exec()) {
        *error = errorText(q);
        return false;
    }
    // Zero rows is a failure, even though the statement itself ran.
    if (q.numRowsAffected() == 0) {
        // The entry went away between the look-up and the copy (another system maintains
        // the list): the alarm row stands, say so.
        *error = copyTable + u": 名单记录已不存在:"_s + key;
        return false;
    }
    return true;
}

bool TPersonCompare::insertPhotos(const QString &alarmId, QString *error)
{
    QStringList errors;
    QString e;
    // The card photo is flag "0" and the scene photo flag "1". Both are attempted, and their
    // errors are collected together.
    if (!CardPhotoFile.isEmpty() && !InsertAlarmPhoto(db(), alarmId, u"0"_s, CardPhotoFile, &e))
        errors << e;
    if (!Settings.ManualBuild && !ScenePhotoFile.isEmpty()
        && !InsertAlarmPhoto(db(), alarmId, u"1"_s, ScenePhotoFile, &e))
        errors << e;
    if (!errors.isEmpty()) {
        *error = errors.join(u';');
        return false;
    }
    return true;
}

// ---- online query -----------------------------------------------------------------------

bool TPersonCompare::CallOnlineCompare()
{
    // Without a person there is nothing to send, so no online query is made.
    if (!Person)
        return false;
    try {
        // An injected function replaces the real query. Otherwise a TOnlineCompare with the
        // station's account and the main connection is used.
        if (m_online)
            return m_online(*Person, CardPhotoFile, ScenePhotoFile);
        TOnlineCompare online;
        return online.Func_OnlineCompare(*Person, CardPhotoFile, ScenePhotoFile);
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"调用在线比对接口失败,错误原因:"_s + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        TFileOper::WriteLog(u"调用在线比对接口失败,错误原因:unknown error"_s);
    }
    return false;
}

// ---- alarm ids and photos ---------------------------------------------------------------

void TPersonCompare::GetNewAlarmId(QString &alarmId)
{
    alarmId.clear();
    QString error;
    // The station's terminal number from the settings prefixes the id. An empty result means
    // failure, and writeListAlarm checks for it.
    alarmId = MakeAlarmId(db(), Settings.TerminalNum, &error);
    if (alarmId.isEmpty())
        TFileOper::WriteLog(u"重新生成报警编号失败,错误原因:"_s + error);
}

QString TPersonCompare::FormatAlarmId(const QString &terminalNum, qint64 sequenceValue)
{
    // The terminal, today's date and the sequence value padded to four digits are joined. For
    // example "T01", the date and 7 give "T01" + yyyyMMdd + "0007". A value of 12345 keeps all
    // five digits, so ids then grow longer.
    return terminalNum + QDate::currentDate().toString(u"yyyyMMdd"_s)
        + QString::number(sequenceValue).rightJustified(4, u'0');
}

QString TPersonCompare::MakeAlarmId(QSqlDatabase db, const QString &terminalNum, QString *error)
{
    QString e;
    const qint64 value = SqlDialect::nextAlarmSequence(db, &e);
    // A negative sequence value signals failure, and a failure with no text gets a generic reason.
    if (value < 0) {
        if (error)
            *error = e.isEmpty() ? u"no sequence value"_s : e;
        return QString();
    }
    return FormatAlarmId(terminalNum, value);
}

bool TPersonCompare::InsertAlarmPhoto(QSqlDatabase db, const QString &alarmId, const QString &flag,
                                      const QString &photoFile, QString *error)
{
    QFile file(photoFile);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = u"照片文件无法读取:"_s + photoFile + u" ("_s + file.errorString() + u")"_s;
        return false;
    }
    // The whole photo file is read into memory and bound as one value.
    const QByteArray bytes = file.readAll();
    file.close();

    QSqlQuery q(db);
    q.prepare(u"INSERT INTO T_AlarmPhoto(F_ID,F_AlarmId,F_PersonType,F_Photo,F_Flag,F_Time)"
              "VALUES(:F_ID,:F_AlarmId,:F_PersonType,:F_Photo,:F_Flag,:F_Time)"_s);
    // The photo id is the alarm id followed by the flag, so each alarm holds at most one photo per
    // flag.
    q.bindValue(u":F_ID"_s, QString(alarmId + flag));
    q.bindValue(u":F_AlarmId"_s, alarmId);
    q.bindValue(u":F_PersonType"_s, u"L"_s);
    q.bindValue(u":F_Photo"_s, bytes);
    q.bindValue(u":F_Flag"_s, flag);
    // The photo time is given to the minute, unlike the alarm time, which carries seconds.
    q.bindValue(u":F_Time"_s, QDateTime::currentDateTime().toString(u"yyyyMMddHHmm"_s));
    if (!q.exec()) {
        if (error)
            *error = errorText(q);
        return false;
    }
    return true;
}
