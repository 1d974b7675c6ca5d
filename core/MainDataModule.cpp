/*
 * Implements TDM_Main, the module the rest of the program reaches through instance(). It works out
 * the install path and the pop-up position, loads the success and failure sounds, and opens the
 * main database connection on its own thread, while other threads open a connection of their own.
 * database() picks the main connection on the module's thread and the calling thread's connection
 * elsewhere. Every SQL helper here goes through database(): it prepares, binds and runs the
 * statement, and logs any failure with its bound values, passwords masked. The counter update, the
 * photo fetches and the alarm texts are built on those helpers.
 */
#include "MainDataModule.h"

#include "DbConnect.h"
#include "ZARNPublic.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// Set by each constructor and cleared only by the destructor of that same object, so instance()
// returns the most recently built module, or nullptr once that module is gone.
TDM_Main *s_instance = nullptr;

// Pop-ups stack upwards from here; each is 320 pixels high.
constexpr int PopupHeight = 320;

// Bound values as they go into a log line. Passwords (hashes included) are not written.
QString describeValue(const QString &name, const QVariant &value)
{
    // Masking goes by the bind name alone: a name containing pass or pwd in any case, such as
    // :NewPwd, logs *** whatever its value. Positional values have an empty name and are never
    // masked.
    const QString lower = name.toLower();
    if (lower.contains(u"pass") || lower.contains(u"pwd"))
        return u"***"_s;
    if (value.isNull())
        return u"NULL"_s;
    // Byte arrays such as photos are logged by size only, so a 2048-byte blob appears as <2048
    // bytes>.
    if (value.metaType().id() == QMetaType::QByteArray)
        return u"<"_s + QString::number(value.toByteArray().size()) + u" bytes>"_s;
    return u"'"_s + value.toString() + u"'"_s;
}

// The result is appended straight after the SQL text in log lines, so it starts with a space and
// is empty when there are no binds. Named values appear in the map's key order as name=value.
QString describeBinds(const QVariantMap &binds)
{
    if (binds.isEmpty())
        return QString();
    QStringList parts;
    for (auto it = binds.cbegin(); it != binds.cend(); ++it)
        parts << it.key() + u"="_s + describeValue(it.key(), it.value());
    return u" [参数:"_s + parts.join(u", "_s) + u"]"_s;
}

// Positional values are listed in bind order, without names.
QString describeBinds(const QVariantList &binds)
{
    if (binds.isEmpty())
        return QString();
    QStringList parts;
    for (const QVariant &v : binds)
        parts << describeValue(QString(), v);
    return u" [参数:"_s + parts.join(u", "_s) + u"]"_s;
}

// A name given with or without the leading colon binds the same placeholder: client and :client
// both become :client.
void bindAll(QSqlQuery &q, const QVariantMap &binds)
{
    for (auto it = binds.cbegin(); it != binds.cend(); ++it) {
        const QString name = it.key().startsWith(u':') ? it.key() : u":"_s + it.key();
        q.bindValue(name, it.value());
    }
}

// Values are appended in list order, so the list must match the ? placeholders from left to right.
void bindAll(QSqlQuery &q, const QVariantList &binds)
{
    for (const QVariant &v : binds)
        q.addBindValue(v);
}

// Prepares and runs one statement on the connection; false with the driver's message.
template<typename Binds>
bool runStatement(QSqlQuery &q, const QString &sql, const Binds &binds, QString *error)
{
    // Every call prepares the text afresh, even when there are no values. error must not be null;
    // it receives the driver's text from whichever step failed, prepare or exec.
    if (!q.prepare(sql)) {
        *error = q.lastError().text();
        return false;
    }
    bindAll(q, binds);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

// Used wherever database() hands back a connection that is not open.
QString noConnectionText()
{
    return u"当前线程没有打开的数据库连接"_s;
}

} // namespace

TDM_Main::TDM_Main(const QString &exePath, QObject *parent)
    : QObject(parent)
{
    // Registering first makes this the module instance() returns, replacing any earlier one.
    s_instance = this;
    setObjectName(u"DM_Main"_s);
    // PopupTop stays 0 when there is no GUI application or no primary screen. Otherwise a
    // 320-pixel pop-up rests on the bottom of the available area: an available bottom of 1039
    // gives 1040 - 320 = 720.
    PopupTop = 0;
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (QScreen *screen = gui->primaryScreen())
            PopupTop = screen->availableGeometry().bottom() + 1 - PopupHeight;
    }
    // An empty argument takes the executable's own path. A trailing slash is added so that
    // relative paths such as Config/Config.ini can be appended directly; /opt/app becomes
    // /opt/app/.
    ExePath = exePath.isEmpty() ? TSysOper::GetExePath() : exePath;
    if (!ExePath.isEmpty() && !ExePath.endsWith(u'/'))
        ExePath += u'/';
    Version = TSysOper::GetVersion();

    // Sounds is registered as the buffer store before any sound is loaded.
    TVeskPublic::SetSoundBuffers(&Sounds);
    TVeskPublic::LoadSuccessSound();
    TVeskPublic::LoadFailureSound();
    TVeskPublic::LoadFailureSoundByFile(u"Succeed.WAV"_s, true, ExePath);
    TVeskPublic::LoadFailureSoundByFile(u"Faild.WAV"_s, false, ExePath);
}

TDM_Main::~TDM_Main()
{
    // The buffers are unregistered only if no other module has registered its own since; after
    // that the main connection is closed by name.
    if (TVeskPublic::SoundBuffers() == &Sounds)
        TVeskPublic::SetSoundBuffers(nullptr);
    DbConnect::close(MainConnectionName());
    if (s_instance == this)
        s_instance = nullptr;
}

TDM_Main *TDM_Main::instance()
{
    return s_instance;
}

// Config.ini sits under the install path, which the constructor ends with a slash whenever it is
// not empty.
QString TDM_Main::ConfigIniPath() const
{
    return ExePath + u"Config/Config.ini"_s;
}

QString TDM_Main::StationStorePath() const
{
    return StationIdentityStore::defaultPath(ExePath);
}

// This fixed name is used to open and close the main connection and to look it up in database().
QString TDM_Main::MainConnectionName()
{
    return u"ADOConnection_Main"_s;
}

// The template is the DBConn value of the SysInfo section. It is read afresh on every call, so an
// edit takes effect at the next open.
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
        // BlockingQueuedConnection waits for the GUI thread to run openMainConnection and hands
        // its result back. Called from the GUI thread itself it would wait on its own event loop,
        // which the thread check above rules out.
        QMetaObject::invokeMethod(this, "openMainConnection", Qt::BlockingQueuedConnection,
                                  Q_RETURN_ARG(bool, ok));
        return ok;
    }
    return openMainConnection();
}

bool TDM_Main::openMainConnection()
{
    // Any earlier main connection is closed first, so a failed open leaves none open rather than
    // keeping the old one.
    DbConnect::close(MainConnectionName());
    const QString tpl = ConnectionTemplate();
    // A blank or whitespace-only template fails without a log line, unlike a failed open.
    if (tpl.trimmed().isEmpty())
        return false;
    QString error;
    if (!DbConnect::open(MainConnectionName(), tpl, StationIdentity.DBCredential, &error, ExePath)) {
        TFileOper::WriteLog(u"数据库连接失败,DM_Main->GetConnectionDB中错误:"_s + error);
        return false;
    }
    return true;
}

bool TDM_Main::OpenThreadConnection(QString *error)
{
    QString err;
    const QString tpl = ConnectionTemplate();
    if (tpl.trimmed().isEmpty()) {
        err = u"Config.ini中没有数据库连接串DBConn"_s;
    } else {
        // Opens a connection for the calling thread with the same template and station credential
        // as the main one. Success is judged only by whether the returned handle is open.
        QSqlDatabase db = DbConnect::openForThread(tpl, StationIdentity.DBCredential, &err, ExePath);
        if (db.isOpen())
            return true;
    }
    // A missing template and a failed open are both logged with the thread's object name, which is
    // empty for a thread that was never named. error is optional.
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
    // On the module's thread this looks up the main connection without opening it. On any other
    // thread it returns that thread's own connection. Callers check isOpen and log
    // noConnectionText when it is not open.
    if (QThread::currentThread() == thread())
        return QSqlDatabase::database(MainConnectionName(), false);
    return DbConnect::threadConnection();
}

// ---- SQL helpers ----------------------------------------------------------------------

template<typename Binds>
static bool executeImpl(const TDM_Main *dm, const QString &sql, const Binds &binds)
{
    // A closed connection, a failed prepare and a failed exec all end in one log line carrying the
    // reason, the SQL and its bound values. The caller sees only false.
    QString error;
    QSqlDatabase db = dm->database();
    if (!db.isOpen()) {
        error = noConnectionText();
    } else {
        QSqlQuery q(db);
        if (runStatement(q, sql, binds, &error))
            return true;
    }
    TFileOper::WriteLog(u"执行非查询语句时失败,DM_Main->ExecuteInfo中错误:"_s + error
                        + u" SQL语句:"_s + sql + describeBinds(binds));
    return false;
}

// Counts rows by reading every one of them. A result of 0 means either no rows or a failure, and
// only the log tells the two apart.
template<typename Binds>
static int countImpl(const TDM_Main *dm, const QString &sql, const Binds &binds)
{
    QString error;
    QSqlDatabase db = dm->database();
    if (!db.isOpen()) {
        error = noConnectionText();
    } else {
        QSqlQuery q(db);
        // Forward-only lets the driver stream the rows instead of keeping them all for scrolling
        // back.
        q.setForwardOnly(true);
        if (runStatement(q, sql, binds, &error)) {
            int n = 0;
            while (q.next())
                ++n;
            // A fetch that fails part way makes next() stop early. This check keeps such a partial
            // count from being returned as complete; 0 is returned and the failure logged instead.
            if (!q.lastError().isValid())
                return n;
            error = q.lastError().text();
        }
    }
    TFileOper::WriteLog(u"返回查询条数时失败，SQL语句:"_s + sql + describeBinds(binds)
                        + u"; DM_Main->GetRecordCount中错误:"_s + error);
    return 0;
}

// Returns the first column of the first row as text. An empty string stands alike for no row, a
// null or empty value and a failure; only a failure is logged.
template<typename Binds>
static QString scalarImpl(const TDM_Main *dm, const QString &sql, const Binds &binds)
{
    QString error;
    QSqlDatabase db = dm->database();
    if (!db.isOpen()) {
        error = noConnectionText();
    } else {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (runStatement(q, sql, binds, &error)) {
            if (q.next())
                return q.value(0).toString();
            // next() returning false with no error means an empty result, which is not logged.
            if (!q.lastError().isValid())
                return QString();
            error = q.lastError().text();
        }
    }
    TFileOper::WriteLog(u"根据SQL语句返回一个值时失败,SQL语句:"_s + sql + describeBinds(binds)
                        + u";DM_Main->GetScalarValue中错误原因:"_s + error);
    return QString();
}

// Each public helper forwards to the template for its bind kind: a map binds by name, a list by
// position.
bool TDM_Main::ExecuteInfo(const QString &sql, const QVariantMap &binds) { return executeImpl(this, sql, binds); }
bool TDM_Main::ExecuteInfo(const QString &sql, const QVariantList &binds) { return executeImpl(this, sql, binds); }
int TDM_Main::GetRecordCount(const QString &sql, const QVariantMap &binds) { return countImpl(this, sql, binds); }
int TDM_Main::GetRecordCount(const QString &sql, const QVariantList &binds) { return countImpl(this, sql, binds); }
QString TDM_Main::GetScalarValue(const QString &sql, const QVariantMap &binds) { return scalarImpl(this, sql, binds); }
QString TDM_Main::GetScalarValue(const QString &sql, const QVariantList &binds) { return scalarImpl(this, sql, binds); }

// ---- counters -------------------------------------------------------------------------

void TDM_Main::UpdatePersonStat(const QString &kind, const QString &collectType)
{
    // The column name is one of two fixed texts, never outside input.
    const QString column = kind == u"L"_s ? u"F_CollectLNum"_s : u"F_CollectFNum"_s;
    // collectType "0" picks the first fixed name and any other value picks the second. The name is
    // stored only when a new row is inserted.
    const QString name = collectType == u"0"_s ? u"二代证读卡采集"_s : u"手工采集"_s;
    // There is one row per terminal, collect type and day, with the day kept as an eight-digit
    // yyyyMMdd text.
    const QString day = QDate::currentDate().toString(u"yyyyMMdd"_s);
    const QString terminal = TerminalNum();

    // An existing row is bumped; otherwise a new one is created with both the kind column and the
    // total at 1. A failed lookup also yields an empty key and so leads to an insert.
    const QString key = GetScalarValue(
        u"SELECT F_COLLECTID FROM T_PersonStat WHERE F_ClientId=:client AND F_CollectType=:type"
        " AND F_CollectDate=:day"_s,
        QVariantMap{{u"client"_s, terminal}, {u"type"_s, collectType}, {u"day"_s, day}});
    if (!key.isEmpty()) {
        // The column is spliced into the text because a placeholder cannot name a column. The key
        // is bound as a number via toLongLong, which gives 0 for non-numeric text.
        ExecuteInfo(u"UPDATE T_PersonStat SET "_s + column + u"="_s + column
                        + u" + 1,F_CollectNum=F_CollectNum + 1 WHERE F_COLLECTID = :id"_s,
                    QVariantMap{{u"id"_s, key.toLongLong()}});
    } else {
        ExecuteInfo(u"INSERT INTO T_PersonStat(F_CollectType,F_CollectDate,"_s + column
                        + u",F_CollectNum,F_COLLECTNAME,F_CLIENTID)VALUES(:type,:day,1,1,:name,:client)"_s,
                    QVariantMap{{u"type"_s, collectType}, {u"day"_s, day}, {u"name"_s, name},
                                {u"client"_s, terminal}});
    }
}

// ---- photos ---------------------------------------------------------------------------

QString TDM_Main::GetPersonPhoto(const QString &personId, const QString &personType, const QString &flag)
{
    // Writes the stored photo to Temp/ShowImage.jpg under the install path and returns that path,
    // overwriting the file left by the previous call. No matching row gives an empty path without
    // a log; a failed query or file write gives an empty path with a log.
    QString error;
    QSqlDatabase db = database();
    if (!db.isOpen()) {
        error = noConnectionText();
    } else {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (runStatement(q, u"SELECT F_PHOTO FROM T_PersonPhoto WHERE F_PersonId = :id"
                            " AND F_PersonType = :type AND F_FLAG = :flag"_s,
                         QVariantMap{{u"id"_s, personId}, {u"type"_s, personType}, {u"flag"_s, flag}},
                         &error)) {
            if (!q.next())
                return QString();
            const QByteArray photo = q.value(0).toByteArray();
            // mkpath's result is not checked; a folder that cannot be made shows up as the open
            // error below.
            QDir().mkpath(ExePath + u"Temp"_s);
            const QString path = ExePath + u"Temp/ShowImage.jpg"_s;
            QFile f(path);
            // Success needs both the open and a write of every byte; otherwise the file's error
            // text is logged.
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(photo) == photo.size())
                return path;
            error = f.errorString();
        }
    }
    TFileOper::WriteLog(u"根据人员编号获取人员照片时失败,TDM_Main->GetPersonPhoto中错误:"_s + error);
    return QString();
}

// The alarm photo is decoded from memory: no temporary file named after the alarm id is
// needed, so nothing can be left behind or land outside Temp/.
QByteArray TDM_Main::fetchAlarmPhoto(const QString &alarmId, const QString &flag, bool *ok)
{
    *ok = false;
    QString error;
    QSqlDatabase db = database();
    if (!db.isOpen()) {
        error = noConnectionText();
    } else {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // The id and the flag are trimmed before binding, so padded values still match.
        if (runStatement(q, u"SELECT F_Photo FROM T_AlarmPhoto WHERE F_AlarmId=:id AND F_FLAG = :flag"_s,
                         QVariantMap{{u"id"_s, alarmId.trimmed()}, {u"flag"_s, flag.trimmed()}}, &error)) {
            *ok = true;
            // ok is set as soon as the query has run. An empty array with ok true therefore means
            // no row or a null photo, while ok false means a failure that has been logged.
            if (q.next() && !q.value(0).isNull())
                return q.value(0).toByteArray();
            return QByteArray();
        }
    }
    TFileOper::WriteLog(u"获取报警编号为:"_s + alarmId
                        + u" 的人员照片时失败,TDM_Main->Func_GetPersonPhoto中错误:"_s + error);
    return QByteArray();
}

bool TDM_Main::Func_GetPersonPhoto(const QString &alarmId, QImage *image, const QString &flag)
{
    bool ok = false;
    const QByteArray photo = fetchAlarmPhoto(alarmId, flag, &ok);
    // ok is not consulted: no row, a null photo and a failed query all return false, and only the
    // failed query is logged, by fetchAlarmPhoto.
    if (photo.isEmpty())
        return false;
    QImage loaded;
    // loadFromData detects the format from the bytes themselves. Data it cannot read is logged and
    // leaves image untouched.
    if (!loaded.loadFromData(photo)) {
        TFileOper::WriteLog(u"获取报警编号为:"_s + alarmId
                            + u" 的人员照片时失败,TDM_Main->Func_GetPersonPhoto中错误:图片格式无法识别"_s);
        return false;
    }
    // image may be null, in which case the call only reports whether the photo decodes.
    if (image)
        *image = loaded;
    return true;
}

// Decodes through the QImage overload and sets the pixmap only on success. With a null label the
// call just reports the result.
bool TDM_Main::Func_GetPersonPhoto(const QString &alarmId, QLabel *picture, const QString &flag)
{
    QImage image;
    if (!Func_GetPersonPhoto(alarmId, &image, flag))
        return false;
    if (picture)
        picture->setPixmap(QPixmap::fromImage(image));
    return true;
}

// ---- alarm texts ----------------------------------------------------------------------

QString TDM_Main::GetAlarmCaseInfo(const QString &alarmId, const QString &alarmType)
{
    // Every failure logs the alarm id and type and returns an empty string. An alarm with no row
    // also returns empty, but without a log.
    auto fail = [&](const QString &message) {
        TFileOper::WriteLog(u"获取报警编号为:"_s + alarmId + u"; 报警类型:"_s + alarmType
                            + u"的案情简介信息失败;错误原因:"_s + message);
        return QString();
    };
    QString sql;
    // Each known type reads its own table. Types 01 and 02 select the case text, unit, organiser
    // and contact in that column order; 03 selects only the case text.
    if (alarmType == u"01"_s)
        sql = u"SELECT JYAQ,ZB_DWXC,ZB_LXR,ZB_LXFS FROM T_AlarmZTRY WHERE F_AlarmId = :id"_s;
    else if (alarmType == u"02"_s)
        sql = u"SELECT F_NOTE,F_ORGID,F_DIRECTOR,F_LINKWAY FROM T_AlarmBKRY WHERE F_AlarmId = :id"_s;
    else if (alarmType == u"03"_s)
        sql = u"SELECT F_AQJJ FROM T_AlarmLKRY WHERE F_AlarmId = :id"_s;
    else
        return fail(u"未知的报警类型"_s);

    QSqlDatabase db = database();
    if (!db.isOpen())
        return fail(noConnectionText());
    QString error;
    QString unit, organiser, contact, caseText;
    {
        // The block ends the query before GetOrgName below runs another statement on the same
        // connection.
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!runStatement(q, sql, QVariantMap{{u"id"_s, alarmId}}, &error))
            return fail(error);
        if (!q.next())
            return QString();
        // Columns for types 01 and 02 are Base64 text and are decoded here. Column 0, the case
        // text, goes last into the result.
        auto text = [&q](int i) { return q.value(i).toString(); };
        if (alarmType == u"01"_s) {
            unit = TStrOper::DecodeBase64(text(1));
            organiser = TStrOper::DecodeBase64(text(2));
            contact = TStrOper::DecodeBase64(text(3));
            caseText = TStrOper::DecodeBase64(text(0));
        } else if (alarmType == u"02"_s) {
            unit = TStrOper::DecodeBase64(text(1)); // organisation id, named below
            organiser = TStrOper::DecodeBase64(text(2));
            contact = TStrOper::DecodeBase64(text(3));
            caseText = TStrOper::DecodeBase64(text(0));
        } else {
            // Type 03 has no contact columns, so unit, organiser and contact come from the station
            // identity and fixed texts. Its case text is used as stored, without decoding.
            unit = StationIdentity.DutyUnit;
            organiser = u"本单位临控"_s;
            contact = u"无"_s;
            caseText = text(0);
        }
    }
    // For type 02 the decoded column is an organisation id, replaced here by its name from
    // T_ZN_ORG.
    if (alarmType == u"02"_s)
        unit = GetOrgName(unit);
    // QChar(13) is a carriage return, which puts the case text on its own line after the three
    // bracketed fields.
    return u"主办单位["_s + unit + u"];主办人["_s + organiser + u"];主办联系方式["_s + contact
           + u"];"_s + QChar(13) + u"案情简介:"_s + caseText;
}

QString TDM_Main::GetAlarmZdryType(const QString &alarmId)
{
    // The stored type code is Base64 text and is decoded after the lookup.
    return TStrOper::DecodeBase64(GetScalarValue(
        u"SELECT F_ZDRYLX FROM T_AlarmBKRY WHERE F_AlarmId = :id"_s, QVariantMap{{u"id"_s, alarmId}}));
}

QString TDM_Main::GetOrgName(const QString &orgId)
{
    // An unknown id and a failed query both give an empty string; only the failed query is logged.
    return GetScalarValue(u"SELECT F_NAME FROM T_ZN_ORG WHERE F_ID=:id"_s,
                          QVariantMap{{u"id"_s, orgId}});
}

QString TDM_Main::GetZdryTypeName(const QString &typeCode)
{
    // Names come from ZdryType.ini under the key ZDRY_ followed by the code, so code 05 reads
    // ZDRY_05. A missing or empty entry gives 01.
    const QString value = TFileOper::ReadIniFile(ExePath + u"Config/ZdryType.ini"_s, u"ZDRYTYPE"_s,
                                                 u"ZDRY_"_s + typeCode);
    return value.isEmpty() ? u"01"_s : value;
}
