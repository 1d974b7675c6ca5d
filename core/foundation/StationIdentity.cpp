/*
 * Reads and writes the station identity, a [Station] section of an ini file stored in GBK and
 * readable by its owner only. The Fields table pairs each key with a TStationIdentity member, so
 * read() and write() share one list, and write() keeps its order. read() takes each key through
 * TFileOper::ReadIniFile and checks the GBK lengths of CompanyId and CompanyType. write() rewrites
 * the whole file and hashes a plain AdminPass first; writeAdminPass and writeDBCredential change a
 * single key through writeOneKey and keep every other line.
 */
#include "StationIdentity.h"

#include "Gbk.h"
#include "PasswordHash.h"
#include "ZARNPublic.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QSaveFile>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

const QString Section = u"Station"_s;

struct Field {
    const char16_t *key;
    // A pointer to member, so that id.*field.member reaches this field of any identity.
    QString TStationIdentity::*member;
};

// Store order = the record's order.
const Field Fields[] = {
    {u"SerialNo", &TStationIdentity::SerialNo},
    {u"CompanyId", &TStationIdentity::CompanyId},
    {u"CompanyName", &TStationIdentity::CompanyName},
    {u"CustomerId", &TStationIdentity::CustomerId},
    {u"CompanyType", &TStationIdentity::CompanyType},
    {u"DutyUnit", &TStationIdentity::DutyUnit},
    {u"ServerHost", &TStationIdentity::ServerHost},
    {u"ServerPort", &TStationIdentity::ServerPort},
    {u"ServerPath", &TStationIdentity::ServerPath},
    {u"ReaderType", &TStationIdentity::ReaderType},
    {u"AdminName", &TStationIdentity::AdminName},
    {u"AdminPass", &TStationIdentity::AdminPass},
    {u"DBCredential", &TStationIdentity::DBCredential},
    {u"OtherInfo", &TStationIdentity::OtherInfo},
    {u"UploadUser", &TStationIdentity::UploadUser},
};

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Values are written between double quotes so that blanks, quotes, ';' and '=' inside a
// credential survive the ini reader, which drops exactly one pair of surrounding quotes.
bool quoteValue(const QString &value, QString *line, const QString &key, QString *error)
{
    // A line break would split the ini line and cut the value short, so such a value is refused.
    if (value.contains(u'\r') || value.contains(u'\n')) {
        setError(error, u"站点身份项"_s + key + u"不能包含换行"_s);
        return false;
    }
    *line = key + u"=\""_s + value + u'"';
    return true;
}

// Writes the text next to the target and renames it over, owner-only from the start.
bool saveOwnerOnly(const QString &path, const QString &text, QString *error)
{
    // Creates the folder, such as Config, when it is missing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        setError(error, u"无法写入站点身份文件"_s + path + u":"_s + f.errorString());
        return false;
    }
    // Set before anything is written, so the temporary file never holds the text under a wider
    // mode.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(Gbk::encode(text));
    if (!f.commit()) {
        setError(error, u"无法写入站点身份文件"_s + path + u":"_s + f.errorString());
        return false;
    }
    // The rename keeps the temporary file's mode; make sure of it for an older file too.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

int gbkLength(const QString &text)
{
    // Length in GBK bytes: an ASCII character counts 1, a Chinese character 2.
    return int(Gbk::encode(text).size());
}

} // namespace

namespace StationIdentityStore {

QString defaultPath(const QString &exePath)
{
    QString base = exePath;
    // Example: "/opt/app" gives "/opt/app/Config/Station.ini"; an empty path gives the relative
    // "Config/Station.ini".
    if (!base.isEmpty() && !base.endsWith(u'/'))
        base += u'/';
    return base + u"Config/Station.ini"_s;
}

bool read(const QString &path, TStationIdentity *identity, QString *error)
{
    QFile f(path);
    // A missing or unreadable file fails with its own message before any key is read.
    if (!f.exists()) {
        setError(error, u"站点身份文件不存在:"_s + path);
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, u"无法读取站点身份文件"_s + path + u":"_s + f.errorString());
        return false;
    }
    f.close();

    TStationIdentity id;
    for (const Field &field : Fields)
        id.*field.member = TFileOper::ReadIniFile(path, Section, QString::fromUtf16(field.key));

    if (gbkLength(id.CompanyId) != CompanyIdLength) {
        setError(error, u"站点身份中的单位编号CompanyId应为%1个字符,实际为%2个"_s
                            .arg(CompanyIdLength).arg(gbkLength(id.CompanyId)));
        return false;
    }
    if (gbkLength(id.CompanyType) != CompanyTypeLength) {
        setError(error, u"站点身份中的单位类型CompanyType应为%1个字符,实际为%2个"_s
                            .arg(CompanyTypeLength).arg(gbkLength(id.CompanyType)));
        return false;
    }
    // The caller's identity changes only when every check passed; a null pointer only validates
    // the file.
    if (identity)
        *identity = id;
    return true;
}

bool write(const QString &path, const TStationIdentity &identity, QString *error)
{
    TStationIdentity id = identity;
    // A value that is already hashed stays as it is, so writing back an identity that was read
    // does not hash it twice.
    if (!id.AdminPass.isEmpty() && !PasswordHash::isHashed(id.AdminPass))
        id.AdminPass = PasswordHash::hash(id.AdminPass);

    QStringList lines;
    lines << u"; Station identity of this installation (OrvoGate, OrvoRepair). Owner-only:"_s
          << u"; it holds the database credential. AdminPass is a salted hash."_s
          << u"["_s + Section + u"]"_s;
    for (const Field &field : Fields) {
        QString line;
        if (!quoteValue(id.*field.member, &line, QString::fromUtf16(field.key), error))
            return false;
        lines << line;
    }
    return saveOwnerOnly(path, lines.join(u"\r\n"_s) + u"\r\n"_s, error);
}

namespace {

// Replaces one key of [Station] (added at the end of the section when missing), keeping
// every other line of the file.
bool writeOneKey(const QString &path, const QString &key, const QString &value, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, u"无法读取站点身份文件"_s + path + u":"_s + f.errorString());
        return false;
    }
    // Decoded as GBK, the same encoding saveOwnerOnly writes.
    const QString text = Gbk::decode(f.readAll());
    f.close();

    QString newLine;
    if (!quoteValue(value, &newLine, key, error))
        return false;

    // Drops the empty piece after the final newline and the trailing '\r' of each line, so files
    // with CRLF and with LF endings read alike.
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &l : lines) {
        if (l.endsWith(u'\r'))
            l.chop(1);
    }

    bool inSection = false;
    bool done = false;
    int sectionEnd = -1;
    // sectionEnd ends up as the index just after the last line of [Station], or as the next
    // section's header; the loop stops once the key is replaced.
    for (int i = 0; i < lines.size() && !done; ++i) {
        const QString t = lines.at(i).trimmed();
        if (t.startsWith(u'[')) {
            if (inSection) {
                sectionEnd = i;
                break;
            }
            inSection = t.compare(u"["_s + Section + u"]"_s, Qt::CaseInsensitive) == 0;
            if (inSection)
                sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        sectionEnd = i + 1;
        const int eq = t.indexOf(u'=');
        // eq > 0 rules out a line that starts with '='; the key matches without regard to letter
        // case, and only the first matching line is replaced.
        if (eq > 0 && t.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            lines[i] = newLine;
            done = true;
        }
    }
    if (!done) {
        if (sectionEnd < 0) {
            lines << u"["_s + Section + u"]"_s << newLine;
        } else {
            // Before blank lines that end the section.
            int at = sectionEnd;
            // Example: [Station], A=1, a blank line, [Other] gives sectionEnd 3; the blank line
            // moves the insert point to 2, so the new key follows A=1.
            while (at > 0 && lines.at(at - 1).trimmed().isEmpty())
                --at;
            lines.insert(at, newLine);
        }
    }
    return saveOwnerOnly(path, lines.join(u"\r\n"_s) + u"\r\n"_s, error);
}

} // namespace

bool writeAdminPass(const QString &path, const QString &newPassword, QString *storedForm,
                    QString *error)
{
    // The new password is always hashed here; storedForm receives the hash actually written, and
    // only after the file was saved.
    const QString stored = PasswordHash::hash(newPassword);
    if (!writeOneKey(path, u"AdminPass"_s, stored, error))
        return false;
    if (storedForm)
        *storedForm = stored;
    return true;
}

bool writeDBCredential(const QString &path, const QString &credential, QString *error)
{
    // The credential is written exactly as given, with no hashing.
    return writeOneKey(path, u"DBCredential"_s, credential, error);
}

} // namespace StationIdentityStore
