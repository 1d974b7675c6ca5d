#include "DbAccess.h"

#include "ZARNPublic.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

void bindAll(QSqlQuery &q, const QVariantMap &binds)
{
    for (auto it = binds.cbegin(); it != binds.cend(); ++it)
        q.bindValue(it.key().startsWith(u':') ? it.key() : u":"_s + it.key(), it.value());
}

void bindAll(QSqlQuery &q, const QVariantList &binds)
{
    for (const QVariant &v : binds)
        q.addBindValue(v);
}

// The format with %1 and %2 put in, in one pass (neither the statement nor the error can
// hold a placeholder that is filled again; a format may use either alone).
QString fill(const QString &format, const QString &statement, const QString &error)
{
    QString line;
    line.reserve(format.size() + statement.size() + error.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == u'%' && i + 1 < format.size()
            && (format.at(i + 1) == u'1' || format.at(i + 1) == u'2')) {
            line += format.at(i + 1) == u'1' ? statement : error;
            ++i;
        } else {
            line += format.at(i);
        }
    }
    return line;
}

QString errorText(const QSqlQuery &q)
{
    const QString text = q.lastError().text();
    return text.isEmpty() ? u"语句执行失败"_s : text;
}

template<typename Binds>
bool runImpl(QSqlQuery &q, const QString &sql, const Binds &binds, QString *error,
             const QString &logFormat)
{
    // Without values the text runs as it is: the server cannot prepare DDL.
    bool ok = binds.isEmpty() ? q.exec(sql) : q.prepare(sql);
    if (ok && !binds.isEmpty()) {
        bindAll(q, binds);
        ok = q.exec();
    }
    if (ok)
        return true;
    const QString why = errorText(q);
    DbAccess::logFailure(sql, binds, why, logFormat);
    if (error)
        *error = why;
    return false;
}

// Fails (logged) when the connection is not open; else hands a forward-only query to body.
template<typename Binds, typename Body>
bool onConnection(QSqlDatabase db, const QString &sql, const Binds &binds, QString *error,
                  const QString &logFormat, Body body)
{
    if (!db.isOpen()) {
        DbAccess::logFailure(sql, binds, DbAccess::noConnectionText(), logFormat);
        if (error)
            *error = DbAccess::noConnectionText();
        return false;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!runImpl(q, sql, binds, error, logFormat))
        return false;
    body(q);
    if (q.lastError().isValid()) { // a fetch that failed part way
        const QString why = errorText(q);
        DbAccess::logFailure(sql, binds, why, logFormat);
        if (error)
            *error = why;
        return false;
    }
    return true;
}

template<typename Binds>
QVariant scalarImpl(QSqlDatabase db, const QString &sql, const Binds &binds, bool *ok,
                    QString *error, const QString &logFormat)
{
    QVariant value;
    const bool ran = onConnection(db, sql, binds, error, logFormat, [&](QSqlQuery &q) {
        if (q.next())
            value = q.value(0);
    });
    if (ok)
        *ok = ran;
    return ran ? value : QVariant();
}

template<typename Binds>
int countImpl(QSqlDatabase db, const QString &sql, const Binds &binds, bool *ok,
              QString *error, const QString &logFormat)
{
    int n = 0;
    const bool ran = onConnection(db, sql, binds, error, logFormat, [&](QSqlQuery &q) {
        while (q.next())
            ++n;
    });
    if (ok)
        *ok = ran;
    return ran ? n : 0;
}

template<typename Binds>
bool rowsImpl(QSqlDatabase db, const QString &sql, const Binds &binds, QList<QVariantList> *out,
              QString *error, const QString &logFormat)
{
    QList<QVariantList> all;
    const bool ran = onConnection(db, sql, binds, error, logFormat, [&](QSqlQuery &q) {
        const int fields = q.record().count();
        while (q.next()) {
            QVariantList row;
            row.reserve(fields);
            for (int i = 0; i < fields; ++i)
                row << q.value(i);
            all << row;
        }
    });
    if (out)
        *out = ran ? all : QList<QVariantList>();
    return ran;
}

} // namespace

namespace DbAccess {

QString noConnectionText()
{
    return u"当前线程没有打开的数据库连接"_s;
}

QString describeValue(const QString &name, const QVariant &value)
{
    const QString lower = name.toLower();
    if (lower.contains(u"pass") || lower.contains(u"pwd"))
        return u"***"_s;
    if (value.isNull())
        return u"NULL"_s;
    if (value.metaType().id() == QMetaType::QByteArray)
        return u"<"_s + QString::number(value.toByteArray().size()) + u" bytes>"_s;
    return u"'"_s + value.toString() + u"'"_s;
}

QString describeBinds(const QVariantMap &binds)
{
    if (binds.isEmpty())
        return QString();
    QStringList parts;
    for (auto it = binds.cbegin(); it != binds.cend(); ++it)
        parts << it.key() + u"="_s + describeValue(it.key(), it.value());
    return u" [参数:"_s + parts.join(u", "_s) + u"]"_s;
}

QString describeBinds(const QVariantList &binds)
{
    if (binds.isEmpty())
        return QString();
    QStringList parts;
    for (const QVariant &v : binds)
        parts << describeValue(QString(), v);
    return u" [参数:"_s + parts.join(u", "_s) + u"]"_s;
}

void logFailure(const QString &sql, const QVariantMap &binds, const QString &error,
                const QString &format)
{
    if (!format.isEmpty())
        TFileOper::WriteLog(fill(format, sql + describeBinds(binds), error));
}

void logFailure(const QString &sql, const QVariantList &binds, const QString &error,
                const QString &format)
{
    if (!format.isEmpty())
        TFileOper::WriteLog(fill(format, sql + describeBinds(binds), error));
}

bool run(QSqlQuery &q, const QString &sql, const QVariantMap &binds, QString *error,
         const QString &logFormat)
{
    return runImpl(q, sql, binds, error, logFormat);
}

bool run(QSqlQuery &q, const QString &sql, const QVariantList &binds, QString *error,
         const QString &logFormat)
{
    return runImpl(q, sql, binds, error, logFormat);
}

bool execute(QSqlDatabase db, const QString &sql, const QVariantMap &binds, QString *error,
             const QString &logFormat)
{
    return onConnection(db, sql, binds, error, logFormat, [](QSqlQuery &) {});
}

bool execute(QSqlDatabase db, const QString &sql, const QVariantList &binds, QString *error,
             const QString &logFormat)
{
    return onConnection(db, sql, binds, error, logFormat, [](QSqlQuery &) {});
}

bool insert(QSqlDatabase db, const QString &table, const QVariantMap &values, QString *error,
            const QString &logFormat)
{
    QStringList holders;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        holders << u":"_s + it.key();
    return execute(db,
                   u"INSERT INTO "_s + table + u"("_s + values.keys().join(u',') + u")VALUES("_s
                       + holders.join(u',') + u")"_s,
                   values, error, logFormat);
}

QVariant scalar(QSqlDatabase db, const QString &sql, const QVariantMap &binds, bool *ok,
                QString *error, const QString &logFormat)
{
    return scalarImpl(db, sql, binds, ok, error, logFormat);
}

QVariant scalar(QSqlDatabase db, const QString &sql, const QVariantList &binds, bool *ok,
                QString *error, const QString &logFormat)
{
    return scalarImpl(db, sql, binds, ok, error, logFormat);
}

int rowCount(QSqlDatabase db, const QString &sql, const QVariantMap &binds, bool *ok,
             QString *error, const QString &logFormat)
{
    return countImpl(db, sql, binds, ok, error, logFormat);
}

int rowCount(QSqlDatabase db, const QString &sql, const QVariantList &binds, bool *ok,
             QString *error, const QString &logFormat)
{
    return countImpl(db, sql, binds, ok, error, logFormat);
}

bool rows(QSqlDatabase db, const QString &sql, const QVariantMap &binds, QList<QVariantList> *out,
          QString *error, const QString &logFormat)
{
    return rowsImpl(db, sql, binds, out, error, logFormat);
}

bool rows(QSqlDatabase db, const QString &sql, const QVariantList &binds, QList<QVariantList> *out,
          QString *error, const QString &logFormat)
{
    return rowsImpl(db, sql, binds, out, error, logFormat);
}

} // namespace DbAccess
