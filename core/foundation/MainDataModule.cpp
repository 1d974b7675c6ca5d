/*
 * Implements the station's database module: the constructor registers the instance and its sounds,
 * and the destructor closes the upload and main connections and withdraws both registrations only
 * while they are still its own. database() picks the connection by calling thread: the main
 * connection for the module's thread, else the worker's own one. Every helper, counter and look-up
 * runs through it, so the same code serves the GUI and the workers. The main connection is opened
 * or revived on the owning thread, and cross-thread callers reach it through a blocking queued
 * call. StationIdentity must hold its credential before any connection opens, since every opening
 * uses StationIdentity.DBCredential.
 */
#include "MainDataModule.h"
#include "ThreadConnection.h"

#include "DbAccess.h"
#include "IniFile.h"
#include "DbConnect.h"
#include "PersonStat.h"
#include "SqlDialect.h"
#include "ThreadConnection.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Set by the constructor and cleared by the destructor only while it still points at that object,
// so the newest instance is the one instance() returns.
TDM_Main *s_instance = nullptr;

} // namespace

TDM_Main::TDM_Main(const QString &exePath, QObject *parent)
    : QObject(parent)
{
    s_instance = this;
    setObjectName(u"DM_Main"_s);
    // A given path "C:/Station" becomes "C:/Station/"; an empty path stays empty, so the paths
    // built from it, such as "Config/Config.ini", are then relative to the working folder.
    ExePath = exePath.isEmpty() ? TSysOper::GetExePath() : exePath;
    if (!ExePath.isEmpty() && !ExePath.endsWith(u'/'))
        ExePath += u'/';
    Version = TSysOper::GetVersion();

    // The buffers are registered before the loads; the destructor unregisters them only while
    // TVeskPublic still holds this module's Sounds.
    TVeskPublic::SetSoundBuffers(&Sounds);
    TVeskPublic::LoadSuccessSound();
    TVeskPublic::LoadFailureSound();
    TVeskPublic::LoadFailureSoundByFile(u"Succeed.WAV"_s, true, ExePath);
    TVeskPublic::LoadFailureSoundByFile(u"Faild.WAV"_s, false, ExePath);
}

TDM_Main::~TDM_Main()
{
    // A newer module may have registered its own buffers since, and those must not be cleared
    // here.
    if (TVeskPublic::SoundBuffers() == &Sounds)
        TVeskPublic::SetSoundBuffers(nullptr);
    DbConnect::close(UploadConnectionName());
    DbConnect::close(MainConnectionName());
    if (s_instance == this)
        s_instance = nullptr;
}

TDM_Main *TDM_Main::instance()
{
    return s_instance;
}

QString TDM_Main::ConfigIniPath() const
{
    return ExePath + u"Config/Config.ini"_s;
}

QString TDM_Main::StationStorePath() const
{
    return StationIdentityStore::defaultPath(ExePath);
}

QString TDM_Main::MainConnectionName()
{
    return u"ADOConnection_Main"_s;
}

QString TDM_Main::UploadConnectionName()
{
    return u"ADOConnection_Upload"_s;
}

QSqlDatabase TDM_Main::UploadDatabase()
{
    // The second argument false looks the connection up without opening it, so an open one is
    // reused as is.
    QSqlDatabase db = QSqlDatabase::database(UploadConnectionName(), false);
    if (db.isOpen())
        return db;
    QString error;
    const QString tpl = ConnectionTemplate();
    // A template of only blanks counts as empty and is logged as "DBConn is empty", unlike
    // openMainConnection, which returns false silently.
    if (tpl.trimmed().isEmpty())
        error = u"DBConn is empty"_s;
    else if (DbConnect::open(UploadConnectionName(), tpl, StationIdentity.DBCredential, &error, ExePath))
        return QSqlDatabase::database(UploadConnectionName(), false);
    TFileOper::WriteLog(u"数据库连接失败,连接"_s + UploadConnectionName() + u"中错误:"_s + error);
    // The caller gets an invalid QSqlDatabase and must check it before use.
    return QSqlDatabase();
}

QString TDM_Main::ConnectionTemplate() const
{
    return TFileOper::ReadIniFile(ConfigIniPath(), u"SysInfo"_s, u"DBConn"_s);
}

bool TDM_Main::GetConnectionDB()
{
    // The main connection belongs to the module's (GUI) thread; the start-up thread has it
    // opened there while the GUI thread serves events in the modal start-up form.
    if (QThread::currentThread() != thread()) {
        bool ok = false;
        // Invoked by name, so openMainConnection must stay Q_INVOKABLE under that name; the caller
        // blocks until the owning thread's event loop runs it, which deadlocks if that thread is
        // itself waiting on the caller.
        QMetaObject::invokeMethod(this, "openMainConnection", Qt::BlockingQueuedConnection,
                                  Q_RETURN_ARG(bool, ok));
        return ok;
    }
    return openMainConnection();
}

bool TDM_Main::openMainConnection()
{
    const QString tpl = ConnectionTemplate();
    // The key joins template and credential, so a change to either forces a full reopen: same
    // DBConn with a new DBCredential gives a different key and goes to the close-and-open path
    // below.
    const QString openedFrom = tpl + u'\n' + StationIdentity.DBCredential;
    QString error;
    if (QSqlDatabase::contains(MainConnectionName()) && openedFrom == m_mainOpenedFrom) {
        // Removing it while the database is away would leave every later statement of the
        // windows without a connection; opened again in place, the next one tries again.
        QSqlDatabase db = QSqlDatabase::database(MainConnectionName(), false);
        if (DbConnect::revive(db, &error))
            return true;
        TFileOper::WriteLog(u"数据库连接失败,DM_Main->GetConnectionDB中错误:"_s + error);
        return false;
    }
    // The key is cleared before opening so that a failed opening leaves no key behind; the next
    // call then opens afresh instead of reviving a connection that no longer exists.
    DbConnect::close(MainConnectionName());
    m_mainOpenedFrom.clear();
    // Returns with the main connection closed and nothing logged.
    if (tpl.trimmed().isEmpty())
        return false;
    if (!DbConnect::open(MainConnectionName(), tpl, StationIdentity.DBCredential, &error, ExePath)) {
        TFileOper::WriteLog(u"数据库连接失败,DM_Main->GetConnectionDB中错误:"_s + error);
        return false;
    }
    // Stored only after a successful opening, so revive is tried only on a connection that once
    // opened.
    m_mainOpenedFrom = openedFrom;
    return true;
}

bool TDM_Main::OpenThreadConnection(QString *error)
{
    QString err;
    const QString tpl = ConnectionTemplate();
    if (tpl.trimmed().isEmpty()) {
        err = u"Config.ini中没有数据库连接串DBConn"_s;
    } else {
        // The thread's connection comes from the same template and credential as the main one.
        QSqlDatabase db = DbConnect::openForThread(tpl, StationIdentity.DBCredential, &err, ExePath);
        if (db.isOpen())
            return true;
    }
    // The thread's objectName is in the log line, so a worker should be named before it calls
    // this.
    TFileOper::WriteLog(u"数据库连接失败,线程"_s + QThread::currentThread()->objectName()
                        + u"中错误:"_s + err);
    if (error)
        *error = err;
    return false;
}

void TDM_Main::CloseThreadConnection()
{
    DbConnect::closeForThread();
}

QSqlDatabase TDM_Main::database() const
{
    // Thread affinity decides: the owning thread always gets the main connection, even when it is
    // closed.
    if (QThread::currentThread() == thread())
        return QSqlDatabase::database(MainConnectionName(), false);
    // A worker whose own connection is gone (its first opening failed while the database was
    // away) opens it afresh for this statement rather than failing every statement after.
    if (TThreadConnection *own = TThreadConnection::current(); own && !DbConnect::threadConnection().isValid())
        own->ensure();
    return DbConnect::threadConnection();
}

// ---- SQL helpers ----------------------------------------------------------------------

namespace {

// The module's established log lines (%1 the statement with its values, %2 the error).
const QString &ExecuteLog = PersonStat::ExecuteLog;
// %1 takes the statement with its values and %2 the error.
const QString CountLog = u"返回查询条数时失败，SQL语句:%1; DM_Main->GetRecordCount中错误:%2"_s;
const QString &ScalarLog = PersonStat::ScalarLog;

} // namespace

bool TDM_Main::ExecuteInfo(const QString &sql, const QVariantMap &binds)
{
    return DbAccess::execute(database(), sql, binds, nullptr, ExecuteLog);
}
bool TDM_Main::ExecuteInfo(const QString &sql, const QVariantList &binds)
{
    return DbAccess::execute(database(), sql, binds, nullptr, ExecuteLog);
}
int TDM_Main::GetRecordCount(const QString &sql, const QVariantMap &binds)
{
    return DbAccess::rowCount(database(), sql, binds, nullptr, nullptr, CountLog);
}
int TDM_Main::GetRecordCount(const QString &sql, const QVariantList &binds)
{
    return DbAccess::rowCount(database(), sql, binds, nullptr, nullptr, CountLog);
}
QString TDM_Main::GetScalarValue(const QString &sql, const QVariantMap &binds, bool *ran)
{
    return DbAccess::scalar(database(), sql, binds, ran, nullptr, ScalarLog).toString();
}
QString TDM_Main::GetScalarValue(const QString &sql, const QVariantList &binds, bool *ran)
{
    return DbAccess::scalar(database(), sql, binds, ran, nullptr, ScalarLog).toString();
}

// ---- counters -------------------------------------------------------------------------

void TDM_Main::UpdatePersonStat(const QString &kind, const QString &collectType)
{
    PersonStat::count(database(), TerminalNum(), kind, collectType);
}

bool TDM_Main::GetCollectedCounts(QString *today, QString *total)
{
    QString error;
    if (PersonStat::collected(database(), today, total, &error))
        return true;
    // Logged with the statement text, because PersonStat::collected reports only the error.
    TFileOper::WriteLog(ScalarLog.arg(u"SELECT SUM(F_CollectNum) FROM T_PersonStat"_s, error));
    return false;
}

bool TDM_Main::GetStoredPersonCount(qint64 *count, bool *more)
{
    // One row past the bound tells that there are more.
    const auto upToBound = [this](const QString &table) {
        // The dialect's "FirstRows" fragment limits the inner select to rowLimit rows, bound here
        // as StoredCountBound + 1 = 10001.
        return GetScalarValue(u"SELECT COUNT(*) FROM (SELECT 1 FROM "_s + table + u" "_s
                                  + SqlDialect::statement(database(), u"FirstRows"_s) + u") r"_s,
                              QVariantMap{{u"rowLimit"_s, StoredCountBound + 1}})
            .trimmed();
    };
    const QString local = upToBound(u"T_LPerson"_s);
    const QString foreign = upToBound(u"T_FPerson"_s);
    // An empty text means the statement failed or gave no row; either way no count is given.
    if (local.isEmpty() || foreign.isEmpty())
        return false;
    // A store of 25000 rows counts 10001, and 300 rows count 300: *count = 10000 + 300 = 10300 and
    // *more is true.
    const qint64 l = local.toLongLong(), f = foreign.toLongLong();
    *count = std::min(l, StoredCountBound) + std::min(f, StoredCountBound);
    if (more)
        *more = l > StoredCountBound || f > StoredCountBound;
    return true;
}

QString TDM_Main::GetFugitiveListCount(bool *ran)
{
    return GetScalarValue(u"SELECT COUNT(0) FROM T_ZTRY_JBXX"_s, QVariantMap(), ran);
}

bool TDM_Main::GetSurveillanceCounts(qint64 (&byType)[10])
{
    QString sql = u"SELECT "_s;
    // Builds ten columns, COUNT(CASE WHEN F_ZDRYLXDM = '0' ...) through '9', with a comma before
    // every one but the first; the codes are loop integers, not outside values, so pasting them in
    // keeps the bind rule.
    for (int type = 0; type < 10; ++type)
        sql += u"%1COUNT(CASE WHEN F_ZDRYLXDM = '%2' THEN F_ID END)"_s.arg(type ? u","_s : QString()).arg(type);
    sql += u" FROM T_BKRY_JBXX"_s;
    QList<QVariantList> rows;
    if (!DbAccess::rows(database(), sql, QVariantList(), &rows, nullptr,
                        u"获取比对人员最后更新时间和条数失败,错误原因:%2"_s))
        return false;
    for (int type = 0; type < 10; ++type)
        byType[type] = rows.isEmpty() ? 0 : rows.first().value(type).toLongLong();
    return true;
}

QString TDM_Main::GetHighRiskAlarmCountToday(bool *ran)
{
    // The day as a range of the time text ("yyyyMMddHHmmss"): the time index answers it,
    // where a pattern would read the whole alarm history.
    const QDate today = QDate::currentDate();
    // For a day D, a time such as D followed by "093000" sorts after the 8-digit text of D and
    // before that of D+1, so the half-open range holds exactly that day's alarms.
    return GetScalarValue(u"SELECT COUNT(DISTINCT F_CARDNUM) FROM T_ALARMGWRY WHERE F_AlarmTime >= ? AND F_AlarmTime < ?"_s,
                          QVariantList{today.toString(u"yyyyMMdd"_s), today.addDays(1).toString(u"yyyyMMdd"_s)}, ran);
}

// ---- photos ---------------------------------------------------------------------------

QString TDM_Main::GetPersonPhoto(const QString &personId, const QString &personType, const QString &flag)
{
    QString error;
    bool ran = false;
    const QVariant photo = DbAccess::scalar(
        database(), u"SELECT F_PHOTO FROM T_PersonPhoto WHERE F_PersonId = :id"
                    " AND F_PersonType = :type AND F_FLAG = :flag"_s,
        QVariantMap{{u"id"_s, personId}, {u"type"_s, personType}, {u"flag"_s, flag}}, &ran, &error,
        DbAccess::Quiet);
    // A statement that ran but found no row returns "" without a log line; only failures below are
    // logged.
    if (ran) {
        if (!photo.isValid())
            return QString();
        const QByteArray bytes = photo.toByteArray();
        // The result of mkpath is not checked; a folder that cannot be made shows up as the open
        // failure below.
        QDir().mkpath(ExePath + u"Temp"_s);
        // Every call overwrites the same file, so a path returned earlier then shows the latest
        // photo.
        const QString path = ExePath + u"Temp/ShowImage.jpg"_s;
        QFile f(path);
        // A short write counts as a failure, and the file's error text is logged.
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size())
            return path;
        error = f.errorString();
    }
    TFileOper::WriteLog(u"根据人员编号获取人员照片时失败,TDM_Main->GetPersonPhoto中错误:"_s + error);
    return QString();
}

// The alarm photo is decoded from memory: no temporary file named after the alarm id is
// needed, so nothing can be left behind or land outside Temp/.
bool TDM_Main::Func_GetPersonPhoto(const QString &alarmId, QImage *image, const QString &flag)
{
    return AlarmPhotoOn(database(), alarmId, image, flag);
}

bool TDM_Main::AlarmPhotoOn(QSqlDatabase db, const QString &alarmId, QImage *image, const QString &flag, bool *ok)
{
    auto fail = [&alarmId](const QString &error) {
        TFileOper::WriteLog(u"获取报警编号为:"_s + alarmId
                            + u" 的人员照片时失败,TDM_Main->Func_GetPersonPhoto中错误:"_s + error);
        return false;
    };
    bool ran = false;
    QString error;
    const QVariant photo = DbAccess::scalar(
        db, u"SELECT F_Photo FROM T_AlarmPhoto WHERE F_AlarmId=:id AND F_FLAG = :flag"_s,
        QVariantMap{{u"id"_s, alarmId.trimmed()}, {u"flag"_s, flag.trimmed()}}, &ran, &error, DbAccess::Quiet);
    if (ok)
        *ok = ran;
    if (!ran)
        return fail(error);
    const QByteArray bytes = photo.toByteArray();
    // No row and an empty photo both give false without a log line; *ok still tells them apart
    // from a failed statement.
    if (bytes.isEmpty())
        return false;
    QImage loaded;
    if (!loaded.loadFromData(bytes))
        return fail(u"图片格式无法识别"_s);
    // On any failure *image is left untouched.
    if (image)
        *image = loaded;
    return true;
}

// ---- alarm texts ----------------------------------------------------------------------

QString TDM_Main::GetAlarmCaseInfo(const QString &alarmId, const QString &alarmType)
{
    return AlarmCaseInfoOn(database(), StationIdentity.DutyUnit, alarmId, alarmType);
}

QString TDM_Main::AlarmCaseInfoOn(QSqlDatabase db, const QString &dutyUnit, const QString &alarmId,
                                  const QString &alarmType, bool *ok)
{
    // *ok starts true, so "no row" and an unknown type leave it true; only a failed statement sets
    // it false.
    if (ok)
        *ok = true;
    auto fail = [&](const QString &message, bool failed) {
        if (ok)
            *ok = !failed;
        TFileOper::WriteLog(u"获取报警编号为:"_s + alarmId + u"; 报警类型:"_s + alarmType
                            + u"的案情简介信息失败;错误原因:"_s + message);
        return QString();
    };
    QString sql;
    if (alarmType == u"01"_s)
        sql = u"SELECT JYAQ,ZB_DWXC,ZB_LXR,ZB_LXFS FROM T_AlarmZTRY WHERE F_AlarmId = :id"_s;
    else if (alarmType == u"02"_s)
        sql = u"SELECT F_NOTE,F_ORGID,F_DIRECTOR,F_LINKWAY FROM T_AlarmBKRY WHERE F_AlarmId = :id"_s;
    else if (alarmType == u"03"_s)
        sql = u"SELECT F_AQJJ FROM T_AlarmLKRY WHERE F_AlarmId = :id"_s;
    else
        return fail(u"未知的报警类型"_s, false);

    QString error;
    QList<QVariantList> rows;
    if (!DbAccess::rows(db, sql, QVariantMap{{u"id"_s, alarmId}}, &rows, &error, DbAccess::Quiet))
        return fail(error, true);
    if (rows.isEmpty())
        return QString();
    const QVariantList &row = rows.first();
    auto text = [&row](int i) { return row.value(i).toString(); };
    QString unit, organiser, contact, caseText;
    if (alarmType == u"01"_s || alarmType == u"02"_s) {
        // Types "01" and "02" store their four fields Base64-encoded; "03" stores plain text and
        // takes its organiser from dutyUnit.
        unit = TStrOper::DecodeBase64(text(1)); // "02": organisation id, named below
        organiser = TStrOper::DecodeBase64(text(2));
        contact = TStrOper::DecodeBase64(text(3));
        caseText = TStrOper::DecodeBase64(text(0));
    } else {
        unit = dutyUnit;
        organiser = u"本单位临控"_s;
        contact = u"无"_s;
        caseText = text(0);
    }
    if (alarmType == u"02"_s)
        unit = OrgNameOn(db, unit, ok);
    // Gives "主办单位[unit];主办人[organiser];主办联系方式[contact];", a carriage return, then "案情简介:" and the
    // case text.
    return u"主办单位["_s + unit + u"];主办人["_s + organiser + u"];主办联系方式["_s + contact
           + u"];"_s + QChar(13) + u"案情简介:"_s + caseText;
}

QString TDM_Main::GetAlarmZdryType(const QString &alarmId)
{
    return AlarmZdryTypeOn(database(), alarmId);
}

QString TDM_Main::AlarmZdryTypeOn(QSqlDatabase db, const QString &alarmId, bool *ok)
{
    // On failure or no row the scalar is "", which is decoded as well; *ok is the statement's ran
    // flag.
    return TStrOper::DecodeBase64(DbAccess::scalar(db, u"SELECT F_ZDRYLX FROM T_AlarmBKRY WHERE F_AlarmId = :id"_s,
                                                   QVariantMap{{u"id"_s, alarmId}}, ok, nullptr, ScalarLog)
                                      .toString());
}

QString TDM_Main::GetAlarmPersonType(const QString &alarmId)
{
    return AlarmPersonTypeOn(database(), alarmId);
}

QString TDM_Main::AlarmPersonTypeOn(QSqlDatabase db, const QString &alarmId, bool *ok)
{
    return DbAccess::scalar(db, u"SELECT F_RYLB FROM T_AlarmLKRY WHERE F_AlarmId = ?"_s, QVariantList{alarmId}, ok,
                            nullptr, ScalarLog)
        .toString();
}

QString TDM_Main::GetOrgName(const QString &orgId)
{
    return OrgNameOn(database(), orgId);
}

QString TDM_Main::OrgNameOn(QSqlDatabase db, const QString &orgId, bool *ok)
{
    bool ran = false;
    QString error;
    // The scalar's invalid value on failure or no row turns into "" below, and *ok is set false
    // only on failure.
    const QVariant name = DbAccess::scalar(db, u"SELECT F_NAME FROM T_ZN_ORG WHERE F_ID=:id"_s,
                                           QVariantMap{{u"id"_s, orgId}}, &ran, &error, DbAccess::Quiet);
    if (!ran) {
        if (ok)
            *ok = false;
        TFileOper::WriteLog(u"根据机构编号:"_s + orgId + u"获取机构名称失败,错误原因"_s + error);
    }
    return name.toString();
}

bool TDM_Main::DealAlarmInfo(const QString &alarmId, const QString &result, const QString &dealTime,
                             const QString &note, const QString &person, QString *error)
{
    int changed = 0;
    // numRowsAffected is read inside the callback, while the query still exists; a statement that
    // fails leaves *error to DbAccess.
    if (!DbAccess::query(database(),
                         u"UPDATE T_AlarmInfo SET F_IsDeal='1',F_DealResult=?,F_DealTime=?,F_DealNote=?,"
                         "F_DealPerson=? WHERE F_AlarmId=?"_s,
                         QVariantList{result, dealTime, note, person, alarmId},
                         [&changed](QSqlQuery &q) { changed = q.numRowsAffected(); }, error, DbAccess::Quiet))
        return false;
    if (changed >= 1)
        return true;
    *error = u"没有编号为"_s + alarmId + u"的预警信息"_s;
    return false;
}

QString TDM_Main::GetZdryTypeName(const QString &typeCode)
{
    return ZdryTypeNameIn(ExePath, typeCode);
}

QString TDM_Main::ZdryTypeNameIn(const QString &exePath, const QString &typeCode)
{
    // A missing file maps every type to "01" without a word; one that cannot be read is logged.
    GbkIniFile ini(exePath + u"Config/ZdryType.ini"_s);
    QString error;
    if (!ini.load(&error)) {
        TFileOper::WriteLog(u"转换重点人员类型:"_s + typeCode + u"失败,错误原因:"_s + error);
        return u"01"_s;
    }
    // Type code "3" reads key ZDRY_3 of section ZDRYTYPE; an empty or absent value gives "01".
    const QString value = ini.value(u"ZDRYTYPE"_s, u"ZDRY_"_s + typeCode);
    return value.isEmpty() ? u"01"_s : value;
}
