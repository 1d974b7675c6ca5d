/*
 * Data module of the live query terminal. The constructor reads the saved window place from
 * Config.ini. SetRunParameters keeps the station's words, and GetConnectionDB opens the named
 * connection through TerminalConnection. Later statements run on that connection through DbAccess,
 * and a failure is logged and reported to the caller as a false flag or an empty value.
 * ListStatement is static: it builds the window's query text and binds without touching the
 * database.
 */
#include "QueryDataModule.h"

#include "PersonStat.h"

#include "DbAccess.h"
#include "DbConnect.h"
#include "PersonStat.h"
#include "SqlDialect.h"
#include "StationIdentity.h"
#include "TerminalConnection.h"
#include "ZARNPublic.h"

#include <QImage>

using namespace Qt::StringLiterals;

namespace {

// Missing or non-numeric text gives 0, as QString::toInt does, so a place never saved reads as
// 0,0.
int toPlace(const QString &text)
{
    return TStrOper::TrimStr(text).toInt();
}

} // namespace

TDM::TDM(const QString &exePath)
{
    // A throw is logged and the object still comes up; fields not yet read keep their defaults, so
    // the place can stay 0,0.
    try {
        ExePath = exePath.isEmpty() ? TSysOper::GetExePath() : exePath;
        Version = TSysOper::GetVersion();
        QueryFormLeft = toPlace(TFileOper::ReadIniFile(ConfigIniPath(), u"SysInfo"_s, u"QueryFormLeft"_s));
        QueryFormTop = toPlace(TFileOper::ReadIniFile(ConfigIniPath(), u"SysInfo"_s, u"QueryFormTop"_s));
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"初始化DM_Main模块失败,错误:"_s + QString::fromLocal8Bit(e.what()));
    }
}

TDM::~TDM()
{
    // The named connection is closed when the module ends, which in main() is after the window
    // that used it.
    DbConnect::close(ConnectionName());
}

QString TDM::ConfigIniPath() const { return ExePath + u"Config/Config.ini"_s; }
QString TDM::StationStorePath() const { return StationIdentityStore::defaultPath(ExePath); }
QString TDM::ConnectionName() { return u"OrvoQuery_Main"_s; }
// The false asks Qt not to open the connection, so ReconnectIfLost and the statements see its
// state as it is.
QSqlDatabase TDM::database() const { return QSqlDatabase::database(ConnectionName(), false); }

bool TDM::SetRunParameters(const QStringList &words)
{
    if (words.isEmpty())
        return false;
    QString *fields[] = {&CompanyType, &CustomerId, &CompanyId, &SerialNo, &DBCredential};
    // Words after the fifth are ignored and missing ones become empty: {"A","B"} gives CompanyType
    // "A", CustomerId "B", and empty CompanyId, SerialNo and DBCredential.
    for (int i = 0; i < 5; ++i)
        *fields[i] = i < words.size() ? words.at(i) : QString();
    return true;
}

bool TDM::GetConnectionDB()
{
    QString error;
    if (TerminalConnection::open(ConnectionName(), ExePath, &error) == TerminalConnection::Result::Opened)
        return true;
    TFileOper::WriteLog(u"数据库连接失败,DM->GetConnectionDB中错误:"_s + error);
    return false;
}

bool TDM::ReconnectIfLost()
{
    // A connection the server ended is opened again in place by the next statement, under
    // the grid that still holds a query on it; only one that never opened is opened here.
    const QSqlDatabase db = database();
    if (db.isValid())
        return db.isOpen();
    return GetConnectionDB();
}

QString TDM::GetScalarValue(const QString &sql, const QVariantMap &binds, bool *ran)
{
    bool ok = false;
    QString error;
    const QVariant value = DbAccess::scalar(database(), sql, binds, &ok, &error, DbAccess::Quiet);
    if (!ok)
        TFileOper::WriteLog(u"根据SQL语句返回一个值时失败,SQL语句:"_s + sql
                            + u";DM_Main->GetScalarValue中错误原因:"_s + error);
    if (ran)
        *ran = ok;
    return value.toString();
}

TQueryStatement TDM::ListStatement(bool cardReads, bool manualEntries, const QStringList &gates,
                                   DbConnect::Backend backend)
{
    TQueryStatement s;
    QString where;
    // Sources are joined with OR. Card reads plus gates {"7","9"} give " WHERE F_COLLECTTYPE='0'
    // OR (F_CLIENTID IN (:gate0,:gate1))" with gate0 "7" and gate1 "9"; gates alone give " WHERE
    // F_CLIENTID IN (:gate0,:gate1)" without the parentheses.
    if (cardReads)
        where = u" WHERE F_COLLECTTYPE='0'"_s;
    if (manualEntries)
        where += where.isEmpty() ? u" WHERE F_COLLECTTYPE='1'"_s : u" OR F_COLLECTTYPE='1'"_s;
    if (!gates.isEmpty()) {
        QStringList marks;
        for (int i = 0; i < gates.size(); ++i) {
            const QString name = u"gate"_s + QString::number(i);
            marks << u':' + name;
            s.binds.insert(name, gates.at(i));
        }
        const QString in = u"F_CLIENTID IN ("_s + marks.join(u',') + u')';
        where += where.isEmpty() ? QString(u" WHERE "_s + in) : QString(u" OR ("_s + in + u')');
    }
    // With nothing ticked there are no binds at all, not even :rowLimit.
    if (where.isEmpty())
        return {};
    // Newest first by F_ORDERID. The backend's FirstRows text comes last, after ORDER BY, and
    // rowLimit is bound for it.
    s.sql = u"SELECT F_PERSONID,F_NAME,F_SEX,F_BIRTHDAY,F_NATION,F_CARDNUM,F_ADDRESS,F_REGTIME,"
            "F_COLLECTTYPE,F_CLIENTID,F_ORDERID FROM V_LPERSON"_s
        + where + u" ORDER BY F_ORDERID DESC "_s + SqlDialect::statement(backend, u"FirstRows"_s);
    s.binds.insert(u"rowLimit"_s, RowLimit);
    return s;
}

QString TDM::Func_GetCollectCount(const QString &collectDate, bool *ran)
{
    const QString sql = u"SELECT SUM(F_CollectNum) AS F_CollectNum FROM T_PersonStat"_s;
    if (collectDate.isEmpty()) {
        // Every second on every terminal: the days before today are summed once a day.
        QString today, total, error;
        // The all-days total comes from PersonStat rather than from the SUM statement.
        const bool ok = PersonStat::collected(database(), &today, &total, &error);
        if (ran)
            *ran = ok;
        if (ok)
            return total;
        // Logged in the same form as a failed GetScalarValue, with the SUM text as the statement.
        TFileOper::WriteLog(PersonStat::ScalarLog.arg(sql, error));
        return QString();
    }
    // A given day goes through GetScalarValue with the date bound, not written into the text.
    return GetScalarValue(sql + u" WHERE F_CollectDate=:day"_s, {{u"day"_s, collectDate}}, ran);
}

QString TDM::Func_GetNameByCode(const QString &codeType, const QString &code)
{
    bool ran = false;
    QString error;
    // Both keys are trimmed before binding, so padded codes still match.
    const QVariant name = DbAccess::scalar(database(), u"SELECT F_NAME FROM T_CODE WHERE F_CODETYPE=:type AND F_CODE=:code"_s,
                                           {{u"type"_s, TStrOper::TrimStr(codeType)}, {u"code"_s, TStrOper::TrimStr(code)}},
                                           &ran, &error, DbAccess::Quiet);
    if (!ran)
        TFileOper::WriteLog(u"根据代码转名称失败,TDM_Main->Func_GetNameByCode错误:"_s + error);
    return TStrOper::TrimStr(name.toString());
}

bool TDM::Func_GetPersonPhoto(const QString &personId, QImage *image, const QString &flag)
{
    bool ran = false;
    QString error;
    const QVariant photo = DbAccess::scalar(database(), u"SELECT F_Photo FROM T_PersonPhoto WHERE F_PersonId=:id AND F_FLAG=:flag"
                                                        " AND F_PersonType='L'"_s,
                                            {{u"id"_s, TStrOper::TrimStr(personId)}, {u"flag"_s, TStrOper::TrimStr(flag)}},
                                            &ran, &error, DbAccess::Quiet);
    // A failed statement leaves *image untouched.
    if (!ran) {
        TFileOper::WriteLog(u"获取编号为:"_s + personId + u" 的人员照片时失败,TDM->Func_GetPersonPhoto中错误:"_s + error);
        return false;
    }
    // The photo goes straight from the row into the image: no file in Temp/ is needed.
    return !photo.isNull() && image->loadFromData(photo.toByteArray());
}

void TDM::SaveFormPlace(int left, int top)
{
    TFileOper::WriteIniFile(ConfigIniPath(), u"SysInfo"_s, u"QueryFormLeft"_s, QString::number(left));
    TFileOper::WriteIniFile(ConfigIniPath(), u"SysInfo"_s, u"QueryFormTop"_s, QString::number(top));
    // The fields follow the file, so later reads of the place need no ini access.
    QueryFormLeft = left;
    QueryFormTop = top;
}
