// TConfigItemLoad: what the item loads of the station program (TDM_Config) and of the manual
// entry terminal (Manual::TDM_Main) share: an item read through the module's own
// GetLocalConfig (each keeps its own encoding rule), the default of an empty item, whole
// numbers and the key-person query account (item S0050) that stop the load when they are
// wrong, and the one log line of a stopped load.
//
// Made on the stack of a Func_GetLocalConfigInfo, on the thread that runs it.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <functional>

class TConfigItemLoad
{
public:
    using Reader = std::function<QString(const QString &itemId)>;

    // failureLog: the text the log line of a stopped load begins with.
    TConfigItemLoad(Reader read, const QString &failureLog);

    QString item(QStringView itemId) const;
    static QString orDefault(const QString &value, const QString &def);

    // value as a whole number into *out; when it is none the load stops at that item
    // (*out unchanged, false).
    bool integer(QStringView itemId, const QString &value, int *out);

    // Item S0050 split as the peers split it: no piece leaves the fields as they are; five
    // or more fill uid, password, card id, name and department, each trimmed; one to four
    // stop the load.
    bool queryAccount(const QString &value, const std::array<QString *, 5> &fields);

    // Logs the failure that stopped the load; false, for `return load.fail();`.
    bool fail() const;

    // Why the load stopped; a step may also set it itself before fail().
    QString failure;

private:
    Reader m_read;
    QString m_failureLog;
};
