/*
 * Supplies the person stores with their view of the station program and with shared storage
 * helpers. TPersonStoreSource::station() packs lambdas that read TDM_Main and TDM_Config at each
 * call, so a store always sees the current connection, terminal number, last person id, program
 * path and compare flags. The PersonStore functions number person ids, test whether an id is
 * taken, stage a photo blob through a file under Temp to decode it, and insert a person row. The
 * insert retries across lost answers and taken ids by asking holderOf who owns the id after each
 * failure.
 */
#include "PersonStoreSource.h"

#include "ConfigDataModule.h"
#include "DbAccess.h"
#include "DbConnect.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

// Every lambda looks the singleton up when called, not when built, so a missing instance gives an
// empty connection or text instead of failing.
TPersonStoreSource TPersonStoreSource::station()
{
    TPersonStoreSource s;
    s.program = Program::Station;
    s.connection = [] {
        TDM_Main *dm = TDM_Main::instance();
        return dm ? dm->database() : QSqlDatabase();
    };
    s.openConnection = [] {
        TDM_Main *dm = TDM_Main::instance();
        if (!dm)
            return false;
        QSqlDatabase db = dm->database();
        if (db.isOpen())
            return true;
        // Reopen the closed connection in place, so that stores still holding it keep
        // working; build it anew from the template only when that fails.
        DbAccess::forgetStatements(db.connectionName());
        if (db.isValid() && db.open() && DbConnect::applySessionSettings(db))
            return true;
        return dm->GetConnectionDB();
    };
    s.terminalNum = [] {
        TDM_Main *dm = TDM_Main::instance();
        return dm ? dm->TerminalNum() : QString();
    };
    s.lastPersonId = [] {
        TDM_Main *dm = TDM_Main::instance();
        return dm ? dm->LastPersonId : QString();
    };
    // The station hands out no foreign ids.
    s.lastForeignId = [] { return QString(); };
    s.exePath = [] {
        TDM_Main *dm = TDM_Main::instance();
        return dm ? dm->ExePath : QString();
    };
    s.compareFlags = [] {
        TDM_Config *cfg = TDM_Config::instance();
        return cfg ? cfg->CompareFlags : QString();
    };
    return s;
}

// Same as station(), but bound to the given connection: reopening it never falls back to the
// TDM_Main template connection. The captured copy is mutable because open() changes it.
TPersonStoreSource TPersonStoreSource::station(const QSqlDatabase &db)
{
    TPersonStoreSource s = station();
    s.connection = [db] { return db; };
    s.openConnection = [conn = QSqlDatabase(db)]() mutable {
        if (conn.isOpen())
            return true;
        DbAccess::forgetStatements(conn.connectionName());
        return conn.open() && DbConnect::applySessionSettings(conn);
    };
    return s;
}

namespace PersonStore {

// For example, prefix "ABC", letter "P" and last "ABCP99" give the counter incremented from "99".
// mid(n + 1) skips the letter of last. An empty last, another prefix or an empty increment
// restarts at "01".
QString nextId(const QString &prefix, const QString &letter, const QString &last)
{
    const int n = int(prefix.size());
    if (!last.isEmpty() && prefix.trimmed() == last.left(n).trimmed()) {
        // The whole counter, not just two characters: after "99" comes "100", and the next
        // one must be "101", never "11" again.
        const QString counter = TStrOper::IncNumStr(last.mid(n + 1));
        if (!counter.isEmpty())
            return prefix + letter + counter;
    }
    return prefix + letter + u"01"_s;
}

// The last non-digit is taken as the letter and everything before it as the prefix. For example,
// "ABCP07" gives nextId("ABC", "P", "ABCP07"). An id of digits only just gets "01" appended.
QString bumpId(const QString &id)
{
    qsizetype letterAt = id.size() - 1;
    while (letterAt >= 0 && id.at(letterAt).isDigit())
        --letterAt;
    if (letterAt < 0)
        return id + u"01"_s;
    return nextId(id.left(letterAt), id.mid(letterAt, 1), id);
}

// Returns the first candidate not found in view. A failing look-up also stops the search and
// returns the candidate as it stands, as does reaching 10000 bumps.
QString firstFreeId(QSqlDatabase db, const QString &view, const QString &id)
{
    QString free = id;
    for (int guard = 0; guard < 10000; ++guard) {
        bool ok = false;
        if (!idStored(db, view, free, &ok) || !ok)
            break;
        free = bumpId(free);
    }
    return free;
}

// Every character other than an ASCII letter, a digit, '-' or '_' becomes '_'. For example, "../7"
// becomes "___7", so the name cannot leave Temp.
QString photoStagingFile(const QString &exePath, const QString &personId)
{
    // The id names a file: keep it inside Temp whatever the row holds.
    QString name = personId;
    for (QChar &c : name) {
        const bool plain = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z')
                           || (c >= u'a' && c <= u'z') || c == u'-' || c == u'_';
        if (!plain)
            c = u'_';
    }
    return exePath + u"Temp/"_s + name + u".jpg"_s;
}

// ok is false when the statement failed or gave no value; the result is then false too.
bool idStored(QSqlDatabase db, const QString &view, const QString &personId, bool *ok)
{
    // view is one of the two constants of the stores, never outside input.
    const QVariant n = DbAccess::scalar(db, u"SELECT COUNT(*) FROM "_s + view + u" WHERE F_PersonId=:id"_s,
                                        QVariantMap{{u"id"_s, personId}}, ok, nullptr, DbAccess::Quiet);
    *ok = *ok && n.isValid();
    return *ok && n.toLongLong() > 0;
}

// Gives false with an empty error when there is no row or the photo is null. The blob is decoded
// by loading it back from the staging file.
bool readPhoto(QSqlDatabase db, const QString &exePath, const QString &personId,
               const QString &flag, const QString &personType, QImage *image, QString *error)
{
    error->clear();
    const QString file = photoStagingFile(exePath, personId);
    bool shown = false;
    {
        QList<QVariantList> rows;
        if (!DbAccess::rows(db, u"SELECT F_PersonId,F_Photo FROM T_PersonPhoto WHERE F_PersonId=:id"
                                " AND F_FLAG = :flag AND F_PersonType=:type"_s,
                            QVariantMap{{u"id"_s, personId.trimmed()}, {u"flag"_s, flag.trimmed()},
                                        {u"type"_s, personType}},
                            &rows, error, DbAccess::Quiet))
            return false;
        if (!rows.isEmpty() && !rows.first().value(1).isNull()) {
            const QByteArray photo = rows.first().value(1).toByteArray();
            QDir().mkpath(QFileInfo(file).absolutePath());
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                *error = u"无法写入照片文件:"_s + file + u" "_s + out.errorString();
            } else {
                const bool written = out.write(photo) == photo.size();
                out.close();
                QImage loaded;
                if (!written)
                    *error = u"无法写入照片文件:"_s + file + u" "_s + out.errorString();
                else if (!loaded.load(file))
                    *error = u"图片格式无法识别"_s;
                else {
                    *image = loaded;
                    shown = true;
                }
            }
        }
    }
    // The staging file is removed whether decoding worked or not. A failing query returns before
    // this point.
    if (QFile::exists(file))
        QFile::remove(file);
    return shown;
}

// Mine only when the first row's order id, card number and registration time all equal mine as
// text. On a failed look-up, ok is false and Nobody is returned.
Holder holderOf(QSqlDatabase db, const QString &table, const QString &view, const QString &id,
                const RowMark &mine, bool *ok)
{
    QList<QVariantList> rows;
    // table is one of the stores' constants, never outside input.
    *ok = DbAccess::rows(db, u"SELECT F_OrderId,F_CardNum,F_RegTime FROM "_s + table + u" WHERE F_PersonId=:id"_s,
                         QVariantMap{{u"id"_s, id}}, &rows, nullptr, DbAccess::Quiet);
    if (!*ok)
        return Holder::Nobody;
    if (!rows.isEmpty()) {
        const QVariantList &row = rows.first();
        const bool same = row.value(0).toString() == mine.orderId && row.value(1).toString() == mine.cardNum
                          && row.value(2).toString() == mine.regTime;
        return same ? Holder::Mine : Holder::Other;
    }
    // Not in the table of persons still to upload; an uploaded one may hold it.
    const bool stored = idStored(db, view, id, ok);
    return stored ? Holder::Other : Holder::Nobody;
}

// Gives Unknown only when the row may have been stored without an answer. Each taken id moves
// personId on, so the caller must use *personId afterwards.
RowOutcome insertPersonRow(QSqlDatabase &db, const QString &table, const QString &view,
                           QString *personId, const RowMark &mine,
                           const std::function<bool(QString *error)> &insert, QString *error)
{
    // Each round either stores the row or moves on to an id nobody held a moment ago; the
    // bound only guards against a database that keeps answering nonsense.
    constexpr int kMaxRounds = 1000;
    bool retriedAfterReopen = false;
    for (int round = 0; round < kMaxRounds; ++round) {
        QString failure;
        if (insert(&failure))
            return RowOutcome::Stored;
        *error = failure;

        bool reopened = false;
        QString reviveError;
        // When the connection cannot be revived, whether the insert landed is unknowable.
        if (!DbConnect::revive(db, &reviveError, &reopened)) {
            *error = failure + u"; "_s + reviveError;
            return RowOutcome::Unknown;
        }
        bool ok = false;
        const Holder holder = holderOf(db, table, view, *personId, mine, &ok);
        // The server's own refusal is a sure answer; only an insert whose connection went
        // away may have been stored behind the program's back.
        if (!ok)
            return reopened ? RowOutcome::Unknown : RowOutcome::NotStored;
        if (holder == Holder::Mine) {
            TFileOper::WriteLog(u"人员编号:"_s + *personId + u"的保存结果未能返回,经核对已入库"_s);
            return RowOutcome::Stored;
        }
        if (holder == Holder::Other) {
            // Moves on from the taken id, then past every id already stored in view.
            const QString fresh = firstFreeId(db, view, bumpId(*personId));
            TFileOper::WriteLog(u"人员编号:"_s + *personId + u"已被占用,改用编号:"_s + fresh);
            *personId = fresh;
            continue;
        }
        // Nobody holds the id: the insert failed for a reason of its own. A connection that
        // had to be opened again deserves one more try; anything else is the answer.
        if (reopened && !retriedAfterReopen) {
            retriedAfterReopen = true;
            continue;
        }
        return RowOutcome::NotStored;
    }
    return RowOutcome::NotStored;
}

void logTextFitted(const QString &personId, const QString &column)
{
    TFileOper::WriteLog(u"人员编号:"_s + personId + u"的"_s + column
                        + u"含无效字符或超出字段长度,已截取后保存"_s);
}

// The connection is fetched again after opening, because openConnection may build a new one
// (GetConnectionDB). The result can still be closed, so callers must check isOpen().
QSqlDatabase openConnection(const TPersonStoreSource &source)
{
    QSqlDatabase db = source.connection ? source.connection() : QSqlDatabase();
    if (!db.isOpen()) {
        if (source.openConnection)
            source.openConnection();
        else if (db.isValid()) {
            DbAccess::forgetStatements(db.connectionName());
            if (db.open())
                DbConnect::applySessionSettings(db);
        }
        if (source.connection)
            db = source.connection();
    }
    return db;
}

// A null QString becomes an empty but non-null string, so the bound value is empty text rather
// than a null value.
QVariant bindText(const QString &text)
{
    return text.isNull() ? QVariant(QString::fromLatin1("", 0)) : QVariant(text);
}

// A person without a stored photo gives false without a log line; only a read or decode error is
// logged. picture may be null.
bool loadPhoto(QSqlDatabase db, const TPersonStoreSource &source, const QString &personId,
               const QString &flag, const QString &personType, const QString &store,
               QImage *picture)
{
    QImage image;
    QString error;
    const QString exePath = source.exePath ? source.exePath() : QString();
    if (readPhoto(db, exePath, personId, flag, personType, &image, &error)) {
        if (picture)
            *picture = image;
        return true;
    }
    if (!error.isEmpty())
        TFileOper::WriteLog(u"获取编号为:"_s + personId + u" 的人员照片时失败,"_s + store
                            + u"->Func_GetPersonPhoto中错误:"_s + error);
    return false;
}

// A column absent from the record gives an empty string.
QString field(const QSqlQuery &q, const QString &name)
{
    return q.record().value(name).toString().trimmed();
}

} // namespace PersonStore
