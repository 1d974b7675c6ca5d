/*
 * Holds the terminal's settings, run parameters and database access in one object, whose address
 * the constructor records for instance(). The constructor fixes the program folder and reads the
 * saved window place from Config/Config.ini. SetRunParameters() and GetConnectionDB() follow, and
 * then Func_GetLocalConfigInfo() reads each item from T_SysConfig through GetLocalConfig(), which
 * decodes it. Every statement runs on the named connection that database() returns, and the code
 * and region look-ups share lookup(), which counts its failures. PersonStoreSource() hands out
 * lambdas that capture this, so they hold only while the module exists.
 */
#include "ManualDataModule.h"

#include "ConfigDataModule.h"
#include "ConfigItemLoad.h"
#include "DbAccess.h"
#include "DbConnect.h"
#include "MainDataModule.h"
#include "OnlineCompare.h"
#include "PersonStat.h"
#include "TerminalConnection.h"
#include "ZARNPublic.h"
#include "ZarndesLib.h"

#include <QDate>
#include <QDateTime>

#include <exception>

using namespace Qt::StringLiterals;

namespace Manual {

namespace {

// The constructor sets this and the destructor clears it only while it still points at that
// object; with two modules, the later one wins.
TDM_Main *s_instance = nullptr;

// The resident query's password when item S0047 is empty: the setting [Security]
// ResidentQueryPass of Config/Config.ini, and without it the value the terminals have
// always used.
const QString DefaultResidentQueryPass = u"kmzq##B)D!F^J"_s;

bool toInt32(const QString &text, int *out)
{
    return TDM_Config::ToItemInteger(text, out);
}

QString notInteger(const QString &itemId, const QString &value)
{
    return TDM_Config::NotIntegerMessage(itemId, value);
}

} // namespace

TDM_Main::TDM_Main(const QString &exePath)
{
    s_instance = this;
    try {
        // An empty argument takes the running program's folder. A trailing '/' is added so that
        // ConfigIniPath() can append "Config/Config.ini" directly: "/opt/orvo" becomes
        // "/opt/orvo/".
        ExePath = exePath.isEmpty() ? TSysOper::GetExePath() : exePath;
        if (!ExePath.isEmpty() && !ExePath.endsWith(u'/'))
            ExePath += u'/';
        Version = TSysOper::GetVersion();
        const QString left = TFileOper::ReadIniFile(ConfigIniPath(), u"SysInfo"_s, u"FormLeft"_s);
        const QString top = TFileOper::ReadIniFile(ConfigIniPath(), u"SysInfo"_s, u"FormTop"_s);
        int l = 0;
        int t = 0;
        // A blank value counts as valid and leaves 0. FormLeft "" and FormTop "30" give 0 and 30,
        // while "x" in either keeps both at 0 and logs the bad value, the left one when both are
        // bad.
        const bool leftOk = left.trimmed().isEmpty() || toInt32(left, &l);
        const bool topOk = top.trimmed().isEmpty() || toInt32(top, &t);
        // A position that is not a number leaves both values 0, as before any move.
        if (leftOk && topOk) {
            FormLeft = l;
            FormTop = t;
        } else {
            TFileOper::WriteLog(u"初始化DM_Main模块失败,错误:"_s
                                + notInteger(u"FormLeft/FormTop"_s, leftOk ? top : left));
        }
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"初始化DM_Main模块失败,错误:"_s + QString::fromLocal8Bit(e.what()));
    }
}

TDM_Main::~TDM_Main()
{
    DbConnect::close(ConnectionName());
    if (s_instance == this)
        s_instance = nullptr;
}

TDM_Main *TDM_Main::instance() { return s_instance; }
QString TDM_Main::ConfigIniPath() const { return ExePath + u"Config/Config.ini"_s; }
QString TDM_Main::ConnectionName() { return u"OrvoManual_Main"_s; }
// With false, an existing connection is returned without being opened, and a missing name gives an
// invalid handle.
QSqlDatabase TDM_Main::database() const { return QSqlDatabase::database(ConnectionName(), false); }

bool TDM_Main::SetRunParameters(const QStringList &words, QString *error)
{
    if (words.isEmpty())
        return false;
    // Missing words read as empty, so fewer than ten words still fill every field.
    auto word = [&words](int i) { return i < words.size() ? words.at(i) : QString(); };
    bool ok = false;
    // Only word 0 has to parse: " 4711 " sets MainHandle to 4711, while "abc" returns before any
    // field is written.
    const qint64 handle = word(0).trimmed().toLongLong(&ok);
    if (!ok) {
        if (error)
            *error = u"'"_s + word(0) + u"' is not a valid integer value"_s;
        return false;
    }
    MainHandle = handle;
    QString *fields[] = {&CompanyType, &CustomerId, &CompanyId, &SerialNo, &UserId,
                         &JobNum, &UserName, &UserPhone, &DBCredential};
    // Words 1 to 9 go in order to CompanyType through DBCredential; any later word is ignored.
    for (int i = 0; i < 9; ++i)
        *fields[i] = word(i + 1);
    return true;
}

bool TDM_Main::GetConnectionDB()
{
    QString error;
    const auto result = TerminalConnection::open(ConnectionName(), ExePath, &error);
    if (result == TerminalConnection::Result::Opened)
        return true;
    // An empty template says nothing worth a log line; the box tells the operator.
    if (result != TerminalConnection::Result::NoTemplate)
        TFileOper::WriteLog(u"数据库连接失败,DM_Main->GetConnectionDB中错误:"_s + error);
    return false;
}

bool TDM_Main::ExecuteInfo(const QString &sql, const QVariantMap &binds)
{
    return DbAccess::execute(database(), sql, binds, nullptr, PersonStat::ExecuteLog);
}

QString TDM_Main::GetScalarValue(const QString &sql, const QVariantMap &binds, bool *ok)
{
    return DbAccess::scalar(database(), sql, binds, ok, nullptr, PersonStat::ScalarLog).toString();
}

// ---- items ----------------------------------------------------------------------------

QString TDM_Main::GetLocalConfig(const QString &itemId)
{
    // A blank id returns "" without a query.
    const QString id = itemId.trimmed();
    if (id.isEmpty())
        return QString();
    bool ok = false;
    QString error;
    // With Quiet and an error out-parameter, the failure is logged here with this module's own
    // text; only the first field, F_ItemValue, is used.
    const QVariant stored = DbAccess::scalar(database(), u"SELECT F_ItemValue,F_ItemType FROM T_SysConfig WHERE F_ItemId =:id"_s,
                                             QVariantMap{{u"id"_s, id}}, &ok, &error, DbAccess::Quiet);
    if (!ok) {
        TFileOper::WriteLog(u"获了本地配置信息失败,TDM_Main->GetLocalConfig错误:"_s + error);
        return QString();
    }
    const QString value = stored.toString().trimmed();
    if (value.isEmpty())
        return QString();
    // Only C0013, the terminal's own counter, is Base64 text.
    if (u"C0013"_s.contains(id))
        return TStrOper::DecodeBase64(value);
    QString text;
    // Every other item is decrypted from hexadecimal. A value that will not decrypt is logged and
    // gives "", the same as a missing item.
    if (!ZarndesLib::DecryptFromHex(value, text, &error)) {
        TFileOper::WriteLog(u"获了本地配置信息失败,TDM_Main->GetLocalConfig错误:"_s + error);
        return QString();
    }
    return text;
}

bool TDM_Main::SetLocalConfig(const QString &itemId, const QString &value)
{
    QString error;
    // Stores Base64 text, the form GetLocalConfig() reads back for C0013. An id with no row still
    // runs the UPDATE and returns true.
    if (DbAccess::execute(database(), u"UPDATE T_SysConfig Set F_ItemValue=:value WHERE F_ItemId =:id"_s,
                          QVariantMap{{u"value"_s, TStrOper::EncodeBase64(value).trimmed()},
                                      {u"id"_s, itemId.trimmed()}},
                          &error, DbAccess::Quiet))
        return true;
    TFileOper::WriteLog(u"更新常口查询参数失败,TDM_Main->SetLocalConfig错误:"_s + error);
    return false;
}

bool TDM_Main::Func_GetLocalConfigInfo()
{
    // Each item is read through GetLocalConfig(). A bad integer or account value returns fail(),
    // and the fields assigned before it keep their new values.
    TConfigItemLoad load([this](const QString &id) { return GetLocalConfig(id); },
                         u"获取本地配置信息失败,DM_Main->Func_GetLocalConfigInfo中错误:"_s);
    auto item = [&load](QStringView id) { return load.item(id); };
    const auto orDefault = &TConfigItemLoad::orDefault;
    auto integer = [&load](QStringView id, const QString &v, int *out) { return load.integer(id, v, out); };
    auto fail = [&load] { return load.fail(); };

    ForeignEntry = item(u"S0002");
    // S0001 must be a whole number, and a bad one ends the load before any later item is read.
    if (!integer(u"S0001", item(u"S0001"), &ConsistencyMode))
        return fail();
    ForeignCardChars = item(u"S0004");
    DefaultLCardType = item(u"S0021");
    DefaultFCardType = item(u"S0022");
    HmtDomestic = item(u"S0011");
    ServiceTel = item(u"S0007");

    CompareFlags = orDefault(item(u"S0041"), u"YYY"_s);
    BKTypeFilter = item(u"S0043");
    NationScheme = item(u"S0044");
    ResidentQueryURL = item(u"S0046");
    ResidentQueryPass = item(u"S0047");
    // An empty S0047 falls back to the [Security] setting, and without that to the built-in value.
    if (ResidentQueryPass.isEmpty()) {
        ResidentQueryPass = orDefault(TFileOper::ReadIniFile(ConfigIniPath(), u"Security"_s, u"ResidentQueryPass"_s),
                                      DefaultResidentQueryPass);
    }

    // An empty S0048 means 10000; a value that is not a number ends the load.
    const QString limit = item(u"S0048");
    if (limit.isEmpty())
        ResidentQueryLimit = 10000;
    else if (!integer(u"S0048", limit, &ResidentQueryLimit))
        return fail();

    // C0013 is "day-count": a day text followed by "-37" gives that day and count 37. Without a
    // dash, the whole text is the count and the day is empty. An empty item starts today's count
    // at 0.
    const QString counter = item(u"C0013");
    if (counter.isEmpty()) {
        ResidentQueryDate = QDate::currentDate().toString(u"yyyyMMdd"_s);
        ResidentQueryCount = 0;
    } else {
        const qsizetype dash = counter.indexOf(u'-');
        ResidentQueryDate = dash < 0 ? QString() : counter.left(dash).trimmed();
        if (!integer(u"C0013", dash < 0 ? counter : counter.mid(dash + 1), &ResidentQueryCount))
            return fail();
    }

    OnlineCompareMode = orDefault(item(u"S0049"), u"0"_s);
    KeyPersonQueryURL = item(u"S0051");

    // S0050 is split into the five query-account fields, and a value that cannot be split ends the
    // load.
    if (!load.queryAccount(item(u"S0050"), {&QueryUid, &QueryPwd, &QueryUserCardId, &QueryUserName, &QueryUserDept}))
        return fail();
    return true;
}

// ---- look-ups -------------------------------------------------------------------------

QString TDM_Main::lookup(const QString &sql, const QVariantMap &binds, const QString &logText, bool *ok)
{
    // *ok starts true, so an empty bind or a query without a row still reads as answered.
    if (ok)
        *ok = true;
    for (const QVariant &v : binds) {
        if (v.toString().isEmpty())
            return QString(); // an empty text is NULL on the server and matches nothing
    }
    bool ran = false;
    QString error;
    const QVariant value = DbAccess::scalar(database(), sql, binds, &ran, &error, DbAccess::Quiet);
    // Only a query that failed to run counts in m_lookUpFailures. A query that ran and found no
    // row gives "" and leaves the count alone.
    if (!ran) {
        TFileOper::WriteLog(logText + error);
        ++m_lookUpFailures;
        if (ok)
            *ok = false;
    }
    return value.toString().trimmed();
}

QString TDM_Main::Func_GetNameByCode(const QString &codeType, const QString &code, bool *ok)
{
    return lookup(u"SELECT F_NAME FROM T_CODE WHERE F_CODETYPE =:type AND F_CODE =:code"_s,
                  {{u"type"_s, codeType.trimmed()}, {u"code"_s, code.trimmed()}},
                  u"根据代码转名称失败,TDM_Main->Func_GetNameByCode错误:"_s, ok);
}

QString TDM_Main::Func_GetCodeByName(const QString &codeType, const QString &name, bool *ok)
{
    return lookup(u"SELECT F_CODE FROM T_CODE WHERE F_CODETYPE =:type AND F_NAME =:name"_s,
                  {{u"type"_s, codeType.trimmed()}, {u"name"_s, name.trimmed()}},
                  u"根据名称查找代码失败,DM_Main->Func_GetCodeByName错误:"_s, ok);
}

QString TDM_Main::Func_GetRegionNameById(const QString &code, bool *ok)
{
    return lookup(u"SELECT F_NAME FROM T_REGION WHERE F_CODE =:code"_s, {{u"code"_s, code.trimmed()}},
                  u"根据地区代码获取地区名称,TDM_Main->Func_GetRegionNameById错误:"_s, ok);
}

QString TDM_Main::Func_GetRegionIdByName(const QString &name, bool *ok)
{
    return lookup(u"SELECT F_CODE FROM T_REGION WHERE F_NAME =:name"_s, {{u"name"_s, name.trimmed()}},
                  u"根据地区名称获取地区代码失败,DM_Main->Func_GetRegionIdByName错误:"_s, ok);
}

QString TDM_Main::GetRegionNameWithFallback(const QString &code, bool *ok)
{
    bool answered = true;
    const QString c = code.trimmed();
    // Tries the full code, then its first four characters with "00", then its first two with
    // "0000": "110105" tries "110105", "110100" and "110000".
    for (const QString &candidate : QStringList{c, c.left(4) + u"00"_s, c.left(2) + u"0000"_s}) {
        const QString name = Func_GetRegionNameById(candidate, &answered);
        // A look-up that fails ends the search: a shorter code's name would stand in for a
        // name the database never said was missing.
        if (!answered || !name.isEmpty()) {
            if (ok)
                *ok = answered;
            return name;
        }
    }
    // No candidate had a name and each query was answered, so *ok is true with "".
    if (ok)
        *ok = true;
    return QString();
}

QStringList TDM_Main::Func_GetCodeNames(const QString &codeType)
{
    QList<QVariantList> rows;
    QString error;
    // Codes without an order number come first, as on the site's server.
    if (!DbAccess::rows(database(),
                        u"SELECT F_NAME FROM T_CODE WHERE F_CODETYPE =:type AND F_ISSHOW='Y'"
                        " ORDER BY F_ORDERID DESC NULLS FIRST, F_CODE ASC"_s,
                        QVariantMap{{u"type"_s, codeType.trimmed()}}, &rows, &error, DbAccess::Quiet)) {
        TFileOper::WriteLog(u"绑定代码文件失败,DM_Main->Func_BindCodeToComBoBox错误:"_s + error);
        return {};
    }
    // A failed read returns an empty list, the same result as a type with no shown codes.
    QStringList names;
    names.reserve(rows.size());
    for (const QVariantList &row : std::as_const(rows))
        names << row.value(0).toString().trimmed();
    return names;
}

// ---- counters -------------------------------------------------------------------------

void TDM_Main::UpdatePersonStat(const QString &kind)
{
    // Any kind other than exactly "L" is counted as "F", so "l" counts as foreign.
    PersonStat::count(database(), TerminalNum(), kind == u"L"_s ? u"L"_s : u"F"_s, u"1"_s);
}

QString TDM_Main::GetTodayCount(bool *ok)
{
    // Sums this terminal's rows for today's yyyyMMdd date with F_CollectType '1'. With no rows,
    // SUM yields NULL, which reads as "".
    return GetScalarValue(u"SELECT SUM(F_CollectNum) AS F_CollectNum FROM T_PersonStat WHERE F_ClientId=:client"
                          " AND F_CollectDate=:day AND F_CollectType='1'"_s,
                          {{u"client"_s, TerminalNum()},
                           {u"day"_s, QDate::currentDate().toString(u"yyyyMMdd"_s)}},
                          ok);
}

QString TDM_Main::GetZdryTypeName(const QString &typeCode)
{
    // The leading :: reaches the station's module of the same name, not this one.
    return ::TDM_Main::ZdryTypeNameIn(ExePath, typeCode);
}

void TDM_Main::SaveFormPlace(int left, int top)
{
    // The fields change only when both writes succeed, and FormTop is not written when FormLeft
    // fails.
    if (!TFileOper::WriteIniFile(ConfigIniPath(), u"SysInfo"_s, u"FormLeft"_s, QString::number(left))
        || !TFileOper::WriteIniFile(ConfigIniPath(), u"SysInfo"_s, u"FormTop"_s, QString::number(top)))
        return;
    FormLeft = left;
    FormTop = top;
}

// ---- what the shared units take -------------------------------------------------------

TCompareSettings TDM_Main::CompareSettings() const
{
    TCompareSettings s;
    s.CompareFlags = CompareFlags;
    s.BKTypeFilter = BKTypeFilter;
    s.NationScheme = NationScheme;
    s.OnlineCompareMode = OnlineCompareMode;
    s.TerminalNum = TerminalNum();
    s.ManualBuild = true;
    return s;
}

TZdryQueryAccount TDM_Main::ZdryAccount() const
{
    TZdryQueryAccount a;
    a.Url = KeyPersonQueryURL;
    a.Uid = QueryUid;
    a.Pwd = QueryPwd;
    a.UserCardId = QueryUserCardId;
    a.UserName = QueryUserName;
    a.UserDept = QueryUserDept;
    a.Hcly = CompanyType;
    return a;
}

TPersonStoreSource TDM_Main::PersonStoreSource()
{
    TPersonStoreSource s;
    s.program = TPersonStoreSource::Program::Manual;
    // Every lambda captures this, so the returned source must not be used after the module is
    // destroyed.
    s.connection = [this] { return database(); };
    s.openConnection = [this] {
        // Opened again in place while it exists: GetConnectionDB() drops the connection
        // before it opens a new one, and when the database is away that leaves none at all,
        // which no later statement can bring back (DbAccess opens again only a connection
        // that is there). So only a connection that is missing is made anew.
        QSqlDatabase db = database();
        // A connection that exists but is closed is revived in place. The result is true when it
        // was already open or the revival worked.
        if (db.isValid())
            return db.isOpen() || DbConnect::revive(db);
        return GetConnectionDB();
    };
    s.terminalNum = [this] { return TerminalNum(); };
    s.lastPersonId = [this] { return LastPersonId; };
    s.lastForeignId = [this] { return LastForeignId; };
    s.exePath = [this] { return ExePath; };
    s.compareFlags = [this] { return CompareFlags; };
    // Each comparison builds a TPersonCompare on the current connection and settings, and the
    // third argument is ignored.
    s.compare = [this](const TLPersonInfo &person, const QString &cardPhoto, const QString &) {
        TPersonCompare comparer(database(), CompareSettings());
        comparer.SetOnlineCompare([this](const TLPersonInfo &p, const QString &card, const QString &scene) {
            // The online client is built on every call from ZdryAccount(), so it always reads the
            // current account fields.
            TOnlineCompare online(ZdryAccount(), TOnlineCompareTarget{database(), TerminalNum(), ExePath, true});
            return online.Func_OnlineCompare(p, card, scene);
        });
        return comparer.Func_CompareAlarmAPI(person, cardPhoto);
    };
    return s;
}

} // namespace Manual
