/*
 * Checks the shared helper classes: base64 and GBK conversion, string helpers, date parsing and
 * stamps, INI reading and writing, the daily log, local address picking, URL opening, exporting a
 * grid or query model to a workbook file, BMP to JPEG conversion, opening the photo viewer, and
 * the version and program folder. init gives each test its own random program folder inside one
 * temporary directory, selects the gate profile, and replaces the workbook opener, URL opener and
 * warning box with hooks, so no outside program starts and an unexpected box fails the test.
 * Results are checked by reading back what was written: log and INI files as GBK bytes, workbooks
 * through libzip.
 */
#include "DesktopOpener.h"
#include "Frm_ViewPhoto.h"
#include "Gbk.h"
#include "ZARNPublic.h"
#include "TestSupport.h"
#include "ZarndesLib.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <zip.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty, so comparisons then fail instead of crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString logFile(const QString &exePath, const QString &prefix = QString())
{
    // Gives <exe>LogFiles/<prefix><today as yyyyMMdd>.txt; the repair profile's file uses the
    // prefix "Inspect_".
    return exePath + u"LogFiles/"_s + prefix + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s;
}

QByteArray zipEntry(const QString &zipPath, const char *name)
{
    // Returns empty if the archive, the entry or its stream cannot be opened.
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &err);
    if (!z)
        return QByteArray();
    QByteArray out;
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) == 0) {
        zip_file_t *f = zip_fopen(z, name, 0);
        if (f) {
            // The buffer is sized from the entry's uncompressed size before reading.
            out.resize(qsizetype(st.size));
            zip_fread(f, out.data(), st.size);
            zip_fclose(f);
        }
    }
    zip_close(z);
    return out;
}

} // namespace

class TestZarnPublic : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_exe;

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // A random suffix gives every test a fresh folder, so today's log and INI files from
        // earlier tests never mix in.
        m_exe = m_dir.path() + u"/prog"_s + QString::number(QRandomGenerator::global()->generate()) + u'/';
        QVERIFY(QDir().mkpath(m_exe));
        TSysOper::SetExePath(m_exe);
        // The gate profile tags log lines with MAIN.
        TSysOper::SetProgramProfile(TProgramProfile::orvoGate());
        // Both openers report success without launching anything.
        TSysOper::SetExcelOpener([](const QString &) { return true; });
        TSysOper::SetUrlOpener([](const QString &) { return true; });
        // Any warning box not expected by a test fails it.
        TSysOper::SetWarningBox([](const QString &text) { QFAIL(qPrintable(u"unexpected box: "_s + text)); });
    }

    void base64_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("base64");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("abc") << u"abc"_s << u"YWJj"_s;
        QTest::newRow("padding") << u"ab"_s << u"YWI="_s;
        // The bytes are GBK, as the peers send them.
        QTest::newRow("gbk") << u"中文"_s << u"1tDOxA=="_s;
        // 57 bytes fill one 76-character line exactly: it still ends with CR LF.
        QTest::newRow("one full line") << QString(57, u'a') << u"YWFh"_s.repeated(19) + u"\r\n"_s;
        // The 58th byte starts a second line, "YQ==".
        QTest::newRow("line break inside") << QString(58, u'a') << u"YWFh"_s.repeated(19) + u"\r\nYQ=="_s;
    }
    void base64()
    {
        QFETCH(QString, text);
        QFETCH(QString, base64);
        const QString enc = TStrOper::EncodeBase64(text);
        QCOMPARE(enc, base64);
        QCOMPARE(TStrOper::DecodeBase64(enc), text);
    }

    void decodeBase64Lenient()
    {
        // Characters outside the alphabet (line ends, blanks, other text) are skipped.
        QCOMPARE(TStrOper::DecodeBase64(u" YW\r\nJj!中"_s), u"abc"_s);
        // Five characters leave a lone one over; the result is then empty rather than partial
        // text.
        QCOMPARE(TStrOper::DecodeBase64(u"YWJjZ"_s), QString());
    }

    void gbkDecodeKeepsEveryByte_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << QByteArray("\xd5\xc5 a") << u"张 a"_s;
        // A lead byte cut off at the end, alone or after text and blanks, is still there.
        QTest::newRow("cut at the end") << QByteArray("ab \x92") << u"ab \uFFFD"_s;
        QTest::newRow("only a lead byte") << QByteArray("\x92") << u"\uFFFD"_s;
        // A bad second byte replaces only the lead byte; the 0x0a after it stays a line feed.
        QTest::newRow("bad second byte") << QByteArray("\x92\x0a" "b") << u"\uFFFD\nb"_s;
        QTest::newRow("ends in a line end") << QByteArray("a\n") << u"a\n"_s;
    }
    void gbkDecodeKeepsEveryByte()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(Gbk::decode(bytes), text);
    }

    void strings()
    {
        // The part after the separator is trimmed; with no separator the whole trimmed text comes
        // back.
        QCOMPARE(TStrOper::GetStrAfter(u"0101 张三 "_s, u' '), u"张三"_s);
        QCOMPARE(TStrOper::GetStrAfter(u" 张三 "_s, u'|'), u"张三"_s);
        QCOMPARE(TStrOper::GetStrBefore(u"0101 张三"_s, u' '), u"0101"_s);
        // With no separator GetStrBefore returns empty.
        QCOMPARE(TStrOper::GetStrBefore(u"0101"_s, u' '), QString());

        QStringList list{u"old"_s};
        // The list is replaced; empty fields between separators stay, a trailing empty field is
        // dropped, and nothing is trimmed.
        TStrOper::SplitStr(u"a,,b,"_s, u',', list);
        QCOMPARE(list, (QStringList{u"a"_s, QString(), u"b"_s}));
        TStrOper::SplitStr(u",a"_s, u',', list);
        QCOMPARE(list, (QStringList{QString(), u"a"_s}));
        TStrOper::SplitStr(u" x ,y"_s, u',', list);
        QCOMPARE(list, (QStringList{u" x "_s, u"y"_s}));
        TStrOper::SplitStr(QString(), u',', list);
        QVERIFY(list.isEmpty());

        // The width is kept, grows on carry (999 to 1000), and blanks are trimmed; non-digits or
        // empty input give empty.
        QCOMPARE(TStrOper::IncNumStr(u"0099"_s), u"0100"_s);
        QCOMPARE(TStrOper::IncNumStr(u"999"_s), u"1000"_s);
        QCOMPARE(TStrOper::IncNumStr(u" 007 "_s), u"008"_s);
        QCOMPARE(TStrOper::IncNumStr(u"12a"_s), QString());
        QCOMPARE(TStrOper::IncNumStr(QString()), QString());

        QCOMPARE(TStrOper::PadLeftZero(u" 7 "_s, 3), u"007"_s);
        QCOMPARE(TStrOper::PadLeftZero(u"12345"_s, 3), u"12345"_s);
        QCOMPARE(TStrOper::PadLeftZero(u"1"_s, 40), QString(32, u'0') + u"1"_s);
        // Width counts GBK bytes: one Chinese character is two.
        QCOMPARE(TStrOper::PadLeftZero(u"中"_s, 4), u"00中"_s);

        // An empty replacement leaves the text unchanged.
        QCOMPARE(TStrOper::ReplaceAllStr(u"aaa"_s, u"a"_s, QString()), u"aaa"_s);
        QCOMPARE(TStrOper::ReplaceAllStr(u"a-b-c"_s, u"-"_s, u"+"_s), u"a+b+c"_s);
        // Matching is case-sensitive: only "A" is replaced.
        QCOMPARE(TStrOper::ReplaceAllStr(u"aAa"_s, u"A"_s, u"b"_s), u"aba"_s);

        // Digits and a lower-case x are accepted after trimming; empty text passes too.
        QVERIFY(TStrOper::IsIDCardChars(u" 11010519491231002x "_s));
        QVERIFY(TStrOper::IsIDCardChars(QString()));
        QVERIFY(!TStrOper::IsIDCardChars(u"1101051949123100Y"_s));

        for (int i = 0; i < 200; ++i) {
            const QString r = TStrOper::GetRandomStr();
            QCOMPARE(r.size(), 1);
            // Each call yields one ASCII letter.
            QVERIFY(r.at(0).isLetter() && r.at(0).unicode() < 0x80);
        }
    }

    void encodeHeaderStr_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("abc") << u"abc"_s;
        QTest::newRow("chinese") << u"站点编号 001"_s;
        QTest::newRow("full last line") << QString(57, u'z');
        QTest::newRow("two lines") << QString(100, u'z');
    }
    void encodeHeaderStr()
    {
        QFETCH(QString, text);
        const QString b = TStrOper::EncodeBase64(text);
        // The expected form is the base64 text without its final CR LF.
        const QString expected = b.endsWith(u"\r\n"_s) ? b.chopped(2) : b;
        const QString h = TStrOper::EncodeHeaderStr(text);
        // A random letter follows every character but the last, so n characters become 2n-1:
        // "YWJj" (4) gives 7.
        QCOMPARE(h.size(), expected.isEmpty() ? 0 : 2 * expected.size() - 1);
        QString odd;
        for (qsizetype i = 0; i < h.size(); i += 2)
            odd += h.at(i);
        QCOMPARE(odd, expected);
        for (qsizetype i = 1; i < h.size(); i += 2)
            QVERIFY(h.at(i).isLetter() && h.at(i).unicode() < 0x80);
    }

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isDate");
        QTest::addColumn<bool>("isDateTime");
        // The first flag takes dates only; the second also accepts date-times.
        QTest::addColumn<QString>("formatted");     // FormatDateStr(text, false)
        QTest::addColumn<QString>("formattedTime"); // FormatDateStr(text, true)
        const QString year = QString::number(QDate::currentDate().year());
        QTest::newRow("date") << u"2024-03-05"_s << true << true << u"20240305"_s << u"202403050000"_s;
        QTest::newRow("short parts") << u" 2024-3-5 "_s << true << true << u"20240305"_s << u"202403050000"_s;
        // Seconds are dropped: the stamp keeps yyyyMMddhhmm.
        QTest::newRow("date time") << u"2024-03-05 14:07:09"_s << false << true << u"20240305"_s << u"202403051407"_s;
        QTest::newRow("date hh:nn") << u"2024-03-05 7:30"_s << false << true << u"20240305"_s << u"202403050730"_s;
        // Month-day takes the current year; a two-digit year 99 becomes 1999.
        QTest::newRow("month-day") << u"3-5"_s << true << true << year + u"0305"_s << year + u"03050000"_s;
        QTest::newRow("two-digit year") << u"99-12-31"_s << true << true << u"19991231"_s << u"199912310000"_s;
        // PM adds 12 hours: 2:15 becomes 1415.
        QTest::newRow("pm") << u"2024-03-05 2:15 PM"_s << false << true << u"20240305"_s << u"202403051415"_s;
        // A time alone is a date-time on day 0 of the peers' calendar.
        QTest::newRow("time alone") << u"10:30"_s << false << true << u"18991230"_s << u"189912301030"_s;
        // An hour alone is read as that time on the same base day.
        QTest::newRow("hour alone") << u"10"_s << false << true << u"18991230"_s << u"189912301000"_s;
        QTest::newRow("invalid day") << u"2024-02-30"_s << false << false << QString() << QString();
        QTest::newRow("invalid hour") << u"2024-02-03 24:00"_s << false << false << QString() << QString();
        // Digits without separators and slash-separated dates are refused, giving empty stamps.
        QTest::newRow("digits") << u"20240305"_s << false << false << QString() << QString();
        QTest::newRow("slashes") << u"2024/03/05"_s << false << false << QString() << QString();
        QTest::newRow("trailing text") << u"2024-03-05 x"_s << false << false << QString() << QString();
        QTest::newRow("empty") << QString() << false << false << QString() << QString();
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(bool, isDate);
        QFETCH(bool, isDateTime);
        QFETCH(QString, formatted);
        QFETCH(QString, formattedTime);
        QCOMPARE(TDateOper::IsDateStr(text, false), isDate);
        QCOMPARE(TDateOper::IsDateStr(text, true), isDateTime);
        QCOMPARE(TDateOper::FormatDateStr(text, false), formatted);
        QCOMPARE(TDateOper::FormatDateStr(text, true), formattedTime);
    }

    void dateStamps()
    {
        // The flag must match the stamp's length: 8 digits without time, 12 or 14 with it; a
        // mismatch gives empty.
        QCOMPARE(TDateOper::FormatDateStamp(u"20240305"_s, false), u"2024-03-05"_s);
        QCOMPARE(TDateOper::FormatDateStamp(u"202403051407"_s, true), u"2024-03-05 14:07"_s);
        QCOMPARE(TDateOper::FormatDateStamp(u"20240305140709"_s, true), u"2024-03-05 14:07:09"_s);
        QCOMPARE(TDateOper::FormatDateStamp(u"20240305"_s, true), QString());
        QCOMPARE(TDateOper::FormatDateStamp(u"20240305140709"_s, false), QString());
        QCOMPARE(TDateOper::GetToday(), QDate::currentDate().toString(u"yyyyMMdd"_s));
        QVERIFY(QRegularExpression(u"^\\d{14}$"_s).match(TDateOper::GetNowStamp()).hasMatch());
    }

    void iniFile()
    {
        const QString path = m_exe + u"Config.ini"_s;
        QByteArray original = "; 站点设置\r\n[System]\r\nStationName = 东站 \r\nport=\"8080\"\r\n\r\n[Other]\r\nA=1\r\n";
        // The file is stored as GBK, like the peers' files.
        original = Gbk::encode(QString::fromUtf8(original));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(original);
        }
        // Section and key match case-insensitively; the value is trimmed and its quotes removed.
        QCOMPARE(TFileOper::ReadIniFile(path, u"SYSTEM"_s, u"stationname"_s), u"东站"_s);
        QCOMPARE(TFileOper::ReadIniFile(path, u"system"_s, u"Port"_s), u"8080"_s);
        // A key from another section is not found.
        QCOMPARE(TFileOper::ReadIniFile(path, u"system"_s, u"A"_s), QString());
        QCOMPARE(TFileOper::ReadIniFile(path, u"Nope"_s, u"A"_s), QString());
        QCOMPARE(TFileOper::ReadIniFile(m_exe + u"missing.ini"_s, u"a"_s, u"b"_s), QString());

        // An existing key keeps its spelling and is rewritten as key=value with no blanks.
        QVERIFY(TFileOper::WriteIniFile(path, u"system"_s, u"STATIONNAME"_s, u"西站"_s));
        // A new key goes at the end of its section, before the blank line.
        QVERIFY(TFileOper::WriteIniFile(path, u"System"_s, u"新键"_s, u"值"_s));
        // A new section is appended after a blank line.
        QVERIFY(TFileOper::WriteIniFile(path, u"新节"_s, u"Key"_s, u"中文值"_s));
        // A value with a line break is refused, so it cannot add a section; the file stays
        // unchanged by it.
        QVERIFY(!TFileOper::WriteIniFile(path, u"System"_s, u"Bad"_s, u"a\r\n[Injected]"_s));

        const QByteArray expected = Gbk::encode(
            u"; 站点设置\r\n[System]\r\nStationName=西站\r\nport=\"8080\"\r\n新键=值\r\n\r\n"
            "[Other]\r\nA=1\r\n\r\n[新节]\r\nKey=中文值\r\n"_s);
        QCOMPARE(readAll(path), expected);
        QCOMPARE(TFileOper::ReadIniFile(path, u"新节"_s, u"key"_s), u"中文值"_s);

        // A new file is created with its section.
        const QString fresh = m_exe + u"fresh.ini"_s;
        QVERIFY(TFileOper::WriteIniFile(fresh, u"S"_s, u"K"_s, u"V"_s));
        // A new file gets just the section header and the line, CR LF ended.
        QCOMPARE(readAll(fresh), QByteArray("[S]\r\nK=V\r\n"));
        // A folder that does not exist cannot take the file: false and a log line.
        QVERIFY(!TFileOper::WriteIniFile(m_exe + u"no/such/dir.ini"_s, u"S"_s, u"K"_s, u"V"_s));
        QVERIFY(readAll(logFile(m_exe)).contains(Gbk::encode(u"写入ini文件时失败,TFileOper->WriteIniFile中错误:"_s)));
    }

    void dailyLog()
    {
        // The LogFiles folder is made on the first write.
        QVERIFY(!QDir(m_exe + u"LogFiles"_s).exists());
        TFileOper::WriteLog(u"第一行"_s);
        const QString file = logFile(m_exe);
        const QByteArray first = readAll(file);
        // A line is a 19-character timestamp, "-----", the profile tag, ": ", the message and CR
        // LF.
        const QRegularExpression line(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d-----MAIN: 第一行\r\n$"_s);
        QVERIFY2(line.match(Gbk::decode(first)).hasMatch(), first.constData());
        QVERIFY(first.contains(Gbk::encode(u"第一行"_s)));

        // A value with line breaks cannot forge a line of its own.
        TFileOper::WriteLog(u"a\r\n2024-01-01 00:00:00-----MAIN: forged"_s);
        const QByteArray two = readAll(file);
        QVERIFY(two.startsWith(first));
        // Skipping the 19-character timestamp, CR and LF are written as the two-character escapes
        // \r and \n.
        QCOMPARE(two.mid(first.size() + 19), QByteArray("-----MAIN: a\\r\\n2024-01-01 00:00:00-----MAIN: forged\r\n"));

        // The query profile tags lines with Query instead of MAIN.
        TSysOper::SetProgramProfile(TProgramProfile::orvoQuery());
        TFileOper::WriteLog(u"q"_s);
        QVERIFY(readAll(file).endsWith("-----Query: q\r\n"));
    }

    void dailyLogOneLinePerEvent_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << u"卡号:110101198001010010"_s << u"卡号:110101198001010010"_s;
        QTest::newRow("lf") << u"id C0001\nx"_s << u"id C0001\\nx"_s;
        QTest::newRow("cr only") << u"a\rb"_s << u"a\\rb"_s;
        QTest::newRow("server error") << u"ERROR:  syntax error at or near \"x\"\nLINE 1: x\n        ^\n(42601 QPSQL: Unable to create query)"_s
                                      << u"ERROR:  syntax error at or near \"x\"\\nLINE 1: x\\n        ^\\n(42601 QPSQL: Unable to create query)"_s;
        // Tab becomes \t, NUL \x00 and DEL \x7F.
        QTest::newRow("tab nul del") << u"a\tb"_s + QChar(0) + u"c\x7f"_s << u"a\\tb\\x00c\\x7F"_s;
        QTest::newRow("next line and separators") << u"a\u0085b\u2028c\u2029d"_s << u"a\\x85b\\u2028c\\u2029d"_s;
        // Backslashes are written as they are.
        QTest::newRow("backslash kept") << u"C:\\x\\n"_s << u"C:\\x\\n"_s;
    }

    void dailyLogOneLinePerEvent()
    {
        QFETCH(QString, message);
        QFETCH(QString, written);
        TFileOper::WriteLog(message);
        TFileOper::WriteLog(u"next"_s);
        const QByteArray bytes = readAll(logFile(m_exe));
        // Two messages give exactly two CR and two LF, so each message stays one line.
        QCOMPARE(bytes.count('\n'), 2);
        QCOMPARE(bytes.count('\r'), 2);
        QCOMPARE(OrvoTest::logMessages(m_exe), (QStringList{written, u"next"_s}));
    }

    void dailyLogThreads()
    {
        // 8 threads times 200 messages are 1600 lines.
        const int threads = 8, perThread = 200;
        QList<QThread *> workers;
        for (int t = 0; t < threads; ++t) {
            workers.append(QThread::create([t] {
                for (int i = 0; i < perThread; ++i)
                    TFileOper::WriteLog(u"T%1-%2"_s.arg(t).arg(i));
            }));
        }
        for (QThread *w : std::as_const(workers))
            w->start();
        for (QThread *w : std::as_const(workers)) {
            // Each thread gets up to 60 seconds to finish.
            QVERIFY(w->wait(60000));
            delete w;
        }
        const QList<QByteArray> lines = readAll(logFile(m_exe)).split('\n');
        // 1600 LF-ended lines split into 1601 pieces.
        QCOMPARE(lines.size(), threads * perThread + 1); // the last split piece is empty
        QSet<QByteArray> seen;
        for (const QByteArray &l : lines) {
            if (l.isEmpty())
                continue;
            QVERIFY(l.endsWith('\r'));
            // 19 timestamp characters plus the 11 of "-----MAIN: " are skipped and the CR removed;
            // 1600 distinct messages mean none was lost or merged.
            seen.insert(l.mid(19 + 11).chopped(1));
        }
        QCOMPARE(seen.size(), threads * perThread);
    }

    void repairLog()
    {
        const QString key = u"K3Y-TEXT"_s;
        TSysOper::SetProgramProfile(TProgramProfile::orvoRepair(key));
        TFileOper::WriteLog(u"打开 http://x/a"_s);
        TFileOper::WriteLog(u"plain"_s);
        // The repair profile writes only to the Inspect_ file.
        QVERIFY(!QFile::exists(logFile(m_exe)));
        const QList<QByteArray> lines = readAll(logFile(m_exe, u"Inspect_"_s)).split('\n');
        QCOMPARE(lines.size(), 3);
        const QByteArray cipherLine = lines.at(0).chopped(1);
        // On the first line the hex follows "-----MAIN:" directly, with no blank.
        QCOMPARE(cipherLine.mid(19, 10), QByteArray("-----MAIN:"));
        const QString hex = QString::fromLatin1(cipherLine.mid(29));
        QCOMPARE(hex, hex.toUpper());
        QString plain;
        // The first message comes back as upper-case hex that decrypts under the profile key; the
        // second is written as plain text.
        QVERIFY(ZarndesLib::DecryptFromHexWithKey(hex, key, plain));
        QCOMPARE(plain, u"打开 http://x/a"_s); // enciphered as given, not upper-cased
        QCOMPARE(lines.at(1).mid(19), QByteArray("-----MAIN: plain\r"));
    }

    void gridAndCombo()
    {
        QTableWidget grid(3, 2);
        grid.setItem(2, 1, new QTableWidgetItem(u"x"_s));
        TSysOper::ClearGrid(&grid);
        // ClearGrid leaves one empty row.
        QCOMPARE(grid.rowCount(), 1);
        QVERIFY(!grid.item(0, 1) || grid.item(0, 1)->text().isEmpty());

        QComboBox combo;
        combo.setEditable(true);
        combo.addItems({u"Alpha"_s, u"北京"_s});
        combo.setEditText(u"ALPHA"_s);
        // A full match counts whatever its case; a prefix does not.
        QVERIFY(TSysOper::IsComboTextListed(&combo));
        combo.setEditText(u"Alph"_s);
        QVERIFY(!TSysOper::IsComboTextListed(&combo));
    }

    void localIP()
    {
        const QList<QHostAddress> two{QHostAddress(u"127.0.0.1"_s), QHostAddress(u"10.0.0.5"_s),
                                      QHostAddress(u"fe80::1"_s), QHostAddress(u"192.168.1.9"_s)};
        // Loopback and IPv6 are skipped: false gives the first remaining IPv4 address here, true
        // the last.
        QCOMPARE(TSysOper::PickLocalIP(two, false), u"10.0.0.5"_s);
        QCOMPARE(TSysOper::PickLocalIP(two, true), u"192.168.1.9"_s);
        QCOMPARE(TSysOper::PickLocalIP({QHostAddress(u"127.0.0.1"_s)}, true), u"127.0.0.1"_s);
        // Only loopback gives loopback; an empty list gives 0.0.0.0.
        QCOMPARE(TSysOper::PickLocalIP({}, true), u"0.0.0.0"_s);
        // On the real machine the result is a valid address.
        QVERIFY(!QHostAddress(TSysOper::GetLocalIP(true)).isNull());
    }

    void openUrlRefusesOtherSchemes()
    {
        QStringList opened;
        TSysOper::SetUrlOpener([&opened](const QString &u) { opened << u; return true; });
        // Blank, file: and javascript: addresses never reach the opener; an address with blanks
        // around it is trimmed.
        TSysOper::OpenURL(nullptr, u"  "_s);
        TSysOper::OpenURL(nullptr, u"file:///etc/passwd"_s);
        TSysOper::OpenURL(nullptr, u" http://127.0.0.1:8080/a?b=1 "_s);
        // A site address written without a scheme is a web page.
        TSysOper::OpenURL(nullptr, u"www.example.com"_s);
        TSysOper::OpenURL(nullptr, u"www.example.com:8080/a"_s);
        TSysOper::OpenURL(nullptr, u"javascript:alert(1)"_s);
        // The opener is reset to none before the checks.
        TSysOper::SetUrlOpener({});
        QCOMPARE(opened, (QStringList{u"http://127.0.0.1:8080/a?b=1"_s, u"http://www.example.com"_s,
                                      u"http://www.example.com:8080/a"_s}));
        // A refused address is logged with the address itself.
        QVERIFY(Gbk::decode(readAll(logFile(m_exe)))
                    .contains(u"调用IE打开地址失败,地址:file:///etc/passwd; TSysOper->OpenURL中错误:"_s));
    }

    void exportGrid()
    {
        QTableWidget grid(2, 3);
        grid.setHorizontalHeaderLabels({u"编号"_s, u"姓名"_s, u"ID"_s});
        // The hidden column's cells are never written, in the header or in any row.
        grid.setColumnHidden(2, true);
        grid.setItem(0, 0, new QTableWidgetItem(u" 007 "_s));
        grid.setItem(0, 1, new QTableWidgetItem(u"张三"_s));
        grid.setItem(0, 2, new QTableWidgetItem(u"secret-id"_s));
        grid.setItem(1, 1, new QTableWidgetItem(u"李四"_s));
        QString opened;
        TSysOper::SetExcelOpener([&opened](const QString &f) { opened = f; return true; });
        const QString file = TSysOper::ExportGridToExcel(&grid, u"人员名单"_s);
        QVERIFY(!file.isEmpty());
        QCOMPARE(opened, file);
        // The file goes into Temp/ under the program folder and is handed to the opener.
        QVERIFY(file.startsWith(m_exe + u"Temp/"_s));

        const QString sheet = QString::fromUtf8(zipEntry(file, "xl/worksheets/sheet1.xml"));
        const QString strings = QString::fromUtf8(zipEntry(file, "xl/sharedStrings.xml"));
        // Row 1 holds the title over a merged range, row 2 the headers, and data starts in row 3.
        QVERIFY(sheet.contains(u"<mergeCell ref=\"A1:H1\"/>"_s));
        QVERIFY(sheet.contains(u"r=\"A3\""_s));
        QVERIFY(sheet.contains(u"r=\"B4\""_s));
        QVERIFY(!sheet.contains(u"r=\"C2\""_s)); // the hidden column stays empty
        QVERIFY(!sheet.contains(u"r=\"C3\""_s));
        QVERIFY(strings.contains(u"人员名单"_s));
        // Cell text is trimmed and kept as a shared string, not a number.
        QVERIFY(strings.contains(u">007<"_s)); // trimmed, kept as text
        QVERIFY(!strings.contains(u"secret-id"_s));
        QVERIFY(QString::fromUtf8(zipEntry(file, "xl/styles.xml")).contains(u"宋体"_s));
    }

    void exportQuery()
    {
        QStandardItemModel model(0, 4);
        model.setHorizontalHeaderLabels({u"RowId"_s, u"姓名"_s, u"备注"_s, u"证件号"_s});
        for (int c = 0; c < 4; ++c)
            model.setHeaderData(c, Qt::Horizontal, c == 2 ? 0 : 1, TSysOper::FieldTagRole);
        // No records: title and header row only.
        QString file = TSysOper::ExportQueryToExcel(&model, u"空"_s);
        QVERIFY(!file.isEmpty());
        QString sheet = QString::fromUtf8(zipEntry(file, "xl/worksheets/sheet1.xml"));
        QVERIFY(sheet.contains(u"r=\"A2\""_s));
        QVERIFY(sheet.contains(u"r=\"C2\""_s));
        // Field n lands in column n: field 1 in A, field 3 in C, so the untagged field leaves B
        // empty.
        QVERIFY(!sheet.contains(u"r=\"B2\""_s)); // untagged field 2 leaves column B empty
        // With no records only the title and header rows are written.
        QVERIFY(!sheet.contains(u"<row r=\"3\""_s));

        model.appendRow({new QStandardItem(u"1"_s), new QStandardItem(u" 王五 "_s),
                         new QStandardItem(u"x"_s), new QStandardItem(u"0101"_s)});
        // With an explicit field list, field 2 is not listed, so B stays empty and field 3 lands
        // in C.
        file = TSysOper::ExportQueryToExcel(&model, QList<int>{0, 1, 3}, u"人员"_s);
        sheet = QString::fromUtf8(zipEntry(file, "xl/worksheets/sheet1.xml"));
        QVERIFY(sheet.contains(u"r=\"A3\""_s));
        QVERIFY(sheet.contains(u"r=\"C3\""_s));
        QVERIFY(!sheet.contains(u"r=\"B3\""_s));
        QVERIFY(!sheet.contains(u"r=\"D3\""_s)); // field 0 (the row id) is never exported
        QVERIFY(QString::fromUtf8(zipEntry(file, "xl/sharedStrings.xml")).contains(u">王五<"_s));
    }

    void exportFailures()
    {
        QStringList boxes;
        TSysOper::SetWarningBox([&boxes](const QString &t) { boxes << t; });
        TSysOper::SetExcelOpener([](const QString &) { return false; });
        QTableWidget grid(1, 1);
        // An opener that fails still leaves the file and returns its name, with a box.
        QVERIFY(!TSysOper::ExportGridToExcel(&grid, u"t"_s).isEmpty());
        // Temp/ cannot be made: a plain file is in its way.
        TSysOper::SetExePath(m_exe + u"blocked/"_s);
        QDir().mkpath(m_exe + u"blocked"_s);
        QFile block(m_exe + u"blocked/Temp"_s);
        QVERIFY(block.open(QIODevice::WriteOnly));
        block.close();
        QVERIFY(TSysOper::ExportGridToExcel(&grid, u"t"_s).isEmpty());
        // The opener failure box comes first, then the folder failure box.
        QCOMPARE(boxes, (QStringList{u"没有找到Excel程序,无法完成导出功能"_s, u"操作Excel出错"_s}));
    }

    // A desktop that names no program for workbooks: the file stays written and the
    // operator is told, instead of an opener that starts and shows nothing.
    void exportWithoutSpreadsheetProgram()
    {
        QStringList boxes;
        TSysOper::SetWarningBox([&boxes](const QString &t) { boxes << t; });
        TSysOper::SetExcelOpener({});
        QString asked;
        // The hook records the file type asked for and reports no program.
        DesktopOpener::SetDefaultProgramQuery([&asked](const QString &type) { asked = type; return QString(); });
        QTableWidget grid(1, 1);
        const QString file = TSysOper::ExportGridToExcel(&grid, u"t"_s);
        DesktopOpener::SetDefaultProgramQuery({});
        QVERIFY(QFile::exists(file));
        // The lookup is by the workbook MIME type.
        QCOMPARE(asked, u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s);
        QCOMPARE(boxes, QStringList{u"没有找到Excel程序,无法完成导出功能"_s});
    }

    void bmpToJpg()
    {
        const QString bmp = m_exe + u"a.bmp"_s, jpg = m_exe + u"a.jpg"_s;
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(bmp, "BMP"));
        QVERIFY(TImgOper::bmptojpg(bmp, jpg));
        // On success the BMP is deleted and the JPEG keeps its size.
        QVERIFY(!QFile::exists(bmp));
        QCOMPARE(QImage(jpg).size(), QSize(40, 30));

        QFile bad(bmp);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a picture");
        bad.close();
        QVERIFY(!TImgOper::bmptojpg(bmp, m_exe + u"b.jpg"_s));
        // On failure the source is kept and a log line is written.
        QVERIFY(QFile::exists(bmp));
        QVERIFY(Gbk::decode(readAll(logFile(m_exe))).contains(u"将BMP转化JPG时失败,TImgOper->bmptojpg中错误:"_s));
    }

    void viewPhoto()
    {
        QLabel empty;
        // A label with no picture opens nothing and writes no temp.jpg.
        TImgOper::ViewPhotoInfo(&empty);
        QVERIFY(!TFrm_ViewPhoto::FindOpen());
        QVERIFY(!QFile::exists(m_exe + u"temp.jpg"_s));

        QPixmap red(30, 40);
        red.fill(Qt::red);
        QLabel photo;
        photo.setPixmap(red);
        TImgOper::ViewPhotoInfo(&photo);
        TFrm_ViewPhoto *viewer = TFrm_ViewPhoto::FindOpen();
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        // The viewer is shown at x = 5.
        QCOMPARE(viewer->x(), 5);

        // A second picture only replaces the file; the open viewer stays the only one.
        QPixmap blue(50, 20);
        blue.fill(Qt::blue);
        photo.setPixmap(blue);
        TImgOper::ViewPhotoInfo(&photo);
        QCOMPARE(TFrm_ViewPhoto::FindOpen(), viewer);
        // temp.jpg now holds the second picture.
        QCOMPARE(QImage(m_exe + u"temp.jpg"_s).size(), QSize(50, 20));
        viewer->close();
        // Runs the deferred deletion so the viewer is gone before the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void version()
    {
        // The version is four dot-separated numbers.
        QVERIFY(QRegularExpression(u"^\\d+\\.\\d+\\.\\d+\\.\\d+$"_s).match(TSysOper::GetVersion()).hasMatch());
        TSysOper::SetExePath(QString());
        QVERIFY(TSysOper::GetExePath().endsWith(u'/'));
        // An empty program folder falls back to the application folder, with a trailing slash.
        QCOMPARE(TSysOper::GetExePath(), QCoreApplication::applicationDirPath() + u'/');
    }
};

QTEST_MAIN(TestZarnPublic)
#include "tst_zarnpublic.moc"
