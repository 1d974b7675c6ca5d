/*
 * Implements the helpers declared in ZARNPublic.h: text and Base64 work over GBK bytes, lenient
 * date reading, the program profile and folder, the local address choice and BMP-to-JPEG
 * conversion. The only shared state is the program profile and the program-folder override, both
 * kept in function-local statics behind one mutex. GetVersion reads the profile's failure text
 * when it logs. Date texts go through DateScanner, a cursor over the text that readDate and
 * readDateTime drive and then check for a fully consumed input.
 */
#include "ZARNPublic.h"

#include "Gbk.h"
#include "WaitCursor.h"
#include "ZarndesLib.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------------------------------
// Program profile and folder

namespace {

// One mutex guards both the profile and the folder override. Function-local statics are built on
// first use, so they exist before any caller needs them.
QMutex &settingsMutex()
{
    static QMutex m;
    return m;
}

// Default-constructed, so until SetProgramProfile runs every caller sees the header's default
// values.
TProgramProfile &profileStore()
{
    static TProgramProfile p;
    return p;
}

// Empty means no override; GetExePath then asks Qt or the system.
QString &exePathOverride()
{
    static QString p;
    return p;
}

} // namespace

TProgramProfile TProgramProfile::orvoGate()
{
    return TProgramProfile();
}

TProgramProfile TProgramProfile::orvoManual()
{
    TProgramProfile p;
    p.logTag = u"-----Manual: "_s;
    return p;
}

TProgramProfile TProgramProfile::orvoQuery()
{
    TProgramProfile p;
    p.logTag = u"-----Query: "_s;
    return p;
}

// An empty keyText falls back to the library's built-in key text, so the enciphered-line key is
// never empty by accident.
TProgramProfile TProgramProfile::orvoRepair(const QString &keyText)
{
    TProgramProfile p;
    p.logFilePrefix = u"Inspect_"_s;
    p.encipherHttpLines = true;
    p.httpLineKeyText = keyText.isEmpty() ? QString::fromUtf16(ZarndesLib::kRepairDesKeyText) : keyText;
    p.iniErrorsReachCaller = true;
    p.versionFailureText = u"获取文件版本号信息失败,TFileOper->GetVersion中错误:"_s;
    return p;
}

// The whole profile is replaced under the lock. ProgramProfile hands back a copy, so no caller
// keeps the lock while using it.
void TSysOper::SetProgramProfile(const TProgramProfile &profile)
{
    QMutexLocker lock(&settingsMutex());
    profileStore() = profile;
}

TProgramProfile TSysOper::ProgramProfile()
{
    QMutexLocker lock(&settingsMutex());
    return profileStore();
}

// The lock is released before the real folder is looked up, so SetExePath is never blocked by that
// lookup.
QString TSysOper::GetExePath()
{
    {
        QMutexLocker lock(&settingsMutex());
        if (!exePathOverride().isEmpty())
            return exePathOverride();
    }
    QString dir;
    // Without an application object, the folder comes from the /proc/self/exe link. If that link
    // cannot be read, the result is "".
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QFileInfo(u"/proc/self/exe"_s).symLinkTarget()).absolutePath();
    if (dir.isEmpty())
        return QString();
    // The trailing "/" lets callers append names directly, e.g. GetExePath() + "Temp/".
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

void TSysOper::SetExePath(const QString &path)
{
    // Backslashes become "/" and one "/" is appended: "C:\\prog" becomes "C:/prog/". An empty path
    // clears the override.
    QString p = path.isEmpty() ? QString() : QDir::fromNativeSeparators(path);
    if (!p.isEmpty() && !p.endsWith(u'/'))
        p += u'/';
    QMutexLocker lock(&settingsMutex());
    exePathOverride() = p;
}

QString TSysOper::GetVersion()
{
#ifdef ORVO_VERSION_TEXT
    const QStringList parts = QStringLiteral(ORVO_VERSION_TEXT).split(u'.');
    QStringList out;
    for (int i = 0; i < 4; ++i) {
        bool ok = true;
        const int n = i < parts.size() ? parts.at(i).toInt(&ok) : 0;
        if (!ok || n < 0) {
            TFileOper::WriteLog(ProgramProfile().versionFailureText + u"版本号格式错误: "_s
                                + QStringLiteral(ORVO_VERSION_TEXT));
            return u"0.0.0.0"_s;
        }
        out.append(QString::number(n));
    }
    return out.join(u'.');
#else
    TFileOper::WriteLog(ProgramProfile().versionFailureText + u"程序未带版本号"_s);
    return u"0.0.0.0"_s;
#endif
}

// ---------------------------------------------------------------------------------------
// TStrOper

QString TStrOper::TrimStr(const QString &text)
{
    // Compares code units with 0x20, so tab, NUL and other controls are trimmed as well. An
    // all-blank text gives "".
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() <= u' ')
        ++b;
    while (e > b && text.at(e - 1).unicode() <= u' ')
        --e;
    return text.mid(b, e - b);
}

QByteArray TStrOper::EncodeBase64Bytes(const QByteArray &bytes)
{
    // Splits the encoded text into 76-character lines. 57 input bytes give 76 characters plus CR
    // LF. 58 bytes give 76 characters, CR LF, then 4 characters with no line end.
    const QByteArray plain = bytes.toBase64();
    QByteArray out;
    out.reserve(plain.size() + plain.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < plain.size(); i += 76) {
        const QByteArray line = plain.mid(i, 76);
        out += line;
        // The peers' coder ends every full line, the last one included.
        if (line.size() == 76)
            out += "\r\n";
    }
    return out;
}

QByteArray TStrOper::DecodeBase64Bytes(const QByteArray &base64)
{
    // Keeps only alphabet characters, so '=', CR, LF and any stray characters are dropped, and the
    // padding is rebuilt below. For example "QUI" becomes "QUI=" and decodes to "AB".
    QByteArray clean;
    clean.reserve(base64.size());
    for (char ch : base64) {
        const bool inAlphabet = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')
                                || (ch >= '0' && ch <= '9') || ch == '+' || ch == '/';
        if (inAlphabet)
            clean += ch;
    }
    // Six bits cannot make a byte: the text was cut or is not Base64 at all.
    if (clean.size() % 4 == 1)
        return QByteArray();
    while (clean.size() % 4 != 0)
        clean += '=';
    // With AbortOnBase64DecodingErrors a bad input yields "" rather than partial bytes.
    const auto result = QByteArray::fromBase64Encoding(clean, QByteArray::AbortOnBase64DecodingErrors);
    return result ? result.decoded : QByteArray();
}

QString TStrOper::EncodeBase64(const QString &text)
{
    // Base64 output is plain ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(EncodeBase64Bytes(Gbk::encode(text)));
}

QString TStrOper::DecodeBase64(const QString &text)
{
    // Anything outside Latin-1 is outside the alphabet as well; '?' is skipped like it.
    QByteArray latin;
    latin.reserve(text.size());
    // Code units from 0x80 up become '?', which DecodeBase64Bytes then drops.
    for (QChar c : text)
        latin += c.unicode() < 0x80 ? char(c.unicode()) : '?';
    return Gbk::decode(DecodeBase64Bytes(latin));
}

QString TStrOper::GetStrAfter(const QString &text, QChar separator)
{
    // Only the first separator counts: "a=b=c" gives "b=c". With no separator, GetStrAfter returns
    // the whole trimmed text, while GetStrBefore returns "".
    const qsizetype at = text.indexOf(separator);
    return at < 0 ? TrimStr(text) : TrimStr(text.mid(at + 1));
}

QString TStrOper::GetStrBefore(const QString &text, QChar separator)
{
    const qsizetype at = text.indexOf(separator);
    return at < 0 ? QString() : TrimStr(text.left(at));
}

void TStrOper::SplitStr(const QString &text, QChar separator, QStringList &list)
{
    // Only one trailing empty piece is removed. "a,," gives "a" and "", and "," alone gives one
    // empty piece.
    list.clear();
    if (text.isEmpty())
        return;
    list = text.split(separator);
    if (text.endsWith(separator))
        list.removeLast();
}

QString TStrOper::IncNumStr(const QString &numberText)
{
    const QString t = TrimStr(numberText);
    if (t.isEmpty())
        return QString();
    for (QChar c : t) {
        if (c < u'0' || c > u'9')
            return QString();
    }
    // Decimal increment on the digits themselves: no overflow, and the width is kept.
    QString digits = t;
    // Carries from the right. If every digit was 9, i ends below 0 and a "1" is prepended: "99"
    // becomes "00" and then "100".
    qsizetype i = digits.size() - 1;
    for (; i >= 0; --i) {
        if (digits.at(i) == u'9') {
            digits[i] = u'0';
        } else {
            digits[i] = QChar(digits.at(i).unicode() + 1);
            break;
        }
    }
    if (i < 0)
        digits.prepend(u'1');
    return digits;
}

QString TStrOper::ReplaceAllStr(const QString &text, const QString &oldText, const QString &newText)
{
    // An empty oldText would match everywhere, so the text comes back as it is. When everything is
    // replaced away, as with "aa", "a" and "", the original "aa" is returned.
    if (oldText.isEmpty())
        return text;
    QString r = text;
    r.replace(oldText, newText, Qt::CaseSensitive);
    return r.isEmpty() ? text : r;
}

QString TStrOper::PadLeftZero(const QString &text, int width)
{
    const QString t = TrimStr(text);
    // A GBK width, so each Chinese character counts 2. "12" with width 6 gives "000012". The
    // 32-zero cap makes "1" with width 100 come back 33 long. A width at or below the byte count,
    // including a negative one, returns the trimmed text.
    const qsizetype have = Gbk::encode(t).size();
    if (have >= width)
        return t;
    const qsizetype zeros = std::min<qsizetype>(width - have, 32);
    return QString(zeros, u'0') + t;
}

bool TStrOper::IsIDCardChars(const QString &text)
{
    // toUpper lets a lowercase "x" pass. An empty or blank text passes because the loop never
    // runs.
    const QString t = TrimStr(text).toUpper();
    for (QChar c : t) {
        if (!((c >= u'0' && c <= u'9') || c == u'X'))
            return false;
    }
    return true;
}

QString TStrOper::GetRandomStr()
{
    static const QString letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"_s;
    // bounded(52) draws each of the 52 letters with equal chance.
    return QString(letters.at(QRandomGenerator::global()->bounded(int(letters.size()))));
}

QString TStrOper::EncodeHeaderStr(const QString &text)
{
    const QString b = EncodeBase64(text);
    // A line end that closes a full last line is not counted; one inside stays.
    const QString body = b.left(TrimStr(b).size());
    QString out;
    const qsizetype n = body.size();
    if (n == 0)
        return out;
    // n characters with n-1 letters between them: "QUI=" becomes Q, letter, U, letter, I, letter,
    // "=".
    out.reserve(2 * n - 1);
    for (qsizetype i = 0; i < n - 1; ++i) {
        QString r = TrimStr(GetRandomStr());
        if (r.isEmpty())
            r = u"O"_s;
        out += body.at(i);
        out += r;
    }
    out += body.at(n - 1);
    return out;
}

// ---------------------------------------------------------------------------------------
// TDateOper: the peers' runtime reading of date and time texts, under the fixed formats
// "yyyy-MM-dd" and "HH:mm:ss".

namespace {

// Holds a reference to the text, so a scanner must not outlive it. number() and word() skip blanks
// even when they then fail. character() moves pos only on a match.
struct DateScanner
{
    const QString &s;
    qsizetype pos = 0;

    bool atEnd() const { return pos >= s.size(); }

    void blanks()
    {
        while (pos < s.size() && s.at(pos) == u' ')
            ++pos;
    }

    bool number(int &value, int &count)
    {
        blanks();
        qsizetype i = pos;
        int n = 0;
        // Stops taking digits once the value reaches 1000. "12345" reads as 1234 and leaves "5",
        // so the caller's end check rejects the text. Leading zeros are consumed because they keep
        // n at 0.
        while (i < s.size() && s.at(i) >= u'0' && s.at(i) <= u'9' && n < 1000) {
            n = n * 10 + (s.at(i).unicode() - u'0');
            ++i;
        }
        if (i == pos)
            return false;
        count = int(i - pos);
        value = n;
        pos = i;
        return true;
    }

    bool character(QChar ch)
    {
        qsizetype i = pos;
        while (i < s.size() && s.at(i) == u' ')
            ++i;
        if (i < s.size() && s.at(i) == ch) {
            pos = i + 1;
            return true;
        }
        return false;
    }

    bool word(QStringView w)
    {
        blanks();
        if (s.size() - pos >= w.size() && QStringView(s).mid(pos, w.size()).compare(w, Qt::CaseInsensitive) == 0) {
            pos += w.size();
            return true;
        }
        return false;
    }

    bool date(QDate &d)
    {
        int n1, n2, n3, l1, l2, l3;
        if (!(number(n1, l1) && character(u'-') && number(n2, l2)))
            return false;
        int y, m, day;
        if (character(u'-')) {
            if (!number(n3, l3))
                return false;
            y = n1;
            m = n2;
            day = n3;
            // Years written with one or two digits are windowed. With a base B of the current year
            // minus 50, B's century is added, then 100 more if the result is below B. For B =
            // 1975, "80" gives 1980 and "10" gives 2010.
            if (l1 <= 2) {
                // Two-digit years fall within 50 years before now and the years after.
                const int centuryBase = QDate::currentDate().year() - 50;
                y += centuryBase / 100 * 100;
                if (y < centuryBase)
                    y += 100;
            }
        } else {
            // With only two numbers, "10-30" means month 10, day 30 of the current year.
            y = QDate::currentDate().year();
            m = n1;
            day = n2;
        }
        // A trailing "-" and blanks after the date are allowed, so a time can follow.
        character(u'-');
        blanks();
        // isValid rejects impossible days, such as a 31st in a 30-day month.
        if (y < 1 || y > 9999 || !QDate::isValid(y, m, day))
            return false;
        d = QDate(y, m, day);
        return true;
    }

    bool time(QTime &t)
    {
        int baseHour = -1;
        // AM or PM may come before or after the numbers. With one present, 12 maps to hour 0
        // before the offset, so 12 AM is 0 and 12 PM is 12. Hour 0 and hours above 12 are
        // rejected.
        if (word(u"AM"))
            baseHour = 0;
        else if (word(u"PM"))
            baseHour = 12;
        if (baseHour >= 0)
            blanks();
        int hour, minute = 0, second = 0, msec = 0, junk;
        if (!number(hour, junk))
            return false;
        if (character(u':')) {
            if (!number(minute, junk))
                return false;
            if (character(u':')) {
                if (!number(second, junk))
                    return false;
                // A "." must be followed by digits, otherwise the time fails.
                if (character(u'.') && !number(msec, junk))
                    return false;
            }
        }
        if (baseHour < 0) {
            if (word(u"AM"))
                baseHour = 0;
            else if (word(u"PM"))
                baseHour = 12;
        }
        if (baseHour >= 0) {
            if (hour == 0 || hour > 12)
                return false;
            if (hour == 12)
                hour = 0;
            hour += baseHour;
        }
        blanks();
        if (hour > 23 || minute > 59 || second > 59 || msec > 999)
            return false;
        t = QTime(hour, minute, second, msec);
        return true;
    }
};

bool readDate(const QString &text, QDate &d)
{
    DateScanner sc{text};
    // Nothing may follow the date.
    return sc.date(d) && sc.atEnd();
}

// A date, a date and a time, or a time alone (then on day 0 of the peers' calendar).
bool readDateTime(const QString &text, QDateTime &dt)
{
    {
        // A fresh scanner is needed for the second attempt because the failed date read may have
        // moved pos. "10:30" fails as a date and then reads as a time.
        DateScanner sc{text};
        QDate d;
        if (sc.date(d)) {
            QTime t(0, 0);
            if (sc.atEnd() || (sc.time(t) && sc.atEnd())) {
                dt = QDateTime(d, t);
                return true;
            }
        }
    }
    DateScanner sc{text};
    QTime t;
    if (sc.time(t) && sc.atEnd()) {
        // Day 0 of the peers' calendar carries a time read without a date.
        dt = QDateTime(QDate(1899, 12, 30), t);
        return true;
    }
    return false;
}

} // namespace

bool TDateOper::IsDateStr(const QString &text, bool withTime)
{
    if (withTime) {
        QDateTime dt;
        return readDateTime(text, dt);
    }
    QDate d;
    return readDate(text, d);
}

QString TDateOper::FormatDateStr(const QString &text, bool withTime)
{
    QDateTime dt;
    // Always parsed as a date-time; withTime only picks the output pattern, so a text with a time
    // still gives eight digits when withTime is false.
    if (text.isEmpty() || !readDateTime(text, dt))
        return QString();
    return dt.toString(withTime ? u"yyyyMMddHHmm"_s : u"yyyyMMdd"_s);
}

QString TDateOper::FormatDateStamp(const QString &digits, bool withTime)
{
    // The digits are not checked. With withTime true, eight digits give "", because only 12 or 14
    // are accepted there.
    const qsizetype n = digits.size();
    const QString date = n >= 8 ? digits.left(4) + u'-' + digits.mid(4, 2) + u'-' + digits.mid(6, 2) : QString();
    if (!withTime)
        return n == 8 ? date : QString();
    if (n == 12)
        return date + u' ' + digits.mid(8, 2) + u':' + digits.mid(10, 2);
    if (n == 14)
        return date + u' ' + digits.mid(8, 2) + u':' + digits.mid(10, 2) + u':' + digits.mid(12, 2);
    return QString();
}

QString TDateOper::GetToday()
{
    return QDate::currentDate().toString(u"yyyyMMdd"_s);
}

QString TDateOper::GetNowStamp()
{
    return QDateTime::currentDateTime().toString(u"yyyyMMddHHmmss"_s);
}

QString TStrOper::EscapeControlChars(const QString &text)
{
    // C0 controls, DEL together with C1 (0x7f to 0x9f), and U+2028/U+2029.
    auto isControl = [](char16_t c) {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
    };
    // Fast path: a text with no control character is returned as it is.
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!isControl(u))
            out += c;
        else if (u == u'\r')
            out += u"\\r"_s;
        else if (u == u'\n')
            out += u"\\n"_s;
        else if (u == u'\t')
            out += u"\\t"_s;
        else if (u <= 0xff)
            out += u"\\x"_s + QString::number(u, 16).rightJustified(2, u'0').toUpper();
        else
            out += u"\\u"_s + QString::number(u, 16).toUpper();
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Addresses

QUrl TSysOper::WebAddress(const QString &address)
{
    // StrictMode gives an invalid QUrl for malformed text, which the caller can test with
    // isValid().
    const QString text = TStrOper::TrimStr(address);
    if (text.isEmpty())
        return QUrl();
    // Without "://" a text such as "www.example.com:8080" would read as scheme
    // "www.example.com"; people write site addresses that way, meaning http.
    return QUrl(text.contains(u"://"_s) ? text : u"http://"_s + text, QUrl::StrictMode);
}

QString TSysOper::PickLocalIP(const QList<QHostAddress> &addresses, bool last)
{
    // Non-IPv4 addresses are dropped. Loopback addresses are used only when nothing else is left,
    // and the input order is kept within each group.
    QStringList outside, loopback;
    for (const QHostAddress &a : addresses) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        (a.isLoopback() ? loopback : outside).append(a.toString());
    }
    const QStringList &pick = outside.isEmpty() ? loopback : outside;
    if (pick.isEmpty())
        return u"0.0.0.0"_s;
    return last ? pick.last() : pick.first();
}

QString TSysOper::GetLocalIP(bool last)
{
    // Interfaces that are down are skipped; the hourglass shows while they are enumerated.
    WaitCursor cursor;
    QList<QHostAddress> addresses;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &nic : interfaces) {
        if (!(nic.flags() & QNetworkInterface::IsUp))
            continue;
        const QList<QNetworkAddressEntry> entries = nic.addressEntries();
        for (const QNetworkAddressEntry &e : entries)
            addresses.append(e.ip());
    }
    return PickLocalIP(addresses, last);
}

// ---------------------------------------------------------------------------------------
// TImgOper

bool TImgOper::bmptojpg(const QString &bmpPath, const QString &jpgPath)
{
    const QString failure = u"将BMP转化JPG时失败,TImgOper->bmptojpg中错误:"_s;
    QImage image;
    // The "BMP" format is forced, whatever the file's extension.
    if (!image.load(bmpPath, "BMP")) {
        TFileOper::WriteLog(failure + u"无法读取BMP文件 "_s + bmpPath);
        return false;
    }
    if (!image.save(jpgPath, "JPEG", 50)) {
        TFileOper::WriteLog(failure + u"无法写入JPG文件 "_s + jpgPath);
        return false;
    }
    // The BMP is removed only after the JPEG was saved, so a failed conversion leaves it in place.
    if (QFile::exists(bmpPath))
        QFile::remove(bmpPath);
    return true;
}
