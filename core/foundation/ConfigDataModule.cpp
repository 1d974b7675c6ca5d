/*
 * Reads and writes configuration items in T_SysConfig and T_CLIENTCONFIG and answers code and
 * region look-ups from T_CODE and T_REGION, each statement going through DbAccess on the main
 * module's connection or on one passed in. Item values are Base64 for a fixed list of ids and DES
 * hexadecimal for the rest; encodeItemValue and decodeItemValue pair up for that. The constructor
 * reads the card reader's port and baud from Config.ini, and Func_GetLocalConfigInfo fills the
 * item fields, with defaults and ranges. The newest instance is kept as a process-wide pointer.
 */
#include "ConfigDataModule.h"

#include "ConfigItemLoad.h"
#include "DbAccess.h"
#include "Gbk.h"
#include "MainDataModule.h"
#include "ZARNPublic.h"
#include "ZarndesLib.h"

#include <QDateTime>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

// Set by every constructor and cleared only by the destructor of the instance it points at, so
// instance() answers the newest TDM_Config.
TDM_Config *s_instance = nullptr;

// isListedId tests an id by substring search in this one string.
const QString Base64Ids = u"C0001,C0002,C0003,C0006,C0007,C0008,C0009"_s;

struct Lookup {
    bool ok = false;      // the statement ran
    bool found = false;   // it returned a row
    QString value;        // first field of the first row
    QString error;
};

// Runs the statement on the connection given; the callers write their own log lines.
Lookup firstValueOn(QSqlDatabase db, const QString &sql, const QVariantMap &binds)
{
    Lookup r;
    // found comes from the QVariant being valid; value is its string form, empty when no row came
    // back.
    const QVariant value = DbAccess::scalar(db, sql, binds, &r.ok, &r.error, DbAccess::Quiet);
    r.found = value.isValid();
    r.value = value.toString();
    return r;
}

// The same on the calling thread's connection.
Lookup firstValue(TDM_Main *dm, const QString &sql, const QVariantMap &binds)
{
    // Without a main module the Lookup stays not ok, so callers log this message as they log a
    // failed statement.
    if (!dm) {
        Lookup r;
        r.error = u"数据模块DM_Main不存在"_s;
        return r;
    }
    return firstValueOn(dm->database(), sql, binds);
}

// A code or region look-up by trimmed values: an empty one answers "" without a query
// (see the look-ups below); otherwise the trimmed first value, "" when there is no row; a
// failing statement is logged after logHead (and *ok, when given, set false).
QString lookupTrimmedOn(QSqlDatabase db, const QString &sql, const QVariantMap &binds, const QString &logHead,
                        bool *ok = nullptr)
{
    // Any bound value that is empty ends the look-up with "" and leaves *ok as the caller set it.
    for (const QVariant &value : binds) {
        if (value.toString().isEmpty())
            return QString();
    }
    const Lookup r = firstValueOn(db, sql, binds);
    if (!r.ok) {
        if (ok)
            *ok = false;
        TFileOper::WriteLog(logHead + r.error);
    }
    // After a failure r.value is empty, so the caller gets "" as for a missing row and tells the
    // two apart only by ok.
    return r.value.trimmed();
}

QSqlDatabase databaseOf(TDM_Main *dm)
{
    // Without a main module this gives a default-constructed QSqlDatabase, which holds no
    // connection.
    return dm ? dm->database() : QSqlDatabase();
}

// Only non-empty text of whole 16-digit blocks of ASCII hexadecimal digits passes: 16 digits pass,
// 15 digits or a G fail; the unicode check rejects anything above ASCII whatever toLatin1 makes of
// it.
bool isDesHex(const QString &text)
{
    if (text.isEmpty() || text.size() % 16 != 0)
        return false;
    for (QChar c : text) {
        if (!isxdigit(c.toLatin1()) || c.unicode() > 0x7f)
            return false;
    }
    return true;
}

// Length in GBK bytes, so a Chinese character counts as two toward the flag strings' minimum
// lengths.
int gbkLength(const QString &text)
{
    return int(Gbk::encode(text).size());
}

// A comma-delimited list as the peers split it: blanks before a piece are skipped; a piece
// ends at a comma, a blank or a control character unless it is in double quotes (a doubled
// quote inside stands for one); an empty piece between two commas counts and a comma at the
// very end adds an empty last piece.
QStringList splitDelimited(const QString &value)
{
    QStringList list;
    const qsizetype n = value.size();
    qsizetype p = 0;
    // Blanks are code points 1 to 0x20.
    auto isBlank = [&](qsizetype i) { return i < n && value.at(i).unicode() >= 1 && value.at(i).unicode() <= 0x20; };
    while (isBlank(p))
        ++p;
    while (p < n) {
        QString piece;
        // Text right after a closing quote starts a piece of its own: "a"b gives the two pieces a
        // and b.
        if (value.at(p) == u'"') {
            ++p;
            while (p < n) {
                if (value.at(p) == u'"') {
                    if (p + 1 < n && value.at(p + 1) == u'"') {
                        piece += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                // An unclosed quote takes the rest of the text as its piece.
                piece += value.at(p++);
            }
        } else {
            const qsizetype start = p;
            // Example: a b,c gives a, b and c, since the blank ends a just as the comma ends b.
            while (p < n && value.at(p).unicode() > 0x20 && value.at(p) != u',')
                ++p;
            piece = value.mid(start, p - start);
        }
        list << piece;
        while (isBlank(p))
            ++p;
        // Example: a,,b, gives a, an empty piece, b and a final empty piece; an empty input gives
        // an empty list.
        if (p < n && value.at(p) == u',') {
            if (p + 1 >= n)
                list << QString();
            do
                ++p;
            while (isBlank(p));
        }
    }
    return list;
}

// Whole number as the peers convert it (blanks around allowed, optional sign, 32 bits).
bool toInt32(const QString &text, int *out)
{
    bool ok = false;
    // Base-10 toInt fails on text outside the int range, and *out is left untouched on any
    // failure.
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok)
        *out = v;
    return ok;
}

QString notIntegerMessage(const QString &itemId, const QString &value)
{
    return u"'"_s + value + u"' is not a valid integer value ("_s + itemId + u")"_s;
}

} // namespace

TDM_Config::TDM_Config(TDM_Main *main, QObject *parent)
    : QObject(parent), m_main(main)
{
    s_instance = this;
    setObjectName(u"DM_Config"_s);

    TDM_Main *dmMain = dm();
    // Config.ini is taken from the main module's ExePath, or the executable's path when there is
    // no main module.
    const QString ini = (dmMain ? dmMain->ExePath : TSysOper::GetExePath()) + u"Config/Config.ini"_s;
    const QString port = TFileOper::ReadIniFile(ini, u"IDCard"_s, u"portnum"_s);
    // A bad port zeroes both values and skips the baud read; a bad baud zeroes only ComBaud.
    if (!toInt32(port, &PortNum)) {
        PortNum = 0;
        ComBaud = 0;
        TFileOper::WriteLog(u"读取配置文件信息失败,TDM_Config->DataModuleCreate中错误:"_s
                            + notIntegerMessage(u"portnum"_s, port));
        return;
    }
    const QString baud = TFileOper::ReadIniFile(ini, u"IDCard"_s, u"combaud"_s);
    if (!toInt32(baud, &ComBaud)) {
        ComBaud = 0;
        TFileOper::WriteLog(u"读取配置文件信息失败,TDM_Config->DataModuleCreate中错误:"_s
                            + notIntegerMessage(u"combaud"_s, baud));
    }
}

TDM_Config::~TDM_Config()
{
    if (s_instance == this)
        s_instance = nullptr;
}

TDM_Config *TDM_Config::instance()
{
    return s_instance;
}

// The module given to the constructor wins; otherwise the main module's global instance is looked
// up at each call.
TDM_Main *TDM_Config::dm() const
{
    return m_main ? m_main : TDM_Main::instance();
}

QStringList TDM_Config::SplitItemList(const QString &value)
{
    return splitDelimited(value);
}

bool TDM_Config::ToItemInteger(const QString &text, int *out)
{
    return toInt32(text, out);
}

QString TDM_Config::NotIntegerMessage(const QString &itemId, const QString &value)
{
    return notIntegerMessage(itemId, value);
}

// ---- encoding -------------------------------------------------------------------------

QString TDM_Config::base64IdList()
{
    return Base64Ids;
}

bool TDM_Config::isListedId(const QString &itemId)
{
    return !itemId.isEmpty() && Base64Ids.contains(itemId);
}

QString TDM_Config::encodeItemValue(const QString &itemId, const QString &value, bool *ok)
{
    if (ok)
        *ok = true;
    // Listed ids go to Base64 and never set *ok false; every other id goes through DES to
    // hexadecimal, and a failed encryption answers "" with *ok false.
    if (isListedId(itemId))
        return TStrOper::EncodeBase64(value).trimmed();
    QString hex, error;
    if (!ZarndesLib::EncryptToHex(value, hex, &error)) {
        if (ok)
            *ok = false;
        return QString();
    }
    return hex;
}

QString TDM_Config::decodeItemValue(const QString &itemId, const QString &stored, bool *ok)
{
    if (ok)
        *ok = true;
    // A blank stored value decodes to "" as a success, before either decoder runs.
    const QString value = stored.trimmed();
    if (value.isEmpty())
        return QString();
    QString text, error;
    if (isListedId(itemId)) {
        // Listed items are Base64, but the configuration fetch and AddLocalConfig insert
        // every item as DES text. The rule is by form alone, so that whatever the fetch
        // stored reads back exactly: whole DES blocks in hexadecimal digits are DES text,
        // anything else is Base64. (Base64 text made of hexadecimal digits alone, in whole
        // 16-digit blocks, is vanishingly rare; a guess by content failed for about one
        // fetched value in sixty.)
        if (isDesHex(value) && ZarndesLib::DecryptFromHex(value, text, &error))
            return text;
        // This branch never sets *ok false, so a listed item always decodes with ok true.
        return TStrOper::DecodeBase64(value);
    }
    if (!ZarndesLib::DecryptFromHex(value, text, &error)) {
        if (ok)
            *ok = false;
        return QString();
    }
    return text;
}

// ---- items ----------------------------------------------------------------------------

bool TDM_Config::ExistsConfigInfo(const QString &itemId)
{
    const QString id = itemId.trimmed();
    if (id.isEmpty())
        return false; // an empty id is NULL on the server and matches nothing
    // Only whether a row came back matters; a failing statement is logged and reads as absent.
    const Lookup r = firstValue(dm(), u"SELECT F_ID FROM T_SysConfig WHERE F_ItemId = :id"_s,
                                QVariantMap{{u"id"_s, id}});
    if (!r.ok) {
        TFileOper::WriteLog(u"判断编号为:"_s + itemId + u"的配置项是否存在时失败,TDM_Config->ExistsConfigInfo中错误:"_s
                            + r.error);
        return false;
    }
    return r.found;
}

QString TDM_Config::GetLocalConfig(const QString &itemId)
{
    const QString id = itemId.trimmed();
    if (id.isEmpty())
        return QString();
    // Two fields are selected, but Lookup keeps only the first, the stored value.
    const Lookup r = firstValue(dm(), u"SELECT F_ItemValue,F_ItemType FROM T_SysConfig WHERE F_ItemId =:id"_s,
                                QVariantMap{{u"id"_s, id}});
    if (!r.ok) {
        TFileOper::WriteLog(u"获了本地配置信息失败,TDM_Config->GetLocalConfig错误:"_s + r.error);
        return QString();
    }
    if (!r.found)
        return QString();
    bool ok = true;
    const QString text = decodeItemValue(itemId, r.value, &ok);
    if (!ok) {
        TFileOper::WriteLog(u"获了本地配置信息失败,TDM_Config->GetLocalConfig错误:"_s
                            + QString::fromUtf16(ZarndesLib::kErrorNotHex));
        return QString();
    }
    return text;
}

bool TDM_Config::SetLocalConfig(const QString &itemId, const QString &value)
{
    bool ok = true;
    // Nothing is written when encryption fails, so the stored value keeps its old text.
    const QString encoded = encodeItemValue(itemId, value, &ok);
    if (!ok) {
        TFileOper::WriteLog(u"更新本地配置文件失败,TDM_Config->SetLocalConfig错误:"_s
                            + QString::fromUtf16(ZarndesLib::kErrorTrailingNul));
        return false;
    }
    const Lookup r = firstValue(dm(), u"UPDATE T_SysConfig Set F_ItemValue=:value WHERE F_ItemId =:id"_s,
                                QVariantMap{{u"value"_s, encoded.trimmed()}, {u"id"_s, itemId.trimmed()}});
    // Success means only that the statement ran; no row is created for an id the table lacks,
    // which AddLocalConfig does instead.
    if (!r.ok) {
        TFileOper::WriteLog(u"更新本地配置文件失败,TDM_Config->SetLocalConfig错误:"_s + r.error);
        return false;
    }
    return true;
}

bool TDM_Config::AddLocalConfig(const QString &itemId, const QString &value, const QString &memo,
                                const QString &itemType)
{
    QString valueHex, memoHex, error;
    // Both values are encrypted before anything is written, so either failure inserts nothing, and
    // error holds the message of whichever failed.
    if (!ZarndesLib::EncryptToHex(value, valueHex, &error)
        || !ZarndesLib::EncryptToHex(memo, memoHex, &error)) {
        TFileOper::WriteLog(u"添加本地系统配置项时失败,TDM_Config->AddLocalConfig中错误:"_s + error);
        return false;
    }
    // F_OperTime is the local time as twelve digits, year down to minute.
    const Lookup r = firstValue(
        dm(),
        u"Insert Into T_SysConfig(F_ItemId,F_ItemValue,F_ItemMemo,F_ItemType,F_OperTime)"
        "Values(:F_ItemId,:F_ItemValue,:F_ItemMemo,:F_ItemType,:F_OperTime)"_s,
        QVariantMap{{u"F_ItemId"_s, itemId},
                    {u"F_ItemValue"_s, valueHex},
                    {u"F_ItemMemo"_s, memoHex},
                    {u"F_ItemType"_s, itemType},
                    {u"F_OperTime"_s, QDateTime::currentDateTime().toString(u"yyyyMMddHHmm"_s)}});
    if (!r.ok) {
        TFileOper::WriteLog(u"添加本地系统配置项时失败,TDM_Config->AddLocalConfig中错误:"_s + r.error);
        return false;
    }
    return true;
}

bool TDM_Config::Func_GetSysConfigLastTime()
{
    // Item 00000 holds the last update time as DES hex. No row answers false without a log line; a
    // failing statement or a failed decryption logs its error, the decryption's replacing the
    // statement's.
    const Lookup r = firstValue(dm(), u"SELECT F_ItemValue FROM T_SysConfig WHERE F_ItemId ='00000'"_s, {});
    QString error = r.error;
    if (r.ok) {
        if (!r.found)
            return false;
        QString text;
        if (ZarndesLib::DecryptFromHex(r.value.trimmed(), text, &error)) {
            // LastConfigTime changes only on success.
            LastConfigTime = text;
            return true;
        }
    }
    TFileOper::WriteLog(u"获取系统配置项最后更新时间失败,TDM_Config->Func_GetSysConfigLastTime中错误:"_s + error);
    return false;
}

// ---- the item load --------------------------------------------------------------------

bool TDM_Config::Func_GetLocalConfigInfo()
{
    // Each item is a query plus a decode through GetLocalConfig; when an item fails, the fields
    // set before it keep their new values and those after it keep their old ones.
    TConfigItemLoad load([this](const QString &id) { return GetLocalConfig(id); },
                         u"获取本地配置信息失败,TDM_Config->Func_GetLocalConfigInfo中错误:"_s);
    auto item = [&load](QStringView id) { return load.item(id); };
    const auto orDefault = &TConfigItemLoad::orDefault;
    // An integer item that is not a number stops the load at that item.
    auto integer = [&load](QStringView id, const QString &v, int *out) { return load.integer(id, v, out); };
    auto fail = [&load] { return load.fail(); };

    int n = 0;
    if (!integer(u"S0016", item(u"S0016"), &ItemS0016)) return fail();
    ClearMode = item(u"S0017");
    if (!integer(u"S0018", item(u"S0018"), &ClearDays)) return fail();
    if (!integer(u"S0019", item(u"S0019"), &ClearKeepNum)) return fail();
    if (!integer(u"S0020", item(u"S0020"), &ClearInterval)) return fail();
    if (!integer(u"S0023", item(u"S0023"), &Interval23)) return fail();
    if (!integer(u"S0030", orDefault(item(u"S0030"), u"500"_s), &n)) return fail();
    // Clamped below at 200: 150 gives 200, 800 stays 800.
    AlarmInterval = n <= 200 ? 200 : n;
    if (!integer(u"S0036", orDefault(item(u"S0036"), u"2"_s), &n)) return fail();
    // Values below 1 become 2, not 1: 0 gives 2, 3 stays 3.
    ItemS0036 = n < 1 ? 2 : n;
    if (!integer(u"S0024", item(u"S0024"), &n)) return fail();
    // Outside 100 to 5000 falls back to 200: 50 and 6000 both give 200, 1000 stays.
    ReadInterval = (n < 100 || n > 5000) ? 200 : n;
    ForeignEntry = item(u"S0002");
    ItemS0003 = item(u"S0003");
    if (!integer(u"S0001", item(u"S0001"), &ConsistencyMode)) return fail();
    ForeignCardChars = item(u"S0004");
    ItemS0005 = item(u"S0005");
    DefaultLCardType = item(u"S0021");
    DefaultFCardType = item(u"S0022");
    HmtDomestic = item(u"S0011");
    ItemS0012 = item(u"S0012");
    ItemS0026 = orDefault(item(u"S0026"), u"200"_s);
    ButtonFlags = item(u"S0027");
    // A flag string short of its GBK length is replaced whole by the default, so YN becomes YYNNN;
    // longer strings are kept.
    if (gbkLength(ButtonFlags) < 5)
        ButtonFlags = u"YYNNN"_s;
    ExportPrintFlags = item(u"S0028");
    if (gbkLength(ExportPrintFlags) < 2)
        ExportPrintFlags = u"NN"_s;
    ItemS0029 = orDefault(item(u"S0029"), u"N"_s);
    AlarmQueryButton = orDefault(item(u"S0034"), u"N"_s);
    ManualEnabled = orDefault(item(u"S0039"), u"N"_s);
    ManualAutoStart = orDefault(item(u"S0037"), u"N"_s);
    ManualAutoClose = orDefault(item(u"S0038"), u"Y"_s);
    BlankFlags = orDefault(item(u"S0040"), u"NN"_s);
    CompareFlags = orDefault(item(u"S0041"), u"YYY"_s);
    BKTypeFilter = item(u"S0043");
    NationScheme = item(u"S0044");
    QueryClientNum = orDefault(item(u"S0042"), u"0"_s);
    FixedOpenTime = orDefault(item(u"C0008"), u"N"_s);
    GateServiceURL = item(u"S0045");
    CompanySite = item(u"S0006");
    ItemS0008 = item(u"S0008");
    ServiceTel = item(u"S0007");
    ServiceQQ = item(u"S0009");
    ServiceSite = item(u"S0010");
    ItemS0013 = item(u"S0013");
    ItemS0015 = item(u"S0015");
    ItemS0014 = item(u"S0014");
    RepairPageURL = item(u"S0025");
    TFAlarmSound = item(u"C0004");
    OtherAlarmSound = item(u"C0005");
    OnlineCompareMode = orDefault(item(u"S0049"), u"0"_s);
    KeyPersonQueryURL = item(u"S0051");

    // S0050 fills the five query account fields; a failure here fails the load after every other
    // field is already set.
    if (!load.queryAccount(item(u"S0050"), {&QueryUid, &QueryPwd, &QueryUserCardId, &QueryUserName, &QueryUserDept}))
        return fail();

    // Loaded; a missing alarm sound only warns.
    TDM_Main *dmMain = dm();
    // Sounds are looked for under AlarmSound beside the executable; a blank name counts as
    // missing, yet the load still answers true.
    const QString soundDir = (dmMain ? dmMain->ExePath : TSysOper::GetExePath()) + u"AlarmSound/"_s;
    auto present = [&soundDir](const QString &name) {
        return !name.isEmpty() && QFile::exists(soundDir + name);
    };
    AlarmSoundMissing = !present(TFAlarmSound) || !present(OtherAlarmSound);
    return true;
}

QString TDM_Config::MissingAlarmSoundText()
{
    return u"请注意，未找到报警声音文件,报警时无法播放声音!"_s;
}

// ---- face-compare switch --------------------------------------------------------------

QString TDM_Config::Func_UpdateCompareConfig(const QString &value, bool readFlag)
{
    // With readFlag, C0002 is read into FaceCompare and value is ignored; otherwise value is
    // written. Only a write that ran answers 1; reads and failures answer "".
    if (readFlag) {
        const Lookup r = firstValue(dm(), u"SELECT F_ITEMVALUE FROM T_CLIENTCONFIG WHERE F_ITEMID ='C0002'"_s, {});
        if (!r.ok) {
            TFileOper::WriteLog(u"获取或更新人脸比对配置信息失败,TDM_Config->Func_UpdateCompareConfig错误:"_s + r.error);
            return QString();
        }
        // A missing row keeps FaceCompare's current value, and an empty value, read or kept,
        // becomes N.
        if (r.found)
            FaceCompare = r.value.trimmed();
        if (FaceCompare.isEmpty())
            FaceCompare = u"N"_s;
        return QString();
    }
    const Lookup r = firstValue(dm(), u"UPDATE T_CLIENTCONFIG Set F_ITEMVALUE=:value WHERE F_ItemId ='C0002'"_s,
                                QVariantMap{{u"value"_s, value.trimmed()}});
    if (!r.ok) {
        TFileOper::WriteLog(u"获取或更新人脸比对配置信息失败,TDM_Config->Func_UpdateCompareConfig错误:"_s + r.error);
        return QString();
    }
    return u"1"_s;
}

bool TDM_Config::ExistsCompareConfig()
{
    const Lookup r = firstValue(dm(), u"SELECT F_ITEMID FROM T_CLIENTCONFIG WHERE F_ITEMID ='C0002'"_s, {});
    if (!r.ok) {
        TFileOper::WriteLog(u"获取或更新人脸比对配置信息失败,TDM_Config->ExistsCompareConfig错误:"_s + r.error);
        return false;
    }
    return r.found;
}

// ---- codes and regions ----------------------------------------------------------------
// An empty argument is NULL on the site's original server and matches no row; it is
// answered without a query so both backends agree.

QStringList TDM_Config::Func_GetCodeNames(const QString &codeType)
{
    QStringList names;
    const QString type = codeType.trimmed();
    if (type.isEmpty())
        return names;
    TDM_Main *dmMain = dm();
    QString error;
    QList<QVariantList> rows;
    // Codes without an order number come first, as on the site's server; SQLite would
    // put NULL last under DESC unless told.
    if (DbAccess::rows(dmMain ? dmMain->database() : QSqlDatabase(),
                       u"SELECT F_NAME FROM T_CODE WHERE F_CODETYPE =:type AND F_ISSHOW='Y'"
                       " ORDER BY F_ORDERID DESC NULLS FIRST, F_CODE ASC"_s,
                       QVariantMap{{u"type"_s, type}}, &rows, &error, DbAccess::Quiet)) {
        // Names are trimmed, and an empty list answers both a failed statement and a type with no
        // shown codes.
        for (const QVariantList &row : std::as_const(rows))
            names << row.value(0).toString().trimmed();
        return names;
    }
    TFileOper::WriteLog(u"绑定代码文件失败,TDM_Config->Func_BindCodeToComBoBox错误:"_s + error);
    return names;
}

QString TDM_Config::Func_GetCodeByName(const QString &codeType, const QString &name)
{
    // The Func_ forms use the main module's connection and pass no ok; the On forms take the
    // caller's connection and report a failed statement through ok.
    return CodeByNameOn(databaseOf(dm()), codeType, name);
}

QString TDM_Config::CodeByNameOn(QSqlDatabase db, const QString &codeType, const QString &name, bool *ok)
{
    return lookupTrimmedOn(db, u"SELECT F_CODE FROM T_CODE WHERE F_CODETYPE =:type AND F_NAME =:name"_s,
                           {{u"type"_s, codeType.trimmed()}, {u"name"_s, name.trimmed()}},
                           u"根据名称查找代码失败,TDM_Config->Func_GetCodeByName错误:"_s, ok);
}

QString TDM_Config::Func_GetNameByCode(const QString &codeType, const QString &code)
{
    return NameByCodeOn(databaseOf(dm()), codeType, code);
}

QString TDM_Config::NameByCodeOn(QSqlDatabase db, const QString &codeType, const QString &code, bool *ok)
{
    return lookupTrimmedOn(db, u"SELECT F_NAME FROM T_CODE WHERE F_CODETYPE =:type AND F_CODE =:code"_s,
                           {{u"type"_s, codeType.trimmed()}, {u"code"_s, code.trimmed()}},
                           u"根据代码转名称失败,TDM_Config->Func_GetNameByCode错误:"_s, ok);
}

QString TDM_Config::Func_GetRegionIdByName(const QString &name)
{
    return RegionIdByNameOn(databaseOf(dm()), name);
}

QString TDM_Config::RegionIdByNameOn(QSqlDatabase db, const QString &name, bool *ok)
{
    return lookupTrimmedOn(db, u"SELECT F_CODE FROM T_REGION WHERE F_NAME =:name"_s, {{u"name"_s, name.trimmed()}},
                           u"根据地区名称获取地区代码失败,TDM_Config->Func_GetRegionIdByName错误:"_s, ok);
}

namespace {

QString regionNameById(QSqlDatabase db, const QString &code, bool *ok)
{
    return lookupTrimmedOn(db, u"SELECT F_NAME FROM T_REGION WHERE F_CODE =:code"_s, {{u"code"_s, code.trimmed()}},
                           u"根据地区代码获取地区名称,TDM_Config->Func_GetRegionNameById错误:"_s, ok);
}

} // namespace

QString TDM_Config::Func_GetRegionNameById(const QString &code)
{
    return regionNameById(databaseOf(dm()), code, nullptr);
}

QString TDM_Config::GetRegionNameWithFallback(const QString &code, bool *ok)
{
    return RegionNameWithFallbackOn(databaseOf(dm()), code, ok);
}

QString TDM_Config::RegionNameWithFallbackOn(QSqlDatabase db, const QString &code, bool *ok)
{
    // After a failed statement the coarser codes are not asked: the prefecture's name would
    // stand for a district the database never answered for.
    for (const QString &candidate : QStringList{code, code.left(4) + u"00"_s, code.left(2) + u"0000"_s}) {
        bool ran = true;
        // ran starts true because regionNameById only ever sets it false.
        const QString name = regionNameById(db, candidate, &ran);
        if (!ran) {
            if (ok)
                *ok = false;
            return QString();
        }
        if (!name.isEmpty())
            return name;
    }
    return QString();
}
