/*
 * Helpers a configuration load uses on its stack. Items are read through the supplied reader, and
 * empty ones take defaults. Integer and S0050 parsing store the reason in failure and return
 * false, and fail() writes that reason after the log prefix, so a failing step ends with return
 * fail().
 */
#include "ConfigItemLoad.h"

#include "ConfigDataModule.h"
#include "ZARNPublic.h"

#include <QStringList>

using namespace Qt::StringLiterals;

TConfigItemLoad::TConfigItemLoad(Reader read, const QString &failureLog)
    : m_read(std::move(read)), m_failureLog(failureLog)
{
}

QString TConfigItemLoad::item(QStringView itemId) const
{
    return m_read(itemId.toString());
}

QString TConfigItemLoad::orDefault(const QString &value, const QString &def)
{
    return value.isEmpty() ? def : value;
}

bool TConfigItemLoad::integer(QStringView itemId, const QString &value, int *out)
{
    if (TDM_Config::ToItemInteger(value, out))
        return true;
    failure = TDM_Config::NotIntegerMessage(itemId.toString(), value);
    return false;
}

bool TConfigItemLoad::queryAccount(const QString &value, const std::array<QString *, 5> &fields)
{
    const QStringList account = TDM_Config::SplitItemList(value);
    if (account.isEmpty())
        return true;
    // Example: a value splitting into "a","b","c" gives three pieces and the failure text "List
    // index out of bounds (3) (S0050)"; the fields stay unchanged.
    if (account.size() < 5) {
        failure = u"List index out of bounds ("_s + QString::number(account.size()) + u") (S0050)"_s;
        return false;
    }
    for (size_t i = 0; i < fields.size(); ++i)
        *fields[i] = account.at(qsizetype(i)).trimmed();
    return true;
}

bool TConfigItemLoad::fail() const
{
    TFileOper::WriteLog(m_failureLog + failure);
    return false;
}
