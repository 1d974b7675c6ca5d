#include "BlankOper.h"

#include "ConfigDataModule.h"
#include "DbAccess.h"
#include "DbConnect.h"
#include "ExcelSheet.h"
#include "Gbk.h"
#include "IniFile.h"
#include "MainDataModule.h"
#include "SqlDialect.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

QString exceptionText(const std::exception &e)
{
    return QString::fromLocal8Bit(e.what());
}

// Declared widths of the columns, in GBK bytes.
struct Width {
    const char16_t *column;
    QString TBlankInfo::*field;
    int bytes;
};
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
    static const QStringList names = [] {
        QStringList n;
        for (const Width &w : kWidths)
            n << u':' + QString::fromUtf16(w.column);
        return n;
    }();
    for (qsizetype i = 0; i < names.size(); ++i)
        m.append({names.at(i), info.*(kWidths[i].field)});
    return m;
}

const QString kInsertColumns =
    u"(F_ID,F_Name,F_CardNum,F_Nation,F_Sex,F_Region,F_RegionAddress,F_NowRegion,F_NowAddress,F_RYLB,F_AQJJ,"
    "F_Note,F_AddTime,F_AddPerson,F_OperTime,F_OperPerson)"_s;
const QString kInsertValues =
    u":F_ID,:F_Name,:F_CardNum,:F_Nation,:F_Sex,:F_Region,:F_RegionAddress,:F_NowRegion,:F_NowAddress,:F_RYLB,"
    ":F_AQJJ,:F_Note,:F_AddTime,:F_AddPerson,:F_OperTime,:F_OperPerson"_s;
const QString kInsertSql = u"INSERT INTO T_LKRY_JBXX"_s + kInsertColumns + u"values("_s + kInsertValues + u')';
const QString kUpdateSql =
    u"UPDATE T_LKRY_JBXX SET F_Name=:F_Name,F_CardNum=:F_CardNum,F_Nation=:F_Nation,F_Sex=:F_Sex,"
    "F_Region=:F_Region,F_RegionAddress=:F_RegionAddress,F_NowRegion=:F_NowRegion,"
    "F_NowAddress=:F_NowAddress,F_RYLB=:F_RYLB,F_AQJJ=:F_AQJJ,F_Note=:F_Note,"
    "F_OperTime=:F_OperTime,F_OperPerson=:F_OperPerson WHERE F_ID=:F_ID"_s;
const QString kAddHead = u"添加临控人员信息失败,错误TBlankOper->Func_AddBlankInfo中错误:"_s;
const QString kModifyHead = u"修改临控人员信息失败,错误TBlankOper->Func_ModifyBlankInfo中错误:"_s;
const QString kImportHead = u"导入本地临控人员信息失败,错误原因:"_s;
const QString kImportGoneHead = u"导入本地临控人员信息时数据库没有响应,导入已停止,错误原因:"_s;
const QString kFindSql = u"SELECT F_ID FROM T_LKRY_JBXX WHERE F_CardNum = :card"_s;

QString findHead(const QString &cardNum)
{
    return u"验证身份证号:"_s + cardNum + u"是否存在时失败,错误原因:"_s;
}

TBlankOper::ImportBatchHook &importBatchHook()
{
    static TBlankOper::ImportBatchHook hook;
    return hook;
}

} // namespace

// ---- creation ----------------------------------------------------------------------------

TBlankOper::TBlankOper(TDM_Main *main, const QString &userName)
    : m_main(main ? main : TDM_Main::instance()), m_userName(userName)
{
    if (m_userName.isEmpty()) {
        if (TDM_Config *cfg = TDM_Config::instance())
            m_userName = cfg->UserInfo.UserName;
    }
    // The connection is opened when it is not (the main module owns it).
    if (TDM_Main *m = dm(); m && !m->database().isOpen() && QThread::currentThread() == m->thread())
        m->GetConnectionDB();
    if (const TDM_Main *m = dm())
        m_terminalNum = m->TerminalNum();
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
    QString text = Gbk::decode(f.readAll());
    text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (!text.isEmpty() || f.size() > 0)
        lines = text.split(u'\n');
    return true;
}

bool TBlankOper::WriteListFile(const QString &path, const QStringList &lines, QString *error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QByteArray bytes;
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
    if (cell.contains(u"男"))
        return u"1"_s;
    if (cell.contains(u"女"))
        return u"2"_s;
    return u"9"_s;
}

QString TBlankOper::NextBlankId(const QString &id)
{
    const QString counter = TStrOper::IncNumStr(id.mid(21, 7));
    if (counter.isEmpty())
        return QString();
    return id.left(21) + TStrOper::PadLeftZero(counter, 7);
}

bool TBlankOper::checkWidths(const TBlankInfo &info, QString *error) const
{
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
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != m_stampSecond) {
        m_stampSecond = second;
        m_stamp = TDateOper::GetNowStamp();
    }
    return m_stamp;
}

// ---- statements --------------------------------------------------------------------------

TBlankOper::~TBlankOper() = default;

bool TBlankOper::exec(const QString &sql, const Binds &binds, QString *error, QVariant *firstValue)
{
    QVariantMap values;
    for (const auto &[name, value] : binds)
        values.insert(name, value);
    QVariant first;
    const bool ran = DbAccess::query(
        dm() ? dm()->database() : QSqlDatabase(), sql, values,
        [&](QSqlQuery &q) {
            if (firstValue && q.next())
                first = q.value(0);
        },
        error, DbAccess::Quiet);
    if (!ran) {
        if (error->trimmed().isEmpty())
            *error = u"unknown database error"_s;
        return false;
    }
    if (firstValue)
        *firstValue = first;
    return true;
}

// ---- the store ---------------------------------------------------------------------------

bool TBlankOper::putEntry(const QString &sql, const TBlankInfo &info, bool adding, QString *error, bool *asked)
{
    *asked = false;
    if (!checkWidths(info, error))
        return false;
    Binds binds = recordBinds(info);
    const QString now = nowStamp();
    if (adding) {
        binds.append({u":F_AddTime"_s, now});
        binds.append({u":F_AddPerson"_s, m_userName});
    }
    binds.append({u":F_OperTime"_s, now});
    binds.append({u":F_OperPerson"_s, m_userName});
    *asked = true;
    return exec(sql, binds, error);
}

bool TBlankOper::writeEntry(const QString &sql, const TBlankInfo &info, bool adding, const QString &logHead)
{
    try {
        QString error;
        bool asked = false;
        if (!putEntry(sql, info, adding, &error, &asked)) {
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
    return writeEntry(kInsertSql, info, true, kAddHead);
}

bool TBlankOper::Func_ModifyBlankInfo(const TBlankInfo &info)
{
    return writeEntry(kUpdateSql, info, false, kModifyHead);
}

bool TBlankOper::Func_DeleteBlankInfo(const QString &id)
{
    const QString head = u"删除编号为:"_s + id + u"的临控人员失败,错误原因:"_s;
    try {
        QString error;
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

bool TBlankOper::findCard(const QString &cardNum, bool *found, QString &id, QString *error)
{
    id.clear();
    QVariant value;
    *found = false;
    if (!exec(kFindSql, {{u":card"_s, cardNum}}, error, &value))
        return false;
    *found = value.isValid();
    id = value.toString();
    return true;
}

bool TBlankOper::FindBlankByCardNum(const QString &cardNum, QString &id)
{
    try {
        QString error;
        bool found = false;
        if (!findCard(cardNum, &found, id, &error)) {
            TFileOper::WriteLog(findHead(cardNum) + error);
            return false;
        }
        return found;
    } catch (const std::exception &e) {
        id.clear();
        TFileOper::WriteLog(findHead(cardNum) + exceptionText(e));
        return false;
    }
}

QString TBlankOper::ListStatement(const std::optional<QString> &filter)
{
    if (!filter)
        return u"select * from T_LKRY_JBXX order by F_OperTime DESC"_s;
    return u"select * from T_LKRY_JBXX where 1=1 "_s + *filter + u" order by F_OperTime desc"_s;
}

bool TBlankOper::Func_CardNumTaken(const QString &cardNum, const std::optional<QString> &exceptId, bool &taken)
{
    taken = false;
    QString sql = u"SELECT F_ID FROM T_LKRY_JBXX WHERE F_CardNum=:card"_s;
    QVariantMap binds{{u"card"_s, cardNum}};
    if (exceptId) {
        sql += u" AND F_ID<>:id"_s;
        binds.insert(u"id"_s, *exceptId);
    }
    bool ran = false;
    QString error;
    const QVariant other = DbAccess::scalar(dm() ? dm()->database() : QSqlDatabase(), sql, binds, &ran,
                                            &error, DbAccess::Quiet);
    if (!ran) {
        TFileOper::WriteLog(findHead(cardNum) + error);
        return false;
    }
    taken = other.isValid();
    return true;
}

QString TBlankOper::Func_GetNewBlankId()
{
    const QString head = u"获取临控人员编号失败,错误TBlankOper->Func_GetNewBlankId中错误:"_s;
    try {
        const QString prefix = m_terminalNum + QDate::currentDate().toString(u"yyyyMMdd"_s);
        QString error;
        QVariant value;
        if (!exec(u"select MAX(F_ID) AS F_ID from T_LKRY_JBXX WHERE F_ID LIKE :prefix"_s,
                  {{u":prefix"_s, QString(prefix + u'%')}}, &error, &value)) {
            TFileOper::WriteLog(head + error);
            return QString();
        }
        const QString max = value.toString();
        if (max.isEmpty())
            return prefix + u"0000001"_s;
        const QString next = NextBlankId(max);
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

bool TBlankOper::CheckExcelHeader(const TExcelSheet &sheet, QString *mismatch)
{
    try {
        QStringList expected;
        if (!QFileInfo::exists(ExcelConfigPath()) || !LoadExcelColumnNames(expected))
            expected = BuiltInHeaders();
        for (int i = 1; i <= 8; ++i) {
            const QString want = TStrOper::TrimStr(expected.value(i - 1));
            if (TStrOper::TrimStr(sheet.cellText(1, i)) != want) {
                const QString text = u"导入错误,Excel格式不正确,第【"_s + QString::number(i) + u"】列不是【"_s
                                     + expected.value(i - 1) + u"】字段"_s;
                if (mismatch)
                    *mismatch = text;
                else
                    TVeskPublic::ShowWarning(text);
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
//
// The rows are read from the sheet and stored in batches. For each batch one transaction
// asks which of its card numbers are stored already (one statement), decides every row in
// sheet order exactly as storing them one by one would (a card met earlier in the sheet
// counts as stored), inserts the new entries with one statement (their rows go as one JSON
// value: a value bound for every field costs the drivers more than the database's work),
// updates the overwritten ones and commits. When any statement of the batch fails, the
// batch is undone and stored again row by row, each row on its own, so a row the database
// refuses counts as failed and the others stand, as they always did.
//
// Unless the database does not answer: then every row after would fail too, each with its
// log lines, for as long as the outage lasts. So a batch (or a row of a batch stored row by
// row) whose statement failed because the database is away (its error tells, see
// DbAccess::databaseAway) stops the import there, as a stop on request does, keeping what
// was stored before.

namespace {

constexpr qint64 ProgressMs = 100; // at most this often the progress is told

// A text as an element of a JSON array: null for a null text; NUL characters are left out, as
// every bound text leaves them out.
void appendJson(QString &json, const QString &text)
{
    if (text.isNull()) {
        json += u"null"_s;
        return;
    }
    json += u'"';
    qsizetype plain = 0;   // start of the characters not yet copied
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\')
            continue;
        json += QStringView(text).sliced(plain, i - plain);
        plain = i + 1;
        if (c == u'"' || c == u'\\') {
            json += u'\\';
            json += QChar(c);
        } else if (c != 0) {
            json += u"\\u00"_s;
            json += QChar(u"0123456789abcdef"[c >> 4]);
            json += QChar(u"0123456789abcdef"[c & 0xF]);
        }
    }
    json += QStringView(text).sliced(plain);
    json += u'"';
}

// Characters of the JSON of one insert: a batch of long texts goes in several, so the
// drivers' copies of one statement stay a few megabytes.
constexpr qsizetype MaxJsonChars = 2 * 1024 * 1024;

// Entries from `at` on as one JSON array of rows, the twelve record columns each, as many as
// fit MaxJsonChars (at least one); `at` moves past them.
QString jsonRows(const QList<TBlankInfo> &entries, qsizetype &at)
{
    QString json;
    json.reserve(qMin<qsizetype>(entries.size() - at, 2000) * 160);
    json += u'[';
    const qsizetype first = at;
    for (; at < entries.size() && (at == first || json.size() < MaxJsonChars); ++at) {
        json += at == first ? u"["_s : u",["_s;
        for (qsizetype i = 0; i < qsizetype(std::size(kWidths)); ++i) {
            if (i)
                json += u',';
            appendJson(json, entries.at(at).*(kWidths[i].field));
        }
        json += u']';
    }
    json += u']';
    return json;
}

// The statements of a batch, for the connection's database.
struct BatchStatements {
    QString known;    // card number and id of the stored entries among a JSON list of cards
    QString insert;   // every entry of a JSON list of rows, then the time and operator
};

const BatchStatements &batchStatements(DbConnect::Backend backend)
{
    static const auto make = [](DbConnect::Backend b) {
        QString columns;
        for (qsizetype i = 0; i < qsizetype(std::size(kWidths)); ++i)
            columns += (i ? u",{{JsonRowText "_s : u"{{JsonRowText "_s) + QString::number(i) + u"}}"_s;
        BatchStatements s;
        s.known = SqlDialect::expand(b, u"SELECT F_CardNum,F_ID FROM T_LKRY_JBXX WHERE {{InJsonTexts F_CardNum}}"_s);
        s.insert = SqlDialect::expand(b, u"INSERT INTO T_LKRY_JBXX"_s + kInsertColumns + u" SELECT "_s + columns
                                             + u",?,?,?,? FROM {{JsonRows}}"_s);
        return s;
    };
    static const BatchStatements sqlite = make(DbConnect::Backend::SQLite);
    static const BatchStatements pg = make(DbConnect::Backend::PostgreSQL);
    return backend == DbConnect::Backend::PostgreSQL ? pg : sqlite;
}

// A card number the sheet held as a number keeps its digits only when it is a whole number
// of at most 15 digits: a double holds no more exactly, and the text of a larger one is a
// rounded mantissa with an exponent ("1.1010119850505E17") that must never become an ID.
bool exactWholeNumber(const QString &text)
{
    if (text.isEmpty() || text.size() > 15)
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

struct TBlankOper::ImportRow {
    int row = 0;
    bool valid = false;   // the card number has 15 or 18 characters
    TBlankInfo info;      // Id not yet set
};

// What carries from one batch to the next: the id the next new entry takes.
struct TBlankOper::ImportState {
    QString newId;
};

int TBlankOper::ImportExcel(const QString &path, const ImportProgress &progress, bool overwrite,
                            const std::atomic_bool *stop)
{
    ImportError.clear();
    ImportHeaderMismatch = false;
    if (!QFileInfo::exists(path))
        return -1;
    QString error;
    int result = 0;
    try {
        result = importRows(path, progress, overwrite, stop, &error);
    } catch (const std::exception &e) {
        error = exceptionText(e);
        result = 0;
    }
    if (result == 0) {
        if (error.isEmpty())
            error = u"unknown error"_s;
        ImportError = error;
        TFileOper::WriteLog(kImportHead + error);
    } else if (result == ImportDatabaseGone) {
        ImportError = error;
        TFileOper::WriteLog(kImportGoneHead + error);
    }
    return result;
}

void TBlankOper::SetImportBatchHook(ImportBatchHook hook)
{
    importBatchHook() = std::move(hook);
}

int TBlankOper::importRows(const QString &path, const ImportProgress &progress, bool overwrite,
                           const std::atomic_bool *stop, QString *error)
{
    const std::function<bool()> stopAsked = [stop] { return stop && stop->load(); };
    const auto tell = [&progress](const QString &text) {
        if (progress)
            progress(text);
    };

    tell(u"开始导入数据..."_s);
    if (stopAsked())
        return ImportStopped;
    TExcelSheet sheet;
    if (!sheet.load(path, error, stopAsked))
        return sheet.stopped() ? ImportStopped : 0;
    if (!CheckExcelHeader(sheet, error)) {
        ImportHeaderMismatch = !error->isEmpty();
        return 0;
    }
    if (stopAsked())
        return ImportStopped;

    ImportState state;
    state.newId = Func_GetNewBlankId();
    if (state.newId.isEmpty()) {
        // Without an id no entry can be stored; stop before any row is counted. A database
        // that does not answer is told as such, as when it goes away while rows are stored.
        *error = u"无法取得新的临控人员编号"_s;
        if (databaseAway(QSqlError())) {
            TotalRows = 0;
            return ImportDatabaseGone;
        }
        return 0;
    }

    const int n = sheet.usedRowCount();
    QElapsedTimer clock;
    int done = 1;   // the last row of the sheet gone through
    // The stop is looked at between batches, so a batch must not take long; but each costs a
    // transaction and its statements, so it is as large as its time allows: the next one
    // gets the rows the last one stored in ImportBatchMs, growing at most twofold.
    const int maxRows = qMax(1, ImportBatchRows);
    int batchRows = qMin(maxRows, ImportFirstBatchRows);
    QElapsedTimer batchClock;
    bool gone = false;
    for (int first = 2; first <= n && !stopAsked(); first = done + 1) {
        if (first == 2 || clock.elapsed() >= ProgressMs) {
            tell(u"正在读取第【"_s + QString::number(first - 1) + u"】条记录..."_s);
            clock.start();
        }
        if (const ImportBatchHook &hook = importBatchHook())
            hook(first);
        const int last = qMin(n, first + batchRows - 1);
        batchClock.start();
        const BatchEnd end = storeBatch(sheet, first, last, overwrite, state, stopAsked, &done, error);
        if (end == BatchEnd::Failed)
            return 0;
        if (end == BatchEnd::DatabaseGone) {
            gone = true;
            break;
        }
        const qint64 paced = qint64(last - first + 1) * ImportBatchMs * 1000000 / qMax<qint64>(1, batchClock.nsecsElapsed());
        batchRows = int(qBound(qint64(1), paced, qint64(qMin(maxRows, 2 * batchRows))));
    }
    const bool stopped = gone || done < n;
    TotalRows = stopped ? done - 1 : qMax(0, sheet.usedRowCount() - 1);
    // Also after a stop: the entries stored so far keep their categories offered.
    QString writeError;
    if (!WriteListFile(PersonTypePath(), PersonTypeList, &writeError)) {
        *error = u"无法写入"_s + PersonTypePath() + u' ' + writeError;
        return 0;
    }
    return gone ? ImportDatabaseGone : stopped ? ImportStopped : 1;
}

void TBlankOper::readRow(const TExcelSheet &sheet, int row, ImportRow &out) const
{
    out.row = row;
    const QString card = TStrOper::TrimStr(sheet.cellText(row, 4)).toUpper();
    if (sheet.cellIsNumber(row, 4) && !exactWholeNumber(card)) {
        TFileOper::WriteLog(u"导入本地临控人员信息:第【"_s + QString::number(row) + u"】行的身份证号码是数值单元格("_s
                            + card + u"),只有15位及以下的整数能保持原值,请将该列设为文本后重新录入,按不合法计"_s);
        out.valid = false;
        return;
    }
    const int len = GbkLength(card);
    out.valid = !card.isEmpty() && (len == 15 || len == 18);
    if (!out.valid)
        return;
    TBlankInfo &info = out.info;
    info.RYLB = TStrOper::TrimStr(sheet.cellText(row, 1));
    info.Name = TStrOper::TrimStr(sheet.cellText(row, 2));
    info.Sex = SexCode(TStrOper::TrimStr(sheet.cellText(row, 3)));
    info.CardNum = card;
    info.RegionAddress = TStrOper::TrimStr(sheet.cellText(row, 5));
    info.NowAddress = TStrOper::TrimStr(sheet.cellText(row, 6));
    info.AQJJ = TStrOper::TrimStr(sheet.cellText(row, 7));
    info.Note = TStrOper::TrimStr(sheet.cellText(row, 8));
    info.Region = card.left(6);
}

TBlankOper::BatchEnd TBlankOper::storeBatch(const TExcelSheet &sheet, int first, int last, bool overwrite,
                                            ImportState &state, const std::function<bool()> &stopAsked, int *done,
                                            QString *error)
{
    *done = last;
    QList<ImportRow> rows;
    rows.reserve(last - first + 1);
    for (int r = first; r <= last; ++r) {
        ImportRow row;
        readRow(sheet, r, row);
        rows.append(std::move(row));
    }

    // Undone when the batch has to be stored again row by row.
    const ImportState savedState = state;
    const int counts[] = {FailedCount, RepeatedCount, ImportedCount, InvalidCount};
    const QStringList savedTypes = PersonTypeList;

    QString why;
    QSqlError failure;
    if (ImportSetWise && storeBatchSetWise(rows, overwrite, state, &why, &failure))
        return BatchEnd::Stored;
    state = savedState;
    FailedCount = counts[0];
    RepeatedCount = counts[1];
    ImportedCount = counts[2];
    InvalidCount = counts[3];
    PersonTypeList = savedTypes;
    if (ImportSetWise) {
        if (databaseAway(failure)) {
            *done = first - 1;
            *error = why;
            return BatchEnd::DatabaseGone;
        }
        TFileOper::WriteLog(u"批量导入第"_s + QString::number(first) + u'-' + QString::number(last)
                            + u"行失败,改为逐条导入,错误原因:"_s + why);
    }
    QString gone;
    *done = first - 1 + storeRowByRow(rows, overwrite, state, stopAsked, &gone);
    if (!gone.isEmpty()) {
        *error = gone;
        return BatchEnd::DatabaseGone;
    }
    if (state.newId.isEmpty()) {
        *error = u"临控人员编号已用完"_s;
        return BatchEnd::Failed;
    }
    return BatchEnd::Stored;
}

bool TBlankOper::storeBatchSetWise(const QList<ImportRow> &rows, bool overwrite, ImportState &state,
                                   QString *error, QSqlError *failure)
{
    QSqlDatabase db = dm() ? dm()->database() : QSqlDatabase();
    DbAccess::Transaction transaction(db);
    if (!transaction.begun()) {
        // The driver's word when it has one (a server that refuses the connection).
        *failure = db.lastError();
        *error = failure->isValid() ? failure->text() : DbAccess::noConnectionText();
        return false;
    }

    // The entries already stored under the batch's card numbers, asked with one statement
    // whatever their number.
    const BatchStatements &statements = batchStatements(DbConnect::backendOf(db));
    QString cards;
    {
        QSet<QString> seen;
        for (const ImportRow &row : rows) {
            if (row.valid && !seen.contains(row.info.CardNum)) {
                seen.insert(row.info.CardNum);
                cards += cards.isEmpty() ? u'[' : u',';
                appendJson(cards, row.info.CardNum);
            }
        }
    }
    QHash<QString, QString> known;   // card number -> id of the entry holding it
    if (!cards.isEmpty()) {
        cards += u']';
        // Prepared afresh for every batch, not kept: a kept statement gets a plan made once
        // (on PostgreSQL, while the table was still small: a scan of the whole table), and
        // the table grows with every batch.
        QSqlQuery q(db);
        q.setForwardOnly(true);
        const bool ran = DbAccess::run(q, statements.known, QVariantList {cards}, error, DbAccess::Quiet);
        while (ran && q.next()) {
            const QString card = q.value(0).toString();
            if (!known.contains(card))
                known.insert(card, q.value(1).toString());
        }
        if (!ran) {
            *failure = DbAccess::lastFailure();
            return false;
        }
    }

    // Every row decided in sheet order, as one by one.
    QList<TBlankInfo> inserts;
    QList<TBlankInfo> updates;
    for (const ImportRow &row : rows) {
        if (!row.valid) {
            ++InvalidCount;
            continue;
        }
        const auto found = known.constFind(row.info.CardNum);
        const bool isStored = found != known.cend();
        if (isStored) {
            ++RepeatedCount;
            if (!overwrite)
                continue;
        }
        TBlankInfo info = row.info;
        info.Id = isStored ? *found : state.newId;
        if (QString tooLong; !checkWidths(info, &tooLong)) {
            TFileOper::WriteLog((isStored ? kModifyHead : kAddHead) + tooLong);
            ++FailedCount;   // a failed insert does not use up its id
            continue;
        }
        if (isStored) {
            updates.append(info);
        } else {
            known.insert(info.CardNum, info.Id);
            inserts.append(info);
            state.newId = NextBlankId(state.newId);
            if (state.newId.isEmpty()) {
                *error = u"临控人员编号已用完"_s;
                return false;
            }
        }
        ++ImportedCount;
        AddPersonType(info.RYLB);
    }

    const QString now = nowStamp();
    for (qsizetype at = 0; at < inserts.size();) {
        if (!DbAccess::execute(db, statements.insert,
                               QVariantList {now, m_userName, now, m_userName, jsonRows(inserts, at)}, error,
                               DbAccess::Quiet)) {
            *failure = DbAccess::lastFailure();
            return false;
        }
    }
    for (const TBlankInfo &info : std::as_const(updates)) {
        QVariantMap values;
        for (const auto &[name, value] : recordBinds(info))
            values.insert(name, value);
        values.insert(u":F_OperTime"_s, now);
        values.insert(u":F_OperPerson"_s, m_userName);
        if (!DbAccess::execute(db, kUpdateSql, values, error, DbAccess::Quiet)) {
            *failure = DbAccess::lastFailure();
            return false;
        }
    }
    if (transaction.commit(error))
        return true;
    *failure = db.lastError();
    return false;
}

int TBlankOper::storeRowByRow(const QList<ImportRow> &rows, bool overwrite, ImportState &state,
                              const std::function<bool()> &stopAsked, QString *gone)
{
    // A row costs a round trip or two: a batch of them takes long enough to look at the stop
    // before each.
    int through = 0;
    for (const ImportRow &row : rows) {
        if (stopAsked())
            break;
        if (!row.valid) {
            ++through;
            ++InvalidCount;
            continue;
        }
        // A statement that fails where the database does not answer ends the import before
        // this row, written to the log once by the import; any other failure is this row's.
        QString error;
        QString foundId;
        bool found = false;
        if (!findCard(row.info.CardNum, &found, foundId, &error)) {
            if (databaseAway(DbAccess::lastFailure())) {
                *gone = error;
                return through;
            }
            TFileOper::WriteLog(findHead(row.info.CardNum) + error);   // stored as a new entry
        }
        ++through;
        if (found) {
            ++RepeatedCount;
            if (!overwrite)
                continue;
        }
        TBlankInfo info = row.info;
        info.Id = found ? foundId : state.newId;
        bool asked = false;
        if (!putEntry(found ? kUpdateSql : kInsertSql, info, !found, &error, &asked)) {
            if (asked && databaseAway(DbAccess::lastFailure())) {
                if (found)
                    --RepeatedCount;
                *gone = error;
                return through - 1;
            }
            TFileOper::WriteLog((found ? kModifyHead : kAddHead) + error);
            ++FailedCount;   // a failed insert does not use up its id
            continue;
        }
        ++ImportedCount;
        AddPersonType(info.RYLB);
        if (!found) {
            state.newId = NextBlankId(state.newId);
            if (state.newId.isEmpty())
                return through;
        }
    }
    return through;
}

bool TBlankOper::databaseAway(const QSqlError &failure) const
{
    // Asked once the failed batch's transaction is gone: on a server that answers, a statement
    // of a failed transaction is refused as well.
    return DbAccess::databaseAway(dm() ? dm()->database() : QSqlDatabase(), failure);
}
