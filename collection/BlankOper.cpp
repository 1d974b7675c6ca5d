/*
 * Implements the watch-list store and its Excel import. Single add, change, delete and look-up
 * calls each run one bound statement through exec. Outside an import exec goes through DbAccess;
 * while ImportExcel holds m_prepared it uses a per-connection cache of prepared statements.
 * ImportExcel drives importRows with a TBlankImportPump, which cuts SQLite work into transactions
 * between repaints. importRows loads the sheet, checks row 1 and takes one fresh id, then looks up
 * each row's card number and inserts or updates it, advancing the id after each insert. The
 * counters record each row's outcome, and the categories gathered on the way are written back only
 * after the last row.
 */
#include "BlankOper.h"

#include "ConfigDataModule.h"
#include "DbAccess.h"
#include "DbConnect.h"
#include "ExcelSheet.h"
#include "Gbk.h"
#include "IniFile.h"
#include "MainDataModule.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <exception>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

QString exceptionText(const std::exception &e)
{
    return QString::fromLocal8Bit(e.what());
}

// Declared widths of the columns, in GBK bytes.
struct Width {
    // The column name doubles as the bind name once a colon is put in front; field points to the
    // TBlankInfo member that the byte limit applies to.
    const char16_t *column;
    QString TBlankInfo::*field;
    int bytes;
};
// Order matters: recordBinds pairs names and values by index, and checkWidths reports the first
// overflowing column in this order.
const Width kWidths[] = {
    {u"F_ID", &TBlankInfo::Id, 28},
    {u"F_Name", &TBlankInfo::Name, 30},
    {u"F_CardNum", &TBlankInfo::CardNum, 18},
    {u"F_Nation", &TBlankInfo::Nation, 4},
    {u"F_Sex", &TBlankInfo::Sex, 1},
    {u"F_Region", &TBlankInfo::Region, 6},
    {u"F_RegionAddress", &TBlankInfo::RegionAddress, 200},
    {u"F_NowRegion", &TBlankInfo::NowRegion, 6},
    {u"F_NowAddress", &TBlankInfo::NowAddress, 200},
    {u"F_RYLB", &TBlankInfo::RYLB, 50},
    {u"F_AQJJ", &TBlankInfo::AQJJ, 4000},
    {u"F_Note", &TBlankInfo::Note, 2000},
};

// The values of the twelve record columns, by parameter name.
TBlankOper::Binds recordBinds(const TBlankInfo &info)
{
    TBlankOper::Binds m;
    m.reserve(16);
    // Built once per process from kWidths, so u"F_Name" gives ":F_Name"; every row of an import
    // reuses the same list.
    static const QStringList names = [] {
        QStringList n;
        for (const Width &w : kWidths)
            n << u':' + QString::fromUtf16(w.column);
        return n;
    }();
    // names and kWidths share their index, so all twelve record columns are bound here, and
    // writeEntry appends the time and operator values.
    for (qsizetype i = 0; i < names.size(); ++i)
        m.append({names.at(i), info.*(kWidths[i].field)});
    return m;
}

} // namespace

// Keeps the window painting while the import runs, without paying for it on every row:
// the label is set and pending events are processed at most every 50 ms.
//
// On SQLite the rows between two such moments go into one transaction: a commit per row
// would cost far more than the row itself. The transaction is always committed before
// events are processed, so whatever else runs meanwhile on this connection (a card read,
// an alarm pop-up) never lands inside it, and a failed row does not undo the others
// (SQLite undoes only the failed statement). PostgreSQL would abandon the whole
// transaction at a failed row, so there every row commits on its own.
class TBlankImportPump
{
public:
    // Only a SQLite backend gets sliced transactions. The clock starts here, so due() counts from
    // construction until the first show().
    TBlankImportPump(QLabel *label, const QSqlDatabase &db)
        : m_label(label), m_db(db), m_sliced(DbConnect::backendOf(db) == DbConnect::Backend::SQLite)
    {
        m_clock.start();
    }

    // Commits the rows so far, shows the text, lets the window paint, starts a new slice.
    bool show(const QString &text, QString *error)
    {
        // Committing first means the label and any events handled next see a database with no open
        // transaction from this import.
        if (!commit(error))
            return false;
        if (m_label)
            m_label->setText(text);
        QCoreApplication::processEvents();
        m_clock.restart();
        // A transaction opens only on SQLite. If transaction() fails, m_open stays false and the
        // rows of that slice commit one by one.
        m_open = m_sliced && m_db.transaction();
        return true;
    }
    // importRows polls this once per row; true once 50 ms have passed since the last show().
    bool due() const { return m_clock.elapsed() >= 50; }

    // Does nothing when no transaction is open, so both importRows and ImportExcel can call it at
    // the end. m_open is cleared before the commit, so a failed commit is rolled back once and
    // never retried.
    bool commit(QString *error)
    {
        if (!m_open)
            return true;
        m_open = false;
        if (m_db.commit())
            return true;
        *error = m_db.lastError().text();
        m_db.rollback();
        return false;
    }

private:
    QLabel *m_label;
    QSqlDatabase m_db;
    bool m_sliced;
    bool m_open = false;
    QElapsedTimer m_clock;
};


// ---- creation ----------------------------------------------------------------------------

TBlankOper::TBlankOper(TDM_Main *main, const QString &userName)
    : m_main(main ? main : TDM_Main::instance()), m_userName(userName)
{
    // An empty operator name falls back to the logged-in user, when the configuration module
    // exists.
    if (m_userName.isEmpty()) {
        if (TDM_Config *cfg = TDM_Config::instance())
            m_userName = cfg->UserInfo.UserName;
    }
    // The connection is opened when it is not (the main module owns it).
    if (TDM_Main *m = dm(); m && !m->database().isOpen() && QThread::currentThread() == m->thread())
        m->GetConnectionDB();
    // Creation itself never fails: a missing or unreadable list leaves PersonTypeList empty and
    // puts the reason in m_loadError.
    m_loaded = ReadListFile(PersonTypePath(), PersonTypeList, &m_loadError);
}

TDM_Main *TBlankOper::dm() const
{
    return m_main;
}

QString TBlankOper::PersonTypePath()
{
    return TSysOper::GetExePath() + u"Config/PersonType.txt"_s;
}

QString TBlankOper::ExcelConfigPath()
{
    return TSysOper::GetExePath() + u"Config/ExcelConfig.ini"_s;
}

const QStringList &TBlankOper::BuiltInHeaders()
{
    static const QStringList h = {u"人员类别"_s, u"姓名"_s, u"性别"_s, u"身份证号码"_s,
                                  u"户籍地址"_s, u"现住地址"_s, u"情况"_s, u"备注"_s};
    return h;
}

// ---- list files --------------------------------------------------------------------------

bool TBlankOper::ReadListFile(const QString &path, QStringList &lines, QString *error)
{
    // Cleared first, so on any failure the list is empty.
    lines.clear();
    QFile f(path);
    if (!f.exists()) {
        if (error)
            *error = u"文件不存在:"_s + QFileInfo(path).absoluteFilePath();
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = u"无法打开文件:"_s + QFileInfo(path).absoluteFilePath() + u' ' + f.errorString();
        return false;
    }
    // For example, bytes "a\r\nb\r\n" become "a\nb\n", then "a\nb" after the chop, and split into
    // two lines.
    QString text = Gbk::decode(f.readAll());
    text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    if (text.endsWith(u'\n'))
        text.chop(1);
    // An empty file gives no lines, while a file holding only a line break gives one empty line:
    // the text is empty but the size is not.
    if (!text.isEmpty() || f.size() > 0)
        lines = text.split(u'\n');
    return true;
}

bool TBlankOper::WriteListFile(const QString &path, const QStringList &lines, QString *error)
{
    // QSaveFile writes to a temporary file and replaces the target only at commit(); on any
    // failure the old file stays as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QByteArray bytes;
    // Every line, the last included, ends with CR LF, so ReadListFile's dropping of one trailing
    // break gives back the same list.
    for (const QString &line : lines)
        bytes += Gbk::encode(line) + "\r\n";
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

// ---- small rules -------------------------------------------------------------------------

int TBlankOper::GbkLength(const QString &text)
{
    // Counted without encoding where the answer is certain (an import asks for every field
    // of every row): ASCII is one byte, the basic CJK ideographs U+4E00..U+9FA5 are two;
    // anything else goes through the encoder.
    int bytes = 0;
    // For example "张三A" counts 2 + 2 + 1 = 5 without encoding. At the first other character, the
    // rest of the string from there is encoded in one call and its byte count added.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c >= 0x4E00 && c <= 0x9FA5)
            bytes += 2;
        else
            return bytes + int(Gbk::encode(text.mid(i)).size());
    }
    return bytes;
}

QString TBlankOper::SexCode(const QString &cell)
{
    // 男 is tested first, so a cell holding both characters gives "1"; an empty cell gives "9".
    if (cell.contains(u"男"))
        return u"1"_s;
    if (cell.contains(u"女"))
        return u"2"_s;
    return u"9"_s;
}

QString TBlankOper::NextBlankId(const QString &id)
{
    // The counter is the seven characters from position 21, and the first 21 characters are kept
    // as they are. If IncNumStr turns "0000041" into "42", the id ends "0000042". An empty result
    // from IncNumStr makes the whole id empty, which callers treat as failure.
    const QString counter = TStrOper::IncNumStr(id.mid(21, 7));
    if (counter.isEmpty())
        return QString();
    return id.left(21) + TStrOper::PadLeftZero(counter, 7);
}

bool TBlankOper::checkWidths(const TBlankInfo &info, QString *error) const
{
    // Stops at the first column, in kWidths order, whose value is too long. A Name of 16 basic CJK
    // characters is 32 bytes, over its 30, so the error names F_Name and 30.
    for (const Width &w : kWidths) {
        if (GbkLength(info.*(w.field)) > w.bytes) {
            *error = QString::fromUtf16(w.column) + u"超出"_s + QString::number(w.bytes) + u"字节"_s;
            return false;
        }
    }
    return true;
}

// The current time as "yyyyMMddHHmmss", formatted once per second (an import stores many
// rows within one second, and formatting a local time is not cheap).
QString TBlankOper::nowStamp()
{
    // Whole seconds since the epoch mark the cached stamp. m_stampSecond starts at -1, so the
    // first call always formats.
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != m_stampSecond) {
        m_stampSecond = second;
        m_stamp = TDateOper::GetNowStamp();
    }
    return m_stamp;
}

// ---- statements --------------------------------------------------------------------------

struct TBlankOper::Prepared {
    // Connection the cached queries were prepared on. A different connection name empties the
    // cache, because each QSqlQuery is tied to the database it was made with.
    QString connection;
    // Each distinct statement text is prepared once and reused for every row until the import ends
    // or the connection changes.
    std::map<QString, std::unique_ptr<QSqlQuery>> queries;   // by statement text
};

TBlankOper::~TBlankOper() = default;

bool TBlankOper::exec(const QString &sql, const Binds &binds, QString *error, QVariant *firstValue)
{
    // Looked up on every call, so a connection the module reopened is picked up by the next
    // statement.
    QSqlDatabase db = dm() ? dm()->database() : QSqlDatabase();
    if (!m_prepared) {
        // One entry: through the station's own way, which brings a connection the server
        // ended back first.
        QVariantMap named;
        // DbAccess takes a name-to-value map; a name bound twice keeps its last value.
        for (const auto &[name, value] : binds)
            named.insert(name, value);
        return DbAccess::query(
            db, sql, named,
            [firstValue](QSqlQuery &q) {
                if (firstValue)
                    *firstValue = q.next() ? q.value(0) : QVariant();
            },
            error, DbAccess::Quiet);
    }
    QSqlQuery *q = nullptr;
    if (m_prepared) {
        if (m_prepared->connection != db.connectionName()) {
            m_prepared->queries.clear();
            m_prepared->connection = db.connectionName();
        }
        // operator[] makes an empty slot for a new statement, which is then prepared. A failed
        // prepare removes the slot, so the next call prepares again instead of keeping a broken
        // query.
        auto &slot = m_prepared->queries[sql];
        if (!slot) {
            slot = std::make_unique<QSqlQuery>(db);
            // Only the first row is ever read, so the result need not be kept for scrolling back.
            slot->setForwardOnly(true);
            if (!slot->prepare(sql)) {
                *error = slot->lastError().text();
                m_prepared->queries.erase(sql);
                return false;
            }
        }
        q = slot.get();
    }
    // Values are bound again on every call over whatever the cached query held from its previous
    // use.
    for (const auto &[name, value] : binds)
        q->bindValue(name, value);
    if (!q->exec()) {
        *error = q->lastError().text();
        // An empty driver message becomes a fixed text, so a logged failure never consists of the
        // head alone.
        if (error->trimmed().isEmpty())
            *error = u"unknown database error"_s;
        if (m_prepared)
            m_prepared->queries.erase(sql);   // prepared afresh next time
        return false;
    }
    if (firstValue)
        *firstValue = q->next() ? q->value(0) : QVariant();
    // A statement left open keeps SQLite's read snapshot; the next row must see this one.
    q->finish();
    return true;
}

// ---- the store ---------------------------------------------------------------------------

bool TBlankOper::writeEntry(const QString &sql, const TBlankInfo &info, bool adding, const QString &logHead)
{
    try {
        QString error;
        // Widths are checked before any statement runs, so an overlong entry never reaches the
        // database and is logged with its column name.
        if (!checkWidths(info, &error)) {
            TFileOper::WriteLog(logHead + error);
            return false;
        }
        Binds binds = recordBinds(info);
        // One stamp serves every time column, so on insert F_AddTime and F_OperTime are equal.
        const QString now = nowStamp();
        // Only an insert binds the add columns. The UPDATE text has no :F_AddTime or :F_AddPerson,
        // so the original add time and person stay.
        if (adding) {
            binds.append({u":F_AddTime"_s, now});
            binds.append({u":F_AddPerson"_s, m_userName});
        }
        binds.append({u":F_OperTime"_s, now});
        binds.append({u":F_OperPerson"_s, m_userName});
        if (!exec(sql, binds, &error)) {
            TFileOper::WriteLog(logHead + error);
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(logHead + exceptionText(e));
        return false;
    }
}

bool TBlankOper::Func_AddBlankInfo(const TBlankInfo &info)
{
    // The sixteen placeholders are recordBinds' twelve plus the four writeEntry appends when
    // adding is true.
    return writeEntry(
        u"INSERT INTO T_LKRY_JBXX(F_ID,F_Name,F_CardNum,F_Nation,F_Sex,F_Region,F_RegionAddress,"
        "F_NowRegion,F_NowAddress,F_RYLB,F_AQJJ,F_Note,F_AddTime,F_AddPerson,F_OperTime,F_OperPerson)"
        "values(:F_ID,:F_Name,:F_CardNum,:F_Nation,:F_Sex,:F_Region,:F_RegionAddress,:F_NowRegion,"
        ":F_NowAddress,:F_RYLB,:F_AQJJ,:F_Note,:F_AddTime,:F_AddPerson,:F_OperTime,:F_OperPerson)"_s,
        info, true, u"添加临控人员信息失败,错误TBlankOper->Func_AddBlankInfo中错误:"_s);
}

bool TBlankOper::Func_ModifyBlankInfo(const TBlankInfo &info)
{
    // :F_ID appears only in the WHERE clause, so an entry's id is never changed by a modify.
    return writeEntry(
        u"UPDATE T_LKRY_JBXX SET F_Name=:F_Name,F_CardNum=:F_CardNum,F_Nation=:F_Nation,F_Sex=:F_Sex,"
        "F_Region=:F_Region,F_RegionAddress=:F_RegionAddress,F_NowRegion=:F_NowRegion,"
        "F_NowAddress=:F_NowAddress,F_RYLB=:F_RYLB,F_AQJJ=:F_AQJJ,F_Note=:F_Note,"
        "F_OperTime=:F_OperTime,F_OperPerson=:F_OperPerson WHERE F_ID=:F_ID"_s,
        info, false, u"修改临控人员信息失败,错误TBlankOper->Func_ModifyBlankInfo中错误:"_s);
}

bool TBlankOper::Func_DeleteBlankInfo(const QString &id)
{
    const QString head = u"删除编号为:"_s + id + u"的临控人员失败,错误原因:"_s;
    try {
        QString error;
        // A missing id deletes no row and still returns true.
        if (!exec(u"DELETE FROM T_LKRY_JBXX WHERE F_ID = :id"_s, {{u":id"_s, id}}, &error)) {
            TFileOper::WriteLog(head + error);
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(head + exceptionText(e));
        return false;
    }
}

bool TBlankOper::FindBlankByCardNum(const QString &cardNum, QString &id)
{
    // Cleared first, so id is empty whenever false is returned.
    id.clear();
    // Built only when needed: this runs once for every row of an import.
    const auto head = [&]() -> QString { return u"验证身份证号:"_s + cardNum + u"是否存在时失败,错误原因:"_s; };
    try {
        QString error;
        QVariant value;
        if (!exec(u"SELECT F_ID FROM T_LKRY_JBXX WHERE F_CardNum = :card"_s, {{u":card"_s, cardNum}}, &error,
                  &value)) {
            TFileOper::WriteLog(head() + error);
            return false;
        }
        // False covers both no matching entry and a failed query, the latter logged; importRows
        // treats either as a new card. When several entries share the number, the first row the
        // database returns supplies the id.
        if (!value.isValid())
            return false;
        id = value.toString();
        return true;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(head() + exceptionText(e));
        return false;
    }
}

QString TBlankOper::Func_GetNewBlankId()
{
    const QString head = u"获取临控人员编号失败,错误TBlankOper->Func_GetNewBlankId中错误:"_s;
    try {
        // The prefix is the terminal number followed by today's date. MAX over the text acts as a
        // numeric maximum because every counter under one prefix has seven digits.
        const QString prefix = dm()->TerminalNum() + QDate::currentDate().toString(u"yyyyMMdd"_s);
        QString error;
        QVariant value;
        if (!exec(u"select MAX(F_ID) AS F_ID from T_LKRY_JBXX WHERE F_ID LIKE :prefix"_s,
                  {{u":prefix"_s, QString(prefix + u'%')}}, &error, &value)) {
            TFileOper::WriteLog(head + error);
            return QString();
        }
        const QString max = value.toString();
        // No entry yet today, so the counter starts at 0000001.
        if (max.isEmpty())
            return prefix + u"0000001"_s;
        const QString next = NextBlankId(max);
        // A stored counter that cannot be incremented gives an empty id. It is logged here, and
        // importRows then stops with its own message.
        if (next.isEmpty())
            TFileOper::WriteLog(head + u"编号"_s + max + u"的序号不是数字"_s);
        return next;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(head + exceptionText(e));
        return QString();
    }
}

// ---- categories and headers --------------------------------------------------------------

void TBlankOper::AddPersonType(const QString &category)
{
    try {
        // Compared trimmed, so a category with spaces around it matches the same category without
        // them, but the untrimmed text is what gets stored. An empty category is added once like
        // any other.
        const QString t = TStrOper::TrimStr(category);
        for (const QString &line : std::as_const(PersonTypeList)) {
            if (TStrOper::TrimStr(line) == t)
                return;
        }
        PersonTypeList << category;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"批量添加时更新人员类型代码文件失败,错误原因:"_s + exceptionText(e));
    }
}

bool TBlankOper::LoadExcelColumnNames(QStringList &names)
{
    try {
        // Appends to names without clearing it, reading keys Col1 to Col8 of section ColumnName,
        // each trimmed.
        GbkIniFile ini(ExcelConfigPath());
        QString error;
        if (!ini.load(&error)) {
            TFileOper::WriteLog(u"读取Excel配置项失败,错误原因:"_s + error);
            return false;
        }
        for (int i = 1; i <= 8; ++i)
            names << TStrOper::TrimStr(ini.value(u"ColumnName"_s, u"Col"_s + QString::number(i)));
        return true;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"读取Excel配置项失败,错误原因:"_s + exceptionText(e));
        return false;
    }
}

bool TBlankOper::CheckExcelHeader(const TExcelSheet &sheet)
{
    try {
        QStringList expected;
        // A missing or unreadable configuration falls back to the built-in headers; an unreadable
        // one is also logged by LoadExcelColumnNames.
        if (!QFileInfo::exists(ExcelConfigPath()) || !LoadExcelColumnNames(expected))
            expected = BuiltInHeaders();
        for (int i = 1; i <= 8; ++i) {
            // value() gives "" past the end, so a list shorter than eight expects empty header
            // cells in the remaining columns.
            const QString want = TStrOper::TrimStr(expected.value(i - 1));
            if (TStrOper::TrimStr(sheet.cellText(1, i)) != want) {
                // The message numbers columns from 1 and shows the configured name untrimmed.
                TVeskPublic::ShowWarning(u"导入错误,Excel格式不正确,第【"_s + QString::number(i)
                                         + u"】列不是【"_s + expected.value(i - 1) + u"】字段"_s);
                return false;
            }
        }
        return true;
    } catch (const std::exception &e) {
        TFileOper::WriteLog(u"验证Excel的数据合法性失败,错误原因:"_s + exceptionText(e));
        return false;
    }
}

// ---- the import --------------------------------------------------------------------------

int TBlankOper::ImportExcel(const QString &path, QLabel *progress, bool overwrite)
{
    // -1 only for a missing file, returned before any state changes.
    if (!QFileInfo::exists(path))
        return -1;
    const QString head = u"导入本地临控人员信息失败,错误原因:"_s;
    // While this object exists, exec uses cached prepared statements instead of DbAccess for the
    // whole import.
    m_prepared = std::make_unique<Prepared>();
    TBlankImportPump pump(progress, dm()->database());
    QString error;
    int result = 0;
    try {
        result = importRows(path, pump, overwrite, &error);
    } catch (const std::exception &e) {
        error = exceptionText(e);
    }
    // Rows stored before a failure stay stored.
    QString commitError;
    // The last slice is committed whatever importRows returned. A failed commit turns the result
    // into 0, even when every row was processed.
    if (!pump.commit(&commitError)) {
        error = commitError;
        result = 0;
    }
    // Later single calls go back through DbAccess; the cached queries are freed here.
    m_prepared.reset();
    // A rejected header returns 0 with no error text, so nothing is logged; the warning box was
    // the report.
    if (result == 0 && !error.isEmpty())
        TFileOper::WriteLog(head + error);
    return result;
}

int TBlankOper::importRows(const QString &path, TBlankImportPump &pump, bool overwrite, QString *error)
{
    TExcelSheet sheet;
    if (!sheet.load(path, error))
        return 0;
    // Shown after the workbook loads, which can take a while, and again after the header check, so
    // the row loop starts with a fresh slice and clock.
    if (!pump.show(u"开始导入数据..."_s, error))
        return 0;
    if (!CheckExcelHeader(sheet))
        return 0;
    if (!pump.show(u"开始导入数据..."_s, error))
        return 0;

    // Taken once from the database; every later id is computed in memory by NextBlankId.
    QString newId = Func_GetNewBlankId();
    if (newId.isEmpty()) {
        // Without an id no entry can be stored; stop before any row is counted.
        *error = u"无法取得新的临控人员编号"_s;
        return 0;
    }

    const int n = sheet.usedRowCount();
    // Row 1 holds the headers, so data rows run from 2 to usedRowCount(). Row 2 always updates the
    // label, later rows only when 50 ms have passed. The label numbers records from 1, so row 2 is
    // record 1.
    for (int r = 2; r <= n; ++r) {
        if ((r == 2 || pump.due())
            && !pump.show(u"正在读取第【"_s + QString::number(r - 1) + u"】条记录..."_s, error))
            return 0;

        // Column 4 holds the card number; upper-casing makes a lower-case x match the upper-case
        // form stored.
        const QString card = TStrOper::TrimStr(sheet.cellText(r, 4)).toUpper();
        const int len = GbkLength(card);
        // A card that is empty, or whose GBK length is neither 15 nor 18, counts as invalid and is
        // skipped without any statement.
        if (card.isEmpty() || (len != 15 && len != 18)) {
            ++InvalidCount;
            continue;
        }
        QString foundId;
        const bool found = FindBlankByCardNum(card, foundId);
        // A known card counts as repeated even when overwrite then updates it, so such a row also
        // adds to ImportedCount or FailedCount.
        if (found) {
            ++RepeatedCount;
            if (!overwrite)
                continue;
        }
        TBlankInfo info;
        info.RYLB = TStrOper::TrimStr(sheet.cellText(r, 1));
        info.Name = TStrOper::TrimStr(sheet.cellText(r, 2));
        info.Sex = SexCode(TStrOper::TrimStr(sheet.cellText(r, 3)));
        info.CardNum = card;
        info.RegionAddress = TStrOper::TrimStr(sheet.cellText(r, 5));
        info.NowAddress = TStrOper::TrimStr(sheet.cellText(r, 6));
        info.AQJJ = TStrOper::TrimStr(sheet.cellText(r, 7));
        info.Note = TStrOper::TrimStr(sheet.cellText(r, 8));
        // Region is the first six characters of the card number; Nation and NowRegion stay empty.
        info.Region = card.left(6);
        // An existing entry keeps its id; a new one takes the current newId.
        info.Id = found ? foundId : newId;
        if (!(found ? Func_ModifyBlankInfo(info) : Func_AddBlankInfo(info))) {
            ++FailedCount;   // a failed insert does not use up its id
            continue;
        }
        ++ImportedCount;
        // Categories are gathered only from rows that were stored.
        AddPersonType(info.RYLB);
        if (!found) {
            // The id advances only after a successful insert, for example from a counter of
            // 0000007 to 0000008; an update leaves it as it is. An empty result stops the import.
            newId = NextBlankId(newId);
            if (newId.isEmpty()) {
                *error = u"临控人员编号已用完"_s;
                return 0;
            }
        }
    }
    // Counts every row below the header, invalid and skipped ones included, and is set only when
    // the loop has ended.
    TotalRows = qMax(0, sheet.usedRowCount() - 1);
    // Committed before the category file is written, so a failed commit leaves the file untouched.
    if (!pump.commit(error))
        return 0;
    if (!WriteListFile(PersonTypePath(), PersonTypeList, error)) {
        *error = u"无法写入"_s + PersonTypePath() + u' ' + *error;
        return 0;
    }
    return 1;
}
