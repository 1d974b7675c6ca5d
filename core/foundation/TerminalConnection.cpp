/*
 * Opens a terminal's database connection from the station's files: the DBConn template of
 * Config.ini, then DBCredential read from the identity store, then the driver. Each step that
 * fails stops there and returns its own Result, with a log line in *error.
 */
#include "TerminalConnection.h"

#include "DbConnect.h"
#include "StationIdentity.h"

using namespace Qt::StringLiterals;

namespace TerminalConnection {

Result open(const QString &connectionName, const QString &exePath, QString *error)
{
    // Closing first makes a second call a clean reopen under the same name rather than a clash
    // with the old connection.
    DbConnect::close(connectionName);
    const QString tpl = DbConnect::readTemplate(exePath);
    if (tpl.trimmed().isEmpty()) {
        *error = u"Config.ini中没有数据库连接串DBConn"_s;
        return Result::NoTemplate;
    }
    TStationIdentity identity;
    QString why;
    if (!StationIdentityStore::read(StationIdentityStore::defaultPath(exePath), &identity, &why)) {
        *error = u"读取站点身份信息失败:"_s + why;
        return Result::NoIdentity;
    }
    if (!DbConnect::open(connectionName, tpl, identity.DBCredential, &why, exePath)) {
        *error = why;
        return Result::OpenFailed;
    }
    error->clear();
    return Result::Opened;
}

} // namespace TerminalConnection
