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

bool TAlarmWriter::Write(const TAlarm &alarm, QString *error, QString *alarmIdOut)
{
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
bool TAlarmWriter::insertAlarmRow(const TAlarm &alarm, const QString &alarmId, QString *error)
{
    const TLPersonInfo empty;
    const TLPersonInfo &p = alarm.Person ? *alarm.Person : empty;
    const QString &last = alarm.LastColumn;
    const QVariantMap values{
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
        {last, alarm.LastValue},
    };
    return DbAccess::execute(m_db,
                         u"INSERT INTO "_s + alarm.Table
                             + u"(F_AlarmId,F_PersonId,F_Name,F_Name_Py,F_Sex,F_Nation,"
                               "F_BirthDay,F_CardType,F_CardNum,F_Region,F_Address,F_RegTime,F_CompanyNum,"
                               "F_TerminalNum,F_AlarmTime,F_AlarmType,F_IsShow,F_IsDeal,F_CollectType,"_s
                             + last
                             + u")VALUES(:F_AlarmId,:F_PersonId,:F_Name,:F_Name_Py,:F_Sex,:F_Nation,:F_BirthDay,"
                               ":F_CardType,:F_CardNum,:F_Region,:F_Address,:F_RegTime,:F_CompanyNum,"
                               ":F_TerminalNum,:F_AlarmTime,:F_AlarmType,:F_IsShow,:F_IsDeal,:F_CollectType,:"_s
                             + last + u")"_s,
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
