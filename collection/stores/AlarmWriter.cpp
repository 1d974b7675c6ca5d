#include "AlarmWriter.h"

#include "DbAccess.h"
#include "LPersonInfo.h"
#include "SqlDialect.h"
#include "ZARNPublic.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

TAlarmWriter::TAlarmWriter(QSqlDatabase db, const QString &terminalNum)
    : m_db(db), m_terminalNum(terminalNum)
{
}

QString TAlarmWriter::FormatAlarmId(const QString &terminalNum, qint64 sequenceValue)
{
    return terminalNum + QDate::currentDate().toString(u"yyyyMMdd"_s)
        + QString::number(sequenceValue).rightJustified(4, u'0');
}

QString TAlarmWriter::MakeAlarmId(QSqlDatabase db, const QString &terminalNum, QString *error)
{
    QString e;
    const qint64 value = SqlDialect::nextAlarmSequence(db, &e);
    if (value < 0) {
        if (error)
            *error = e.isEmpty() ? u"no sequence value"_s : e;
        return QString();
    }
    return FormatAlarmId(terminalNum, value);
}

QString TAlarmWriter::DrawAlarmId()
{
    QString error;
    const QString id = MakeAlarmId(m_db, m_terminalNum, &error);
    if (id.isEmpty()) {
        const QString line = u"重新生成报警编号失败,错误原因:"_s + error;
        if (m_log)
            m_log(line);
        else
            TFileOper::WriteLog(line);
    }
    return id;
}

TAlarmWriter::OneStatement TAlarmWriter::writeInOneStatement(const TAlarm &alarm, QString *alarmId,
                                                             QString *error)
{
    // Only inside a transaction: a statement that fails there leaves nothing behind for
    // certain, and the caller gives the whole transaction up. On its own, a lost answer
    // would leave an alarm whose id nobody knows.
    const QString nextValue = SqlDialect::nextAlarmValueExpression(m_db);
    if (nextValue.isEmpty() || !DbAccess::Transaction::isOpenOn(m_db))
        return OneStatement::NotTried;
    if (!alarm.CopyTable.isEmpty() && !alarm.CopyFromList())
        return OneStatement::NotTried;
    QList<QPair<QString, QByteArray>> photos;
    for (const auto &[flag, file] : {std::pair{u"0"_s, alarm.CardPhotoFile}, std::pair{u"1"_s, alarm.ScenePhotoFile}}) {
        if (file.isEmpty())
            continue;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return OneStatement::NotTried;   // the long way reports the unreadable photo
        photos.append({flag, f.readAll()});
    }

    // Table and column names are the callers' constants; every value is bound.
    QStringList names, values;
    QVariantMap binds;
    const QList<QPair<QString, QVariant>> row = alarmRow(alarm, QString());
    for (const auto &[column, value] : row) {
        names << column;
        if (column == u"F_AlarmId"_s) {
            values << u"CAST(:idPrefix AS VARCHAR) || lpad(s.v,GREATEST(4,length(s.v)),'0')"_s;
            continue;
        }
        values << u"CAST(:"_s + column + u" AS VARCHAR)"_s;
        binds.insert(column, value);
    }
    binds.insert(u"idPrefix"_s, QString(m_terminalNum + QDate::currentDate().toString(u"yyyyMMdd"_s)));
    QString sql = u"WITH a AS (INSERT INTO "_s + alarm.Table + u"("_s + names.join(u',') + u") SELECT "_s
                  + values.join(u',') + u" FROM (SELECT "_s + nextValue + u" AS v) s RETURNING F_AlarmId)"_s;
    if (!alarm.CopyTable.isEmpty()) {
        QStringList listColumns;
        for (const QString &c : alarm.Columns)
            listColumns << u"l."_s + c;
        sql += u",c AS (INSERT INTO "_s + alarm.CopyTable + u"(F_AlarmId,"_s + alarm.Columns.join(u',')
               + u") SELECT a.F_AlarmId,"_s + listColumns.join(u',') + u" FROM "_s + alarm.ListTable
               + u" l CROSS JOIN a WHERE l."_s + alarm.KeyColumn + u"=:key RETURNING 1)"_s;
        binds.insert(u"key"_s, alarm.Key);
    }
    const QString photoTime = QDateTime::currentDateTime().toString(u"yyyyMMddHHmm"_s);
    for (const auto &[flag, bytes] : photos) {
        sql += u",p"_s + flag + u" AS (INSERT INTO T_AlarmPhoto(F_ID,F_AlarmId,F_PersonType,F_Photo,F_Flag,F_Time)"
                                  " SELECT a.F_AlarmId || '"_s + flag + u"',a.F_AlarmId,'L',:photo"_s + flag
               + u",'"_s + flag + u"',CAST(:time"_s + flag + u" AS VARCHAR) FROM a)"_s;
        binds.insert(u"photo"_s + flag, QVariant(bytes));
        binds.insert(u"time"_s + flag, QVariant(photoTime));
    }
    sql += alarm.CopyTable.isEmpty() ? u" SELECT F_AlarmId,1 FROM a"_s
                                     : u" SELECT a.F_AlarmId,(SELECT COUNT(*) FROM c) FROM a"_s;
    QList<QVariantList> rows;
    if (!DbAccess::rows(m_db, sql, binds, &rows, error, DbAccess::Quiet) || rows.isEmpty())
        return OneStatement::Failed;
    *alarmId = rows.first().value(0).toString();
    if (rows.first().value(1).toLongLong() == 0) {
        // As the long way says it: the alarm row and its photos stand, the entry went away.
        *error = u"报警编号:"_s + *alarmId + u";"_s + alarm.CopyTable + u": 名单记录已不存在:"_s + alarm.Key;
        return OneStatement::CopyMissing;
    }
    return OneStatement::Whole;
}

bool TAlarmWriter::Write(const TAlarm &alarm, QString *error, QString *alarmIdOut)
{
    {
        QString drawn;
        switch (writeInOneStatement(alarm, &drawn, error)) {
        case OneStatement::NotTried:
            break;
        case OneStatement::Whole:
            if (alarmIdOut)
                *alarmIdOut = drawn;
            return true;
        case OneStatement::CopyMissing:
        case OneStatement::Failed:
            if (alarmIdOut)
                *alarmIdOut = drawn;
            return false;
        }
    }
    const QString alarmId = DrawAlarmId();
    if (alarmIdOut)
        *alarmIdOut = alarmId;
    if (alarmId.isEmpty()) {
        *error = NoAlarmIdText;
        return false;
    }
    const QList<QPair<QString, QString>> photos{{u"0"_s, alarm.CardPhotoFile}, {u"1"_s, alarm.ScenePhotoFile}};

    // The alarm row, its copy and its photos commit together. When one of them is refused
    // (or the transaction cannot be had) none stays, and they are written again one by one
    // below, where a failing copy or photo does not cost the alarm row or the other rows.
    bool together = false;
    bool commitFailed = false;
    {
        DbAccess::Transaction transaction(m_db);
        if (transaction.begun()) {
            QString e;
            together = insertAlarmRow(alarm, alarmId, &e)
                       && (alarm.CopyTable.isEmpty() || insertCopy(alarm, alarmId, &e));
            for (const auto &photo : photos) {
                together = together
                           && (photo.second.isEmpty() || InsertAlarmPhoto(m_db, alarmId, photo.first, photo.second, &e));
            }
            if (together) {
                together = transaction.commit(&e);
                commitFailed = !together;
            }
        }
    }
    if (together)
        return true;
    if (commitFailed) {
        // The answer to the commit was lost: the alarm row tells whether it went through.
        bool ok = false;
        const QVariant n = DbAccess::scalar(m_db, u"SELECT COUNT(*) FROM "_s + alarm.Table + u" WHERE F_AlarmId=:id"_s,
                                            QVariantMap{{u"id"_s, alarmId}}, &ok, nullptr, DbAccess::Quiet);
        if (ok && n.toLongLong() > 0)
            return true;
    }

    if (!insertAlarmRow(alarm, alarmId, error))
        return false;

    // The alarm row stands: a failing copy or photo is reported, but the remaining rows of
    // the alarm are still written.
    QStringList errors;
    QString e;
    if (!alarm.CopyTable.isEmpty() && !insertCopy(alarm, alarmId, &e))
        errors << e;
    for (const auto &photo : photos) {
        if (!photo.second.isEmpty() && !InsertAlarmPhoto(m_db, alarmId, photo.first, photo.second, &e))
            errors << e;
    }
    if (!errors.isEmpty()) {
        *error = u"报警编号:"_s + alarmId + u";"_s + errors.join(u';');
        return false;
    }
    return true;
}

// T_AlarmInfo and T_AlarmGWRY share every column but the last, which is given with its value.
QList<QPair<QString, QVariant>> TAlarmWriter::alarmRow(const TAlarm &alarm, const QString &alarmId) const
{
    const TLPersonInfo empty;
    const TLPersonInfo &p = alarm.Person ? *alarm.Person : empty;
    return {
        {u"F_AlarmId"_s, alarmId},
        {u"F_PersonId"_s, p.PersonId},
        {u"F_Name"_s, p.Name},
        {u"F_Name_Py"_s, p.Name_PY},
        {u"F_Sex"_s, p.Sex},
        {u"F_Nation"_s, p.Nation},
        {u"F_BirthDay"_s, p.BirthDay},
        {u"F_CardType"_s, p.CardType},
        {u"F_CardNum"_s, p.CardNum},
        {u"F_Region"_s, p.Region},
        {u"F_Address"_s, p.Address},
        {u"F_RegTime"_s, p.RegTime},
        {u"F_CompanyNum"_s, p.CompanyNum},
        {u"F_TerminalNum"_s, p.TerminalNum},
        {u"F_AlarmTime"_s, TDateOper::GetNowStamp()},
        {u"F_AlarmType"_s, alarm.AlarmType},
        {u"F_IsShow"_s, u"0"_s},
        {u"F_IsDeal"_s, u"0"_s},
        {u"F_CollectType"_s, p.CollectType},
        {alarm.LastColumn, alarm.LastValue},
    };
}

bool TAlarmWriter::insertAlarmRow(const TAlarm &alarm, const QString &alarmId, QString *error)
{
    QStringList names, holders;
    QVariantMap values;
    for (const auto &[column, value] : alarmRow(alarm, alarmId)) {
        names << column;
        holders << u":"_s + column;
        values.insert(column, value);
    }
    return DbAccess::execute(m_db, u"INSERT INTO "_s + alarm.Table + u"("_s + names.join(u',') + u")VALUES("_s
                                       + holders.join(u',') + u")"_s,
                             values, error, DbAccess::Quiet);
}

bool TAlarmWriter::insertCopy(const TAlarm &alarm, const QString &alarmId, QString *error)
{
    if (!alarm.CopyFromList()) {
        QVariantMap values = alarm.CopyValues;
        values.insert(u"F_ALARMID"_s, alarmId);
        return DbAccess::insert(m_db, alarm.CopyTable, values, error, DbAccess::Quiet);
    }
    // The database copies the entry itself. Table and column names are our constants; the
    // id and the key are bound.
    const QString cols = alarm.Columns.join(u',');
    int copied = 0;
    if (!DbAccess::query(m_db,
                         u"INSERT INTO "_s + alarm.CopyTable + u"(F_AlarmId,"_s + cols + u") SELECT "_s
                             + u"CAST(:alarmId AS VARCHAR(64)),"_s + cols + u" FROM "_s + alarm.ListTable
                             + u" WHERE "_s + alarm.KeyColumn + u"=:key"_s,
                         QVariantMap{{u"alarmId"_s, alarmId}, {u"key"_s, alarm.Key}},
                         [&copied](QSqlQuery &q) { copied = q.numRowsAffected(); }, error, DbAccess::Quiet))
        return false;
    if (copied == 0) {
        // The entry went away between the look-up and the copy (another system maintains
        // the list): the alarm row stands, say so.
        *error = alarm.CopyTable + u": 名单记录已不存在:"_s + alarm.Key;
        return false;
    }
    return true;
}

bool TAlarmWriter::InsertAlarmPhoto(QSqlDatabase db, const QString &alarmId, const QString &flag,
                                    const QString &photoFile, QString *error)
{
    QFile file(photoFile);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = u"照片文件无法读取:"_s + photoFile + u" ("_s + file.errorString() + u")"_s;
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    return DbAccess::execute(db,
                         u"INSERT INTO T_AlarmPhoto(F_ID,F_AlarmId,F_PersonType,F_Photo,F_Flag,F_Time)"
                         "VALUES(:F_ID,:F_AlarmId,:F_PersonType,:F_Photo,:F_Flag,:F_Time)"_s,
                         QVariantMap{{u"F_ID"_s, QString(alarmId + flag)},
                                     {u"F_AlarmId"_s, alarmId},
                                     {u"F_PersonType"_s, u"L"_s},
                                     {u"F_Photo"_s, bytes},
                                     {u"F_Flag"_s, flag},
                                     {u"F_Time"_s, QDateTime::currentDateTime().toString(u"yyyyMMddHHmm"_s)}},
                         error, DbAccess::Quiet);
}
