#include "PersonCompare.h"

#include "AlarmWriter.h"
#include "ConfigDataModule.h"
#include "DbAccess.h"
#include "DbConnect.h"
#include "LPersonInfo.h"
#include "MainDataModule.h"
#include "OnlineCompare.h"
#include "ZARNPublic.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <exception>
#include <utility>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {

// The list columns each copy takes over, in the copy table's order after F_AlarmId.
const QStringList &lkColumns()
{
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

} // namespace

// ---- settings ---------------------------------------------------------------------------

TCompareSettings TCompareSettings::fromStation()
{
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
    Settings = settings;
    m_fixedSettings = true;
}

void TPersonCompare::SetOnlineCompare(OnlineCompareFunc func)
{
    m_online = std::move(func);
}

QSqlDatabase TPersonCompare::db() const
{
    if (m_db.isValid())
        return m_db;
    TDM_Main *m = TDM_Main::instance();
    return m ? m->database() : QSqlDatabase();
}

// ---- the comparison ---------------------------------------------------------------------

bool TPersonCompare::Func_CompareAlarmAPI(const TLPersonInfo &person, const QString &cardPhotoFile,
                                          const QString &scenePhotoFile)
{
    if (!m_fixedSettings)
        Settings = TCompareSettings::fromStation();
    Person = &person;
    CardPhotoFile = cardPhotoFile;
    ScenePhotoFile = Settings.ManualBuild ? QString() : scenePhotoFile;
    auto on = [this](int i) { return Settings.ListOn(i); };
    // Rows the caller looked up for this comparison serve it alone, and so do the codes it
    // could not look up.
    const std::optional<QList<QVariantList>> lookedUp = std::exchange(m_lookedUp, std::nullopt);
    m_unanswered = std::exchange(m_nextUnanswered, Unanswered());
    // A scheme entry that cannot be decided is a check that did not run, never a miss: the
    // entries that can be decided are still alarmed.
    const bool undecided = NationSchemeUndecided();
    auto finish = [this, undecided](bool ran) {
        if (undecided)
            TFileOper::WriteLog(notRunLine(u"民族地区"_s));
        Person = nullptr;
        return ran && !undecided;
    };

    // The alarms of the card commit together: every check once, in one transaction. When
    // anything in it fails, none of it stays and the checks run again as below, each alarm
    // written on its own, with their retries. The online query waits on a remote service and
    // keeps its own rows: with it the checks run only as below.
    bool allRan = false;
    if (!Settings.AsksOnline()) {
        // The lists are looked up once, outside any transaction: a card on none of them is
        // done, unless the nation/region scheme matches the person. The first pass
        // below alarms what this look-up found; a look-up that failed leaves the first pass
        // to look up each list itself.
        if (lookedUp) {
            m_found = foundOf(*lookedUp);
            m_useFound = true;
        } else {
            m_useFound = lookUpAll();
        }
        if (m_useFound && m_found.none() && !NationSchemeHasWork()) {
            m_useFound = false;
            return finish(true);
        }
        m_firstPass = true;
        m_passFailed = false;
        m_heldLog.clear();
        m_drawnIds.clear();
        m_alarmed.clear();
        m_connectionGone = false;
        bool committed = false, commitFailed = false;
        {
            DbAccess::Transaction transaction(db());
            if (transaction.begun()) {
                allRan = runChecks(on);
                if (allRan && !m_passFailed) {
                    committed = transaction.commit();
                    commitFailed = !committed;
                }
            }
        }
        // A commit whose answer was lost may have gone through: its alarm rows tell.
        QSqlDatabase connection = db();
        if (commitFailed && DbConnect::revive(connection))
            committed = alarmsStand();
        m_firstPass = false;
        m_useFound = false;
        const QStringList held = std::exchange(m_heldLog, {});
        if (committed) {
            for (const QString &line : held)
                TFileOper::WriteLog(line);
            return finish(true);
        }
    }
    m_alarmed.clear();
    m_connectionGone = false;
    allRan = runChecks(on);

    // The person belongs to the caller; do not keep a pointer that may dangle.
    return finish(allRan);
}

void TPersonCompare::SetCodesUnanswered(bool region, bool nation)
{
    m_nextUnanswered = Unanswered{region, nation};
}

QString TPersonCompare::notRunLine(const QString &check) const
{
    return u"人员编号:"_s + (Person ? Person->PersonId : QString()) + u"的"_s + check
           + u"比对未能完成,可能漏报,已提示操作员"_s;
}

bool TPersonCompare::alarmsStand()
{
    for (const QString &id : std::as_const(m_drawnIds)) {
        bool ok = false;
        const QVariant n = DbAccess::scalar(db(), u"SELECT COUNT(*) FROM T_AlarmInfo WHERE F_AlarmId=:id"_s,
                                            QVariantMap{{u"id"_s, id}}, &ok, nullptr, DbAccess::Quiet);
        const QVariant m = DbAccess::scalar(db(), u"SELECT COUNT(*) FROM T_AlarmGWRY WHERE F_AlarmId=:id"_s,
                                            QVariantMap{{u"id"_s, id}}, &ok, nullptr, DbAccess::Quiet);
        if (n.toLongLong() + m.toLongLong() > 0)
            return true;
    }
    return false;
}

void TPersonCompare::log(const QString &line)
{
    if (m_firstPass)
        m_heldLog << line;
    else
        TFileOper::WriteLog(line);
}

bool TPersonCompare::runChecks(const std::function<bool(int)> &on)
{
    bool allRan = true;

    // One list: its look-up answered and every hit it found has its alarm row.
    auto listCheck = [this](const QString &table, const std::function<bool(QString &)> &lookUp,
                            const std::function<bool(const QString &)> &alarm) {
        return [this, table, lookUp, alarm] {
            QString id;
            if (!lookUp(id))
                return !m_stepFailed;
            if (!m_alarmed.contains(alarmKey(table, id)))
                alarm(id);
            return m_alarmed.contains(alarmKey(table, id));
        };
    };

    if (on(0)) {
        allRan = runCheck(u"本地临控人员"_s,
                          listCheck(u"T_AlarmLKRY"_s, [this](QString &id) { return CompareLKPerson(id); },
                                    [this](const QString &id) { return InsertLKAlarmInfo(id); }))
                 && allRan;
    }
    if (on(1)) {
        if (Settings.OnlineCompareMode == u"0"_s) {
            allRan = runCheck(u"布控人员"_s, [this] {
                         QStringList ids, codes;
                         CompareBKPerson(ids, codes);
                         // Rows read before a failing fetch are alarmed all the same.
                         const bool lookUpRan = !m_stepFailed;
                         QStringList newIds, newCodes;
                         for (int i = 0; i < ids.size(); ++i) {
                             if (!m_alarmed.contains(alarmKey(u"T_AlarmBKRY"_s, TStrOper::TrimStr(ids.at(i))))) {
                                 newIds << ids.at(i);
                                 newCodes << codes.value(i);
                             }
                         }
                         if (!newIds.isEmpty())
                             InsertBKAlarmInfo(newIds, newCodes);
                         for (const QString &id : std::as_const(ids)) {
                             if (!m_alarmed.contains(alarmKey(u"T_AlarmBKRY"_s, TStrOper::TrimStr(id))))
                                 return false;
                         }
                         return lookUpRan;
                     })
                     && allRan;
        } else {
            runCheck(u"在线重点人员"_s, [this] {
                CallOnlineCompare();
                return true;
            });
        }
    }
    if (on(2)) {
        allRan = runCheck(u"在逃人员"_s,
                          listCheck(u"T_AlarmZTRY"_s, [this](QString &id) { return CompanyTFPerson(id); },
                                    [this](const QString &id) { return InsertTFAlarmInfo(id); }))
                 && allRan;
    }
    if (!Settings.NationScheme.isEmpty())
        allRan = runCheck(u"民族地区"_s, [this] { return CompareNationRegion() && !m_stepFailed; }) && allRan;
    return allRan;
}

bool TPersonCompare::runCheck(const QString &name, const std::function<bool()> &attempt)
{
    for (int round = 0;; ++round) {
        m_stepFailed = false;
        bool ran = false;
        // Each check is guarded on its own, so that a failure escaping one list can never
        // cost the alarms of the lists after it.
        try {
            ran = attempt();
        } catch (const std::exception &e) {
            log(u"比对人员信息时失败,函数Func_CompareAlarmAPI错误原因:"_s
                                + QString::fromLocal8Bit(e.what()));
        } catch (...) {
            log(u"比对人员信息时失败,函数Func_CompareAlarmAPI错误原因:unknown error"_s);
        }
        if (ran)
            return true;
        if (m_firstPass) {
            // No retries inside the transaction: it is given up and the checks run again.
            m_passFailed = true;
            return false;
        }
        if (!recover(round)) {
            log(notRunLine(name));
            return false;
        }
    }
}

bool TPersonCompare::recover(int round)
{
    // A list refreshed by its owner is back within moments; longer outages are the
    // operator's to know about, not the reader's to wait for.
    static constexpr int kPausesMs[] = {300, 1000};
    if (m_connectionGone || round >= int(std::size(kPausesMs)))
        return false;
    QThread::msleep(kPausesMs[round]);
    QSqlDatabase connection = db();
    QString error;
    bool reopened = false;
    if (!DbConnect::revive(connection, &error, &reopened)) {
        m_connectionGone = true;
        log(u"比对人员信息时数据库连接失败,错误原因:"_s + error);
        return false;
    }
    if (reopened)
        log(u"比对人员信息时数据库连接已断开,已重新连接"_s);
    return true;
}

bool TPersonCompare::writeAlarm(const TAlarm &alarm, QString *error)
{
    QString alarmId;
    const bool whole = writer().Write(alarm, error, &alarmId);
    if (!alarmId.isEmpty())
        m_drawnIds << alarmId;
    // The writer reports a part missing after the row with the alarm id in front.
    m_rowStood = whole || (!alarmId.isEmpty() && error->startsWith(u"报警编号:"_s + alarmId + u";"_s));
    return whole;
}

QString TPersonCompare::alarmKey(const QString &table, const QString &key)
{
    return table + u'|' + key;
}

// ---- look-ups ---------------------------------------------------------------------------

// The rows of the surveillance list the card hits, as a condition appended to *sql with its
// values. The type filter: "@" admits every type. Otherwise the items are taken as they stand
// (not trimmed); an empty item stands for no type at all (the lists' owners never store an
// empty code as a type), so an empty filter admits no row: false then, nothing to look up.
bool TPersonCompare::surveillanceCondition(const QString &card, QString *sql, QVariantMap *binds) const
{
    const QString filter = Settings.BKTypeFilter;
    QStringList types;
    const bool allTypes = filter == u"@"_s;
    if (!allTypes) {
        const QStringList items = filter.split(u',');
        for (const QString &t : items) {
            if (!t.isEmpty())
                types << t;
        }
        if (types.isEmpty())
            return false;
    }
    *sql += u"F_ISRELIEVE='0' AND F_DEADLINE>=:today AND (F_CARDID=:b1 OR F_CARDID18=:b2)"_s;
    if (!allTypes) {
        QStringList holders;
        for (int i = 0; i < types.size(); ++i)
            holders << u":t%1"_s.arg(i);
        *sql += u" AND F_ZDRYLXDM IN ("_s + holders.join(u',') + u")"_s;
    }
    const QString b = TStrOper::EncodeBase64(card);
    binds->insert(u"today"_s, QDate::currentDate().toString(u"yyyyMMdd"_s));
    binds->insert(u"b1"_s, b);
    binds->insert(u"b2"_s, b);
    for (int i = 0; i < types.size(); ++i)
        binds->insert(u"t%1"_s.arg(i), types.at(i));
    return true;
}

TPersonCompare::LookUp TPersonCompare::LookUpStatement(const TLPersonInfo &person) const
{
    if (Settings.AsksOnline())
        return {};
    auto on = [this](int i) { return Settings.ListOn(i); };
    const QString card = person.CardNum;
    const QString b = TStrOper::EncodeBase64(card);
    QStringList parts;
    LookUp l;
    if (on(0)) {
        parts << u"SELECT 'L',F_ID,'' FROM T_LKRY_JBXX WHERE F_CardNum=:lk"_s;
        l.binds.insert(u"lk"_s, card);
    }
    if (on(1)) {
        QString bk = u"SELECT 'B',F_ID,F_ZDRYLXDM FROM T_BKRY_JBXX WHERE "_s;
        if (surveillanceCondition(card, &bk, &l.binds))
            parts << bk;
    }
    if (on(2)) {
        parts << u"SELECT 'Z',RYID,'' FROM T_ZTRY_JBXX WHERE SFZH=:z1 OR SFZH18=:z2"_s;
        l.binds.insert(u"z1"_s, b);
        l.binds.insert(u"z2"_s, b);
    }
    l.sql = parts.join(u" UNION ALL "_s);
    return l;
}

void TPersonCompare::UseLookedUp(const QList<QVariantList> &rows)
{
    m_lookedUp = rows;
}

TPersonCompare::Found TPersonCompare::foundOf(const QList<QVariantList> &rows)
{
    Found found;
    for (const QVariantList &row : rows) {
        const QString list = row.value(0).toString();
        if (list == u"L"_s && found.local.isEmpty())
            found.local = row.value(1).toString();
        else if (list == u"Z"_s && found.fugitive.isEmpty())
            found.fugitive = row.value(1).toString();
        else if (list == u"B"_s) {
            found.surveillance << row.value(1).toString();
            found.surveillanceCodes << row.value(2).toString();
        }
    }
    return found;
}

bool TPersonCompare::lookUpAll()
{
    // One statement for every list switched on: a card on no list costs one round trip.
    m_found = Found();
    const LookUp l = LookUpStatement(*Person);
    if (l.sql.isEmpty())
        return true;
    QList<QVariantList> rows;
    if (!DbAccess::rows(db(), l.sql, l.binds, &rows, nullptr, DbAccess::Quiet))
        return false;
    m_found = foundOf(rows);
    return true;
}

bool TPersonCompare::CompareLKPerson(QString &listId)
{
    listId.clear();
    if (m_useFound) {
        listId = m_found.local;
        return !listId.isEmpty();
    }
    const QString card = Person ? Person->CardNum : QString();
    bool ran = false;
    QString error;
    const QVariant id = DbAccess::scalar(db(), u"SELECT F_ID FROM T_LKRY_JBXX WHERE F_CardNum=:card"_s,
                                         QVariantMap{{u"card"_s, card}}, &ran, &error, DbAccess::Quiet);
    if (!ran) {
        m_stepFailed = true;
        log(u"比对身份证号为:"_s + card
                            + u"本地临控人员信息时失败,函数CompareLKPerson错误原因:"_s + error);
        return false;
    }
    if (!id.isValid())
        return false;
    listId = id.toString();
    return true;
}

bool TPersonCompare::CompareBKPerson(QStringList &ids, QStringList &codes)
{
    ids.clear();
    codes.clear();
    if (m_useFound) {
        ids = m_found.surveillance;
        codes = m_found.surveillanceCodes;
        return !ids.isEmpty();
    }
    const QString card = Person ? Person->CardNum : QString();
    const QString logHead = u"比对身份证号为:"_s + card
        + (Settings.ManualBuild ? u"布控人员信息时失败,函数CompanyBKPerson错误原因:"_s
                                : u"布控人员信息时失败,函数CompareBKPerson错误原因:"_s);

    QString sql = u"SELECT F_ID,F_ZDRYLXDM FROM T_BKRY_JBXX WHERE "_s;
    QVariantMap binds;
    if (!surveillanceCondition(card, &sql, &binds))
        return false;
    QString error;
    const bool ran = DbAccess::query(
        db(), sql, binds,
        [&](QSqlQuery &q) {
            while (q.next()) {
                ids << q.value(0).toString();
                codes << q.value(1).toString();
            }
        },
        &error, DbAccess::Quiet);
    if (!ran) {
        m_stepFailed = true;
        log(logHead + error);
    }
    // Rows read before a failure are still alarmed.
    return !ids.isEmpty();
}

bool TPersonCompare::CompanyTFPerson(QString &fugitiveId)
{
    fugitiveId.clear();
    if (m_useFound) {
        fugitiveId = m_found.fugitive;
        return !fugitiveId.isEmpty();
    }
    const QString card = Person ? Person->CardNum : QString();
    const QString b = TStrOper::EncodeBase64(card);
    bool ran = false;
    QString error;
    const QVariant id = DbAccess::scalar(db(), u"SELECT RYID FROM T_ZTRY_JBXX WHERE SFZH=:b1 OR SFZH18=:b2"_s,
                                         QVariantMap{{u"b1"_s, b}, {u"b2"_s, b}}, &ran, &error, DbAccess::Quiet);
    if (!ran) {
        m_stepFailed = true;
        log(u"比对身份证号为:"_s + card
                            + u"在逃人员信息时失败,函数CompanyTFPerson错误原因:"_s + error);
        return false;
    }
    if (!id.isValid())
        return false;
    fugitiveId = id.toString();
    return true;
}

// ---- writing list alarms ----------------------------------------------------------------

bool TPersonCompare::InsertLKAlarmInfo(const QString &listId)
{
    QString error;
    const bool ok = writeListAlarm(u"03"_s, u"30"_s, u"T_AlarmLKRY"_s, u"T_LKRY_JBXX"_s,
                                   u"F_ID"_s, lkColumns(), listId, &error);
    if (!ok) {
        log(u"将人员信息插到预警表中时失败,人员编号:"_s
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
        const QString code = TStrOper::TrimStr(codes.value(i));
        QString error;
        if (writeListAlarm(u"02"_s, u"0"_s + code, u"T_AlarmBKRY"_s, u"T_BKRY_JBXX"_s,
                           u"F_ID"_s, bkColumns(), id, &error)) {
            any = true;
        } else {
            log(u"将报警信息插到预警表中时失败,人员编号:"_s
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
    const bool ok = writeListAlarm(u"01"_s, u"20"_s, u"T_AlarmZTRY"_s, u"T_ZTRY_JBXX"_s,
                                   u"RYID"_s, ztColumns(), fugitiveId, &error);
    if (!ok) {
        const QString head = Settings.ManualBuild ? u"将报警信息插到预警表中时失败,人员编号:"_s
                                                  : u"将人信息插到预警表中时失败,人员编号:"_s;
        log(head + (Person ? Person->PersonId : QString()) + u";逃犯编号:"_s
                            + fugitiveId + u",函数InsertTFAlarmInfo中错误:"_s + error);
    }
    return ok;
}

bool TPersonCompare::writeListAlarm(const QString &alarmType, const QString &personType,
                                    const QString &copyTable, const QString &listTable,
                                    const QString &keyColumn, const QStringList &columns,
                                    const QString &key, QString *error)
{
    TAlarm alarm = alarmOfPerson(alarmType);
    alarm.LastValue = personType;
    alarm.CopyTable = copyTable;
    alarm.ListTable = listTable;
    alarm.KeyColumn = keyColumn;
    alarm.Columns = columns;
    alarm.Key = key;
    const bool whole = writeAlarm(alarm, error);
    if (m_rowStood)
        m_alarmed.insert(alarmKey(copyTable, key));
    return whole;
}

TAlarm TPersonCompare::alarmOfPerson(const QString &alarmType) const
{
    TAlarm alarm;
    alarm.Person = Person;
    alarm.AlarmType = alarmType;
    alarm.CardPhotoFile = CardPhotoFile;
    alarm.ScenePhotoFile = Settings.ManualBuild ? QString() : ScenePhotoFile;
    return alarm;
}

TAlarmWriter TPersonCompare::writer()
{
    TAlarmWriter w(db(), Settings.TerminalNum);
    w.SetLog([this](const QString &line) { log(line); });
    return w;
}

// ---- online query -----------------------------------------------------------------------

bool TPersonCompare::CallOnlineCompare()
{
    if (!Person)
        return false;
    // An error that escapes the online run: the station reports its call of the run, the
    // manual terminal's run reports itself, each in its own words.
    const QString failure = Settings.ManualBuild ? u"在线比对重点人员失败,错误原因:"_s
                                                 : u"调用在线比对接口失败,错误原因:"_s;
    try {
        if (m_online)
            return m_online(*Person, CardPhotoFile, ScenePhotoFile);
        TOnlineCompare online;
        return online.Func_OnlineCompare(*Person, CardPhotoFile, ScenePhotoFile);
    } catch (const std::exception &e) {
        log(failure + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        log(failure + u"unknown error"_s);
    }
    return false;
}
