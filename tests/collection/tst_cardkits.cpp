// Both reader kits driven against the simulated kit libraries in a program folder of the
// test's own: field forms, ID-number checks, photos, refused options, failed finds,
// missing libraries and functions, and the order of the calls the kits saw.
#include "CardInfo.h"
#include "CardReaderHS.h"
#include "CardReaderXZX.h"
#include "Gbk.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Eighteen characters whose first six, 110101, have no row of their own in the region table below,
// so the table's prefecture fallback answers "北京市市辖区".
const QString GoodNo = u"110101198001010010"_s;

// A program folder with the simulated kits copied in; the kits' card folder is its
// Lib/SimCard/.
class ProgramFolder
{
public:
    // LogFiles must exist before anything logs, because log() reads LogFiles/<date>.txt from this
    // folder.
    ProgramFolder()
    {
        QDir root(dir.path());
        root.mkpath(u"LogFiles"_s);
        root.mkpath(u"Config"_s);
        // A kit file that fails to copy makes the reading tests fail on their own.
        OrvoTest::installSimKits(dir.path());
        // The program path is process-wide, so only one ProgramFolder should live at a time; the
        // destructor clears it again.
        TSysOper::SetExePath(exe());
        // Kit "3" writes its photo into the current folder.
        QDir::setCurrent(exe());
    }
    ~ProgramFolder()
    {
        // The current folder leaves the temporary folder before the member dir deletes it, so the
        // process never sits in a removed folder.
        QDir::setCurrent(QDir::tempPath());
        TSysOper::SetExePath(QString());
    }

    // Always ends in '/', so every other path here is a plain concatenation.
    QString exe() const { return dir.path() + u'/'; }
    QString kit1() const { return exe() + u"Lib/HSDLL/"_s; }
    QString kit3() const { return exe() + u"Lib/XZXDLL/"_s; }
    QString cards() const { return exe() + u"Lib/SimCard/"_s; }
    QString licence() const { return exe() + u"Licence/"_s; }

    TCardKitEnv env()
    {
        TCardKitEnv e;
        e.ExePath = exe();
        e.LicenceDir = licence();
        // Points at this object's flag, so a test can read whether the kit reader's construction
        // left it ready.
        e.ReaderReady = &ready;
        // Province and prefecture rows only, to see the fallback at work.
        e.RegionName = [](const QString &code) {
            static const QHash<QString, QString> rows = {
                {u"110000"_s, u"北京市"_s}, {u"110100"_s, u"北京市市辖区"_s}, {u"440306"_s, u"深圳市宝安区"_s}};
            // Tries the full code, then the prefecture (first four digits + "00"), then the
            // province (first two + "0000"). For example, 110101 misses and 110100 answers;
            // 650102, 650100 and 650000 all miss, giving an empty name.
            for (const QString &c : QStringList{code, code.left(4) + u"00"_s, code.left(2) + u"0000"_s})
                if (rows.contains(c))
                    return rows.value(c);
            return QString();
        };
        return e;
    }

    // Each call makes a new view of the same card folder, so placed cards, forced results and the
    // call record live in that folder, not in the object.
    OrvoTest::SimCardFolder sim() const { return OrvoTest::SimCardFolder(cards()); }
    // The name with blanks around it, which the kits hand on as they are.
    void placeCard(const QString &number = GoodNo, bool withPhoto = true)
    {
        sim().placeCard(number, withPhoto, u"  张伟 "_s, false);
    }
    void force(const QString &function, int result) { sim().force(function, result); }
    // The functions the kits saw, in order, with their arguments and results.
    QStringList calls() const { return sim().calls(); }
    // Cuts each record at its first '(': "CVR_InitComm(1001)=1" gives "CVR_InitComm". A record
    // without '(' stays whole, because left(-1) returns the entire string.
    QStringList callNames() const
    {
        QStringList names;
        for (const QString &c : calls())
            names << c.left(c.indexOf(u'('));
        return names;
    }
    QString log() const
    {
        QFile f(exe() + u"LogFiles/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s);
        // Reads today's log file, decoded from GBK; gives an empty string when nothing has been
        // logged, which the tests use as "no log line".
        return f.open(QIODevice::ReadOnly) ? Gbk::decode(f.readAll()) : QString();
    }
    static void write(const QString &path, const QByteArray &bytes) { OrvoTest::SimCardFolder::write(path, bytes); }

    QTemporaryDir dir;
    std::atomic<bool> ready{false};
};

// The kit 1 text form: GBK lines joined and ended by CRLF. For example, {"a","b"} becomes
// "a\r\nb\r\n".
QByteArray wzText(const QStringList &lines)
{
    return Gbk::encode(lines.join(u"\r\n"_s) + u"\r\n"_s);
}

bool isJpeg(const QString &file)
{
    QFile f(file);
    // Checks only the JPEG start-of-image marker FF D8 and the following marker byte FF, not the
    // whole picture.
    return f.open(QIODevice::ReadOnly) && f.read(3) == QByteArray("\xFF\xD8\xFF", 3);
}

} // namespace

class TestCardKits : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Message boxes are recorded instead of shown, and the record is emptied, so AskedBoxes()
        // holds only what the current test caused.
        TVeskPublic::SetTestMode(true);
        TVeskPublic::ClearTestBoxes();
    }

    void cardInfoClear();
    void regionLookUp_data();
    void regionLookUp();

    void hsGoodCard();
    void hsLineForms_data();
    void hsLineForms();
    void hsMissingPhoto();
    void hsKitResults();
    void hsShortTextFile();
    void hsDamagedText();
    void hsMissingLibraryOrFunction();

    void idNumberChecks_data();
    void idNumberChecks();

    void xzxGoodCard();
    void xzxRecordBytes();
    void xzxMissingPhoto();
    void xzxPhotoOutsideTheKitFolders();
    void xzxRefusedOption_data();
    void xzxRefusedOption();
    void xzxFailedFind();
    void xzxMissingFunctionAndProgramFolderCopy();
    void xzxMissingLibrary();

    void licenceFolderSetting();
};

void TestCardKits::cardInfoClear()
{
    // The twelve texts fill the twelve text fields in declaration order, so Clear is seen to empty
    // each one and to reset the failure flag.
    TCardInfo card{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s, u"10"_s, u"11"_s, u"12"_s};
    card.RegionNameFailed = true;
    card.Clear();
    for (const QString *f : {&card.CardNo, &card.Name, &card.SexText, &card.BirthText, &card.NationText,
                             &card.RegionCode, &card.RegionName, &card.Address, &card.ValidFrom, &card.ValidTo,
                             &card.IssueOrg, &card.PhotoFile})
        QVERIFY(f->isEmpty());
    QVERIFY(!card.RegionNameFailed);
}

// Both kits' parsers: a region look-up that went unanswered is told apart from a code
// without a name; the card keeps its region code either way.
void TestCardKits::regionLookUp_data()
{
    QTest::addColumn<bool>("kit3");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("name");
    // Six rows: each kit with a named answer, an answered empty name and no answer at all.
    for (const bool kit3 : {false, true}) {
        const QByteArray kit = kit3 ? "kit 3: " : "kit 1: ";
        QTest::newRow(QByteArray(kit + "named").constData()) << kit3 << true << u"北京市东城区"_s;
        QTest::newRow(QByteArray(kit + "no name").constData()) << kit3 << true << QString();
        QTest::newRow(QByteArray(kit + "unanswered").constData()) << kit3 << false << QString();
    }
}

void TestCardKits::regionLookUp()
{
    QFETCH(bool, kit3);
    QFETCH(bool, answered);
    QFETCH(QString, name);
    QStringList asked;
    // Records every code the parser asks for; std::nullopt stands for a look-up that got no
    // answer, as opposed to an empty name.
    const TRegionLookup lookUp = [&](const QString &code) -> std::optional<QString> {
        asked << code;
        if (!answered)
            return std::nullopt;
        return name;
    };
    TCardInfo card;
    // A stale name shows that the parse overwrites it, even with an empty answer.
    card.RegionName = u"from the card before"_s;
    if (kit3) {
        // An all-zero record with only the card number still parses, so the region comes from the
        // number alone.
        QByteArray record(XZXCardRecord::Size, '\0');
        record.replace(XZXCardRecord::CardNo.offset, GoodNo.size(), GoodNo.toLatin1());
        QVERIFY(XZXCardRecord::Parse(record, card, lookUp));
    } else {
        const QByteArray text = wzText({u"张伟"_s, u"男"_s, u"汉"_s, u"19800101"_s, u"北京"_s, GoodNo, u"北京"_s,
                                        u"2010.01.01-2020.01.01"_s});
        QVERIFY(THSICCardFunction::ParseCardText(text, card, lookUp));
    }
    // Asked exactly once, with the six-digit code; any fallback to wider codes is the look-up's
    // business, not the parser's.
    QCOMPARE(asked, QStringList{GoodNo.left(6)});
    QCOMPARE(card.RegionCode, GoodNo.left(6));
    QCOMPARE(card.RegionName, name);
    QCOMPARE(card.RegionNameFailed, !answered);
}

void TestCardKits::hsGoodCard()
{
    ProgramFolder pf;
    ORVO_STEP(pf.placeCard());
    auto reader = std::make_unique<THSICCardFunction>(1001, pf.env());
    // Building the kit 1 reader moves the current folder into its kit folder. Canonical paths are
    // compared because the temporary path may pass through a link.
    QCOMPARE(QDir::currentPath() + u'/', QDir(pf.kit1()).canonicalPath() + u'/');

    TCardInfo card;
    QCOMPARE(reader->OpenPort(1001, 115200), 1);
    QCOMPARE(reader->FindCard(1001), 1);
    QCOMPARE(reader->ReadCard(1001, card), 1);
    // A card is found once per placing.
    QCOMPARE(reader->FindCard(1001), 2);
    reader->ClosePort(1001);

    QCOMPARE(card.Name, u"张伟"_s);
    // Kit 1 hands on "男" and "汉"; the parser adds "性" and "族", and birth and validity dates become
    // yyyy-MM-dd.
    QCOMPARE(card.SexText, u"男性"_s);
    QCOMPARE(card.NationText, u"汉族"_s);
    QCOMPARE(card.BirthText, u"1980-01-01"_s);
    QCOMPARE(card.Address, u"北京市东城区东华门大街12号"_s);
    QCOMPARE(card.CardNo, GoodNo);
    QCOMPARE(card.RegionCode, u"110101"_s);
    QCOMPARE(card.RegionName, u"北京市市辖区"_s);
    QCOMPARE(card.IssueOrg, u"北京市公安局东城分局"_s);
    QCOMPARE(card.ValidFrom, u"2015-03-12"_s);
    QCOMPARE(card.ValidTo, u"2035-03-12"_s);
    // The bitmap is converted to zp.jpg in the program folder, and the kit's wz.txt and zp.bmp are
    // removed after a good read.
    QCOMPARE(card.PhotoFile, pf.exe() + u"zp.jpg"_s);
    QVERIFY(isJpeg(card.PhotoFile));
    QVERIFY(!QFile::exists(pf.kit1() + u"wz.txt"_s));
    QVERIFY(!QFile::exists(pf.kit1() + u"zp.bmp"_s));

    // ReadCard makes a single CVR_Read_Content(4) call; the second authenticate is the repeated
    // find.
    QCOMPARE(pf.calls(), (QStringList{u"CVR_InitComm(1001)=1"_s, u"CVR_Authenticate()=1"_s,
                                      u"CVR_Read_Content(4)=1"_s, u"CVR_Authenticate()=2"_s,
                                      u"CVR_CloseComm()=1"_s}));
    QVERIFY(pf.log().isEmpty());
}

void TestCardKits::hsLineForms_data()
{
    // Rows: kit short forms get their suffix and dots become dashes. Full forms and an undashed
    // birth like 19700214 are kept as they are. A validity without a dash is trimmed and becomes
    // only ValidTo, e.g. " 长期 " gives an empty ValidFrom and ValidTo "长期".
    QTest::addColumn<QStringList>("lines");    // sex, nation, birth, validity
    QTest::addColumn<QStringList>("expected"); // SexText, NationText, BirthText, ValidFrom, ValidTo
    QTest::newRow("kit forms") << QStringList{u"女"_s, u"维吾尔"_s, u"1970年02月14日"_s, u"2018.02.14-2038.02.14"_s}
                               << QStringList{u"女性"_s, u"维吾尔族"_s, u"1970-02-14"_s, u"2018-02-14"_s, u"2038-02-14"_s};
    QTest::newRow("already full") << QStringList{u"男性"_s, u"汉族"_s, u"19700214"_s, u"2018.02.14-长期"_s}
                                  << QStringList{u"男性"_s, u"汉族"_s, u"19700214"_s, u"2018-02-14"_s, u"长期"_s};
    QTest::newRow("no dash, blanks") << QStringList{u" 男 "_s, u"汉"_s, u"1970-02-14"_s, u" 长期 "_s}
                                     << QStringList{u"男性"_s, u"汉族"_s, u"1970-02-14"_s, QString(), u"长期"_s};
}

void TestCardKits::hsLineForms()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    ProgramFolder pf;
    ORVO_STEP(pf.placeCard());
    // Replaces the text the simulated kit hands on for this card. The eight lines are name, sex,
    // nation, birth, address, number, issuer and validity.
    ORVO_STEP(ProgramFolder::write(pf.cards() + u"wz.txt"_s,
                         wzText({u"赵敏"_s, lines[0], lines[1], lines[2], u"新疆乌鲁木齐市天山区解放南路56号"_s,
                                 u"65010219700214006x"_s, u"乌鲁木齐市公安局天山区分局"_s, lines[3]})));
    THSICCardFunction reader(1, pf.env());
    TCardInfo card;
    QCOMPARE(reader.OpenPort(1, 0), 1);
    QCOMPARE(reader.ReadCard(1, card), 1);
    QCOMPARE((QStringList{card.SexText, card.NationText, card.BirthText, card.ValidFrom, card.ValidTo}), expected);
    // A lower-case final x is kept as given, not upper-cased.
    QCOMPARE(card.CardNo, u"65010219700214006x"_s);
    QCOMPARE(card.RegionName, QString()); // no row for 650102, 650100 or 650000
}

void TestCardKits::hsMissingPhoto()
{
    ProgramFolder pf;
    ORVO_STEP(pf.placeCard(GoodNo, false));
    THSICCardFunction reader(1, pf.env());
    TCardInfo card;
    reader.OpenPort(1, 0);
    // The read still counts as good when the kit leaves no bitmap; only the conversion fails and
    // is logged.
    QCOMPARE(reader.ReadCard(1, card), 1);
    // The read counts; the photo it names is simply not there.
    QCOMPARE(card.PhotoFile, pf.exe() + u"zp.jpg"_s);
    QVERIFY(!QFile::exists(card.PhotoFile));
    QVERIFY(pf.log().contains(u"将BMP转化JPG时失败"_s));
}

void TestCardKits::hsKitResults()
{
    ProgramFolder pf;
    THSICCardFunction reader(1, pf.env());
    TCardInfo card;
    QCOMPARE(reader.OpenPort(1, 0), 1);
    QCOMPARE(reader.FindCard(1), 2);   // no card: the kit's own result
    QCOMPARE(reader.ReadCard(1, card), 0);

    ORVO_STEP(pf.placeCard());
    // Forced results go straight back to the caller: InitComm 0 makes OpenPort 0, and
    // authenticate's 3 comes back from FindCard unchanged.
    ORVO_STEP(pf.force(u"CVR_InitComm"_s, 0));
    ORVO_STEP(pf.force(u"CVR_Authenticate"_s, 3));
    ORVO_STEP(pf.force(u"CVR_Read_Content"_s, 0));
    QCOMPARE(reader.OpenPort(1, 0), 0);
    QCOMPARE(reader.FindCard(1), 3);
    QCOMPARE(reader.ReadCard(1, card), 0);
    QVERIFY(card.CardNo.isEmpty());
    QVERIFY(!QFile::exists(pf.exe() + u"zp.jpg"_s)); // no conversion after a failed read
}

void TestCardKits::hsShortTextFile()
{
    ProgramFolder pf;
    ORVO_STEP(pf.placeCard());
    // Six lines instead of eight: the parse refuses the text and the read fails with a
    // GetIDCardInfo log line.
    ORVO_STEP(ProgramFolder::write(pf.cards() + u"wz.txt"_s,
                         wzText({u"张伟"_s, u"男"_s, u"汉"_s, u"1980年01月01日"_s, u"北京"_s, GoodNo})));
    THSICCardFunction reader(1, pf.env());
    TCardInfo card;
    reader.OpenPort(1, 0);
    QCOMPARE(reader.ReadCard(1, card), 0);
    QVERIFY(pf.log().contains(u"获取二代证读卡信息失败,函数GetIDCardInfo中错误:"_s));
}

// Bytes that are not whole GBK characters: nothing is lost, and the nation still ends in
// "族" when its last bytes only look like that character across a character boundary.
void TestCardKits::hsDamagedText()
{
    const QByteArray nation("\xba\xba\xbe\xd7\xe5"); // 汉, one character, a lone lead byte
    // The name line ends in a lone byte, and the issuer line is a single byte; the validity line
    // ends in a bare dash.
    const QByteArray text = Gbk::encode(u"张"_s) + "\xd5\n\xc4\xd0\n" + nation + "\n19920315\n"
                            + Gbk::encode(u"北京"_s) + "\n" + GoodNo.toLatin1() + "\n\xb1\n2015.03.12-\n";
    TCardInfo card;
    QString error;
    // Parsed directly with no region look-up, to see the byte handling alone.
    QVERIFY(THSICCardFunction::ParseCardText(text, card, {}, &error));
    // An incomplete trailing byte becomes one U+FFFD and the whole character before it survives.
    QCOMPARE(card.Name, u"张\uFFFD"_s);
    QVERIFY(card.NationText.startsWith(u"汉"_s));
    // "族" is added because the decoded text does not end with it, whatever the raw bytes look
    // like.
    QCOMPARE(card.NationText, Gbk::decode(nation) + u"族"_s);
    QVERIFY(card.NationText.endsWith(u"\uFFFD族"_s));
    QCOMPARE(card.IssueOrg, u"\uFFFD"_s);
    QCOMPARE(card.CardNo, GoodNo);
}

void TestCardKits::hsMissingLibraryOrFunction()
{
    {
        ProgramFolder pf;
        QFile::remove(pf.kit1() + u"libtermb.so"_s);
        // A library lacking some functions (GetDepartment among them): one log line names what is
        // missing, and the functions found keep working.
        QFile::copy(OrvoTest::programDir() + u"/../tests/simkit/partial/HSDLL/libtermb.so"_s,
                    pf.kit1() + u"libtermb.so"_s);
        THSICCardFunction reader(1, pf.env());
        const QString log = pf.log();
        QVERIFY2(log.contains(u"获取华视读卡接口函数地址失败,错误原因:"_s) && log.contains(u"GetDepartment"_s),
                 qPrintable(log));
        QCOMPARE(log.count(u"获取华视读卡接口函数地址失败"_s), 1);
        QCOMPARE(reader.OpenPort(1, 0), 1); // what is there still works
    }
    {
        ProgramFolder pf;
        // With no library at all, every call answers 0.
        QFile::remove(pf.kit1() + u"libtermb.so"_s);
        THSICCardFunction reader(1, pf.env());
        TCardInfo card;
        QVERIFY(pf.log().contains(u"获取华视读卡接口函数地址失败,错误原因:"_s));
        QCOMPARE(reader.OpenPort(1, 0), 0);
        QCOMPARE(reader.FindCard(1), 0);
        QCOMPARE(reader.ReadCard(1, card), 0);
        QCOMPARE(reader.ClosePort(1), 0);
    }
}

void TestCardKits::idNumberChecks_data()
{
    QTest::addColumn<int>("kit");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("logLine");
    // Eight rows: each kit with an empty number, 16 characters, a letter other than X, and a
    // lower-case x that is accepted without a log line.
    for (int kit : {1, 3}) {
        const QByteArray k = kit == 1 ? QByteArray("kit 1 ") : QByteArray("kit 3 ");
        QTest::newRow(QByteArray(k + "empty").constData()) << kit << QString() << u"读卡身份证号为空,数据不完整!不能入库!"_s;
        QTest::newRow(QByteArray(k + "16 characters").constData()) << kit << u"1101011980010100"_s
                                           << u"读卡身份证号长度不正确!不能入库!身份证号:1101011980010100"_s;
        QTest::newRow(QByteArray(k + "letter").constData()) << kit << u"11010119800101001A"_s
                                    << u"读卡身份证号不正确,有非法字符!不能入库!身份证号:11010119800101001A"_s;
        QTest::newRow(QByteArray(k + "lower-case x").constData()) << kit << u"11010519920315002x"_s << QString();
    }
}

void TestCardKits::idNumberChecks()
{
    QFETCH(int, kit);
    QFETCH(QString, number);
    QFETCH(QString, logLine);
    ProgramFolder pf;
    ORVO_STEP(pf.placeCard(number));
    std::unique_ptr<TIdCard> reader;
    if (kit == 1)
        reader = std::make_unique<THSICCardFunction>(1, pf.env());
    else
        reader = std::make_unique<TXZXIDCardFunction>(1, pf.env());
    TCardInfo card;
    QCOMPARE(reader->OpenPort(1, 0), 1);
    // A refused number makes the read fail and writes the expected log line; an accepted one reads
    // 1.
    QCOMPARE(reader->ReadCard(1, card), logLine.isEmpty() ? 1 : 0);
    if (logLine.isEmpty()) {
        QCOMPARE(card.CardNo, number);
        QVERIFY(pf.log().isEmpty());
    } else {
        // Log lines end in CRLF, so appending it checks that the expected text, number included,
        // ends the line.
        QVERIFY2(pf.log().contains(logLine + u"\r\n"_s), qPrintable(pf.log()));
        if (kit == 1)
            QVERIFY(QFile::exists(pf.kit1() + u"wz.txt"_s)); // left for a look
    }
}

void TestCardKits::xzxGoodCard()
{
    ProgramFolder pf;
    ORVO_STEP(pf.placeCard());
    auto reader = std::make_unique<TXZXIDCardFunction>(7, pf.env());
    // A constructor that sets every option leaves the ready flag true and shows no message box.
    QVERIFY(pf.ready.load());
    QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
    // The kit's libraries and licence file are copied into the program folder and the licence
    // folder when the reader is built.
    for (const QString &name : TXZXIDCardFunction::KitLibraries())
        QVERIFY2(QFile::exists(pf.exe() + name), qPrintable(name));
    QVERIFY(QFile::exists(pf.licence() + u"license.dat"_s));

    TCardInfo card;
    QCOMPARE(reader->OpenPort(7, 9600), 1);
    QCOMPARE(reader->FindCard(7), 1);
    QCOMPARE(reader->ReadCard(7, card), 1);
    QCOMPARE(reader->ClosePort(7), 1);
    QCOMPARE(reader->OpenPort(7, 9600), 1);
    QCOMPARE(reader->FindCard(7), 0); // the same placing is not found twice
    reader->ClosePort(7);

    QCOMPARE(card.Name, u"张伟"_s);
    // Kit 3 is asked for its own sex, nation and date forms, so the sex comes without "性", while
    // nation and birth arrive complete.
    QCOMPARE(card.SexText, u"男"_s);
    QCOMPARE(card.NationText, u"汉族"_s);
    QCOMPARE(card.BirthText, u"1980-01-01"_s);
    QCOMPARE(card.Address, u"北京市东城区东华门大街12号"_s);
    QCOMPARE(card.CardNo, GoodNo);
    QCOMPARE(card.RegionName, u"北京市市辖区"_s);
    QCOMPARE(card.IssueOrg, u"北京市公安局东城分局"_s);
    // This kit's record gives no validity, so both dates stay empty.
    QVERIFY(card.ValidFrom.isEmpty() && card.ValidTo.isEmpty());
    QCOMPARE(card.PhotoFile, pf.exe() + u"zp.jpg"_s);
    QVERIFY(isJpeg(card.PhotoFile));

    // The first seven calls are the constructor's option settings, in this order; kit 3 reports
    // success as 0. After these, only the names are compared.
    QCOMPARE(pf.calls().mid(0, 7),
             (QStringList{u"Syn_SetPhotoPath(1,\"\")=0"_s, u"Syn_SetPhotoType(0)=0"_s, u"Syn_SetPhotoName(0)=0"_s,
                          u"Syn_SetNationType(2)=0"_s, u"Syn_SetSexType(1)=0"_s, u"Syn_SetBornType(3)=0"_s,
                          u"Syn_SetMaxRFByte(7,80,1)=0"_s}));
    QCOMPARE(pf.callNames().mid(7),
             (QStringList{u"Syn_OpenPort"_s, u"Syn_StartFindIDCard"_s, u"Syn_SelectIDCard"_s, u"Syn_ReadMsg"_s,
                          u"Syn_ClosePort"_s, u"Syn_OpenPort"_s, u"Syn_StartFindIDCard"_s, u"Syn_ClosePort"_s}));
    QVERIFY(pf.calls().contains(u"Syn_ReadMsg(7,0,record)=0"_s));
}

void TestCardKits::xzxRecordBytes()
{
    ProgramFolder pf;
    ORVO_STEP(pf.placeCard());
    QByteArray record(XZXCardRecord::Size, '\0');
    // Writes at most the field's width, cutting longer bytes.
    auto put = [&record](XZXCardRecord::Field f, const QByteArray &bytes) {
        record.replace(f.offset, qMin<qsizetype>(bytes.size(), f.width), bytes.left(f.width));
    };
    // Reading stops at the first zero byte and trims blanks, so " 李娜 " followed by "\0junk"
    // becomes "李娜".
    put(XZXCardRecord::Name, Gbk::encode(u" 李娜 "_s) + QByteArray("\0junk", 5));
    put(XZXCardRecord::Sex, Gbk::encode(u"女"_s));
    put(XZXCardRecord::Nation, Gbk::encode(u"汉族"_s));
    put(XZXCardRecord::Birth, "1992-03-15");
    // Exactly as wide as the field: no zero byte at all.
    put(XZXCardRecord::Address, Gbk::encode(u"北京市朝阳区建国路88号"_s).leftJustified(72, ' '));
    // The number read is the eighteen characters before the zero byte; the trailing "99" is
    // ignored.
    put(XZXCardRecord::CardNo, QByteArray("11010519920315002X\0" "99", 21));
    put(XZXCardRecord::IssueOrg, Gbk::encode(u"北京市公安局朝阳分局"_s));
    record.replace(218, 5, "XXXXX"); // bytes the program does not read
    ORVO_STEP(ProgramFolder::write(pf.cards() + u"record.bin"_s, record));

    TXZXIDCardFunction reader(1, pf.env());
    TCardInfo card;
    QCOMPARE(reader.OpenPort(1, 0), 1);
    QCOMPARE(reader.FindCard(1), 1);
    QCOMPARE(reader.ReadCard(1, card), 1);
    QCOMPARE(card.Name, u"李娜"_s);
    QCOMPARE(card.SexText, u"女"_s);
    QCOMPARE(card.Address, u"北京市朝阳区建国路88号"_s);
    QCOMPARE(card.CardNo, u"11010519920315002X"_s);
    QCOMPARE(card.RegionName, u"北京市市辖区"_s); // no row for 110105: its prefecture
    QCOMPARE(card.PhotoFile, QString());    // the record names no photo
}

void TestCardKits::xzxMissingPhoto()
{
    ProgramFolder pf;
    ORVO_STEP(pf.placeCard(GoodNo, false));
    TXZXIDCardFunction reader(1, pf.env());
    TCardInfo card;
    reader.OpenPort(1, 0);
    QCOMPARE(reader.FindCard(1), 1);
    QCOMPARE(reader.ReadCard(1, card), 1);
    // The read succeeds and names the kit's bitmap in its folder, though the file was never
    // written.
    QVERIFY2(card.PhotoFile.endsWith(u"/tmp.bmp"_s), qPrintable(card.PhotoFile));
    QVERIFY(!QFile::exists(card.PhotoFile));
}

// A record naming a picture elsewhere (directly, by a climbing path or through a link in
// the program folder) leaves that file alone: not converted, not deleted, not the photo.
void TestCardKits::xzxPhotoOutsideTheKitFolders()
{
    ProgramFolder pf;
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString victim = elsewhere.filePath(u"victim.bmp"_s);
    QImage picture(10, 10, QImage::Format_RGB888);
    picture.fill(Qt::red);
    QVERIFY(picture.save(victim, "BMP"));
    // A link in the program folder that points at the file outside.
    QVERIFY(QFile::link(victim, pf.exe() + u"link.bmp"_s));
    // Climbs from the kit 3 folder two levels up to the program folder and then on to the victim.
    const QString climbing = pf.kit3() + u"../../"_s + QDir(pf.exe()).relativeFilePath(victim);

    TXZXIDCardFunction reader(1, pf.env());
    // The same picture named four ways: absolute, climbing, absolute link and bare link name; each
    // must be refused.
    for (const QString &named : QStringList{victim, climbing, pf.exe() + u"link.bmp"_s, u"link.bmp"_s}) {
        pf.placeCard();
        QByteArray record(XZXCardRecord::Size, '\0');
        auto put = [&record](XZXCardRecord::Field f, const QByteArray &bytes) {
            record.replace(f.offset, qMin<qsizetype>(bytes.size(), f.width), bytes.left(f.width));
        };
        put(XZXCardRecord::Name, Gbk::encode(u"张伟"_s));
        put(XZXCardRecord::CardNo, GoodNo.toLatin1());
        put(XZXCardRecord::Photo, QFile::encodeName(named));
        ProgramFolder::write(pf.cards() + u"record.bin"_s, record);

        TCardInfo card;
        QCOMPARE(reader.OpenPort(1, 0), 1);
        QCOMPARE(reader.FindCard(1), 1);
        QCOMPARE(reader.ReadCard(1, card), 1);
        reader.ClosePort(1);
        QVERIFY2(QFile::exists(victim), qPrintable(named));
        QVERIFY2(card.PhotoFile.isEmpty(), qPrintable(named + u" -> "_s + card.PhotoFile));
        QVERIFY(!QFile::exists(pf.exe() + u"zp.jpg"_s));
    }
    // A refused photo is logged with the name the record gave.
    QVERIFY(pf.log().contains(u"读卡照片不在读卡器目录中,已忽略:"_s + victim));

    // The kit's own bitmap in the program folder is still converted and removed.
    QVERIFY(QFile::remove(pf.cards() + u"record.bin"_s));
    pf.placeCard();
    TCardInfo card;
    QCOMPARE(reader.OpenPort(1, 0), 1);
    QCOMPARE(reader.FindCard(1), 1);
    QCOMPARE(reader.ReadCard(1, card), 1);
    QCOMPARE(card.PhotoFile, pf.exe() + u"zp.jpg"_s);
    QVERIFY(isJpeg(card.PhotoFile));
}

void TestCardKits::xzxRefusedOption_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("text");
    QTest::newRow("path") << u"Syn_SetPhotoPath"_s << u"设置读卡照片存储路径失败"_s;
    QTest::newRow("type") << u"Syn_SetPhotoType"_s << u"设置读卡照片存储类型失败"_s;
    QTest::newRow("name") << u"Syn_SetPhotoName"_s << u"设置读卡照片存储名称失败"_s;
    QTest::newRow("nation") << u"Syn_SetNationType"_s << u"设置读卡返回民族格式失败"_s;
    QTest::newRow("sex") << u"Syn_SetSexType"_s << u"设置读卡返回性别格式失败"_s;
    QTest::newRow("birth") << u"Syn_SetBornType"_s << u"设置读卡返回出生日期格式失败"_s;
    QTest::newRow("rf bytes") << u"Syn_SetMaxRFByte"_s << u"设置读卡通讯频率失败"_s;
}

void TestCardKits::xzxRefusedOption()
{
    QFETCH(QString, function);
    QFETCH(QString, text);
    ProgramFolder pf;
    pf.ready = true; // the last reader's outcome is overwritten
    ORVO_STEP(pf.placeCard());
    // -1 makes that one option setter refuse.
    ORVO_STEP(pf.force(function, -1));
    TXZXIDCardFunction reader(1, pf.env());
    // A refused option resets the ready flag to false, even after an earlier true.
    QVERIFY(!pf.ready.load());
    const QList<TMessageBoxRecord> boxes = TVeskPublic::AskedBoxes();
    // Exactly one warning box, captioned "提示" and not top-most, names the refused option.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().Text, text);
    QCOMPARE(boxes.first().Caption, u"提示"_s);
    QCOMPARE(boxes.first().Icon, QMessageBox::Warning);
    QVERIFY(!boxes.first().TopMost);
    QCOMPARE(pf.callNames().last(), function); // nothing after the refusal

    // After a refused option, OpenPort fails without reaching the kit.
    QCOMPARE(reader.OpenPort(1, 0), 0);
    QVERIFY(!pf.callNames().contains(u"Syn_OpenPort"_s));
}

void TestCardKits::xzxFailedFind()
{
    ProgramFolder pf;
    TXZXIDCardFunction reader(1, pf.env());
    QCOMPARE(reader.OpenPort(1, 0), 1);
    // With no card the find fails, and no select follows.
    QCOMPARE(reader.FindCard(1), 0);
    QCOMPARE(pf.callNames().last(), u"Syn_StartFindIDCard"_s); // no select after a failed find

    ORVO_STEP(pf.placeCard());
    // A select result of 0x81 fails the find even with a card placed.
    ORVO_STEP(pf.force(u"Syn_SelectIDCard"_s, 0x81));
    QCOMPARE(reader.FindCard(1), 0);
    // Kit 3 reports success as 0, so a forced 1 makes OpenPort fail.
    ORVO_STEP(pf.force(u"Syn_OpenPort"_s, 1));
    QCOMPARE(reader.OpenPort(1, 0), 0);
    // A read result of 0x41 fails the read and leaves the card empty.
    ORVO_STEP(pf.force(u"Syn_ReadMsg"_s, 0x41));
    TCardInfo card;
    QCOMPARE(reader.ReadCard(1, card), 0);
    QVERIFY(card.CardNo.isEmpty());
}

void TestCardKits::xzxMissingFunctionAndProgramFolderCopy()
{
    ProgramFolder pf;
    // A copy already in the program folder is used as it is, not replaced from the kit.
    QVERIFY(QFile::copy(OrvoTest::programDir() + u"/../tests/simkit/partial/XZXDLL/libSynIDCardAPI.so"_s,
                        pf.exe() + u"libSynIDCardAPI.so"_s));
    QDir().mkpath(pf.licence());
    ORVO_STEP(ProgramFolder::write(pf.licence() + u"license.dat"_s, "site licence"));
    pf.ready = true;
    TXZXIDCardFunction reader(1, pf.env());
    QVERIFY(!pf.ready.load());
    QVERIFY(TVeskPublic::AskedBoxes().isEmpty());
    const QString log = pf.log();
    QVERIFY2(log.contains(u"获取新中新接口函数地址失败,错误原因:"_s) && log.contains(u"Syn_SetMaxRFByte"_s),
             qPrintable(log));
    QVERIFY(pf.calls().isEmpty()); // no option was set
    QCOMPARE(reader.OpenPort(1, 0), 0);
    QVERIFY(pf.calls().isEmpty());
    QFile licence(pf.licence() + u"license.dat"_s);
    QVERIFY(licence.open(QIODevice::ReadOnly));
    // A licence already in the licence folder is not overwritten by the kit's.
    QCOMPARE(licence.readAll(), QByteArray("site licence"));
}

void TestCardKits::xzxMissingLibrary()
{
    ProgramFolder pf;
    // Without the kit 3 library the reader is not ready. Every later call answers 0, and the find
    // and the read each log their failure.
    QFile::remove(pf.kit3() + u"libSynIDCardAPI.so"_s);
    pf.ready = true;
    TXZXIDCardFunction reader(1, pf.env());
    QVERIFY(!pf.ready.load());
    QVERIFY(pf.log().contains(u"获取新中新接口函数地址失败,错误原因:"_s));
    TCardInfo card;
    QCOMPARE(reader.OpenPort(1, 0), 0);
    QCOMPARE(reader.FindCard(1), 0);
    QVERIFY(pf.log().contains(u"读卡，选卡失败,错误原因:"_s));
    QCOMPARE(reader.ReadCard(1, card), 0);
    QVERIFY(pf.log().contains(u"读卡失败,错误原因:"_s));
    QCOMPARE(reader.ClosePort(1), 0);
}

void TestCardKits::licenceFolderSetting()
{
    ProgramFolder pf;
    // By default the licence folder is Lib/Licence/ in the program folder. A relative "licencedir"
    // in Config.ini is taken from the program folder, an absolute one as given, and both get a
    // trailing '/'.
    QCOMPARE(TCardKitEnv::LicenceFolder(pf.exe()), pf.exe() + u"Lib/Licence/"_s);
    QVERIFY(TFileOper::WriteIniFile(pf.exe() + u"Config/Config.ini"_s, u"IDCard"_s, u"licencedir"_s, u"Kits/Lic"_s));
    QCOMPARE(TCardKitEnv::LicenceFolder(pf.exe()), pf.exe() + u"Kits/Lic/"_s);
    QVERIFY(TFileOper::WriteIniFile(pf.exe() + u"Config/Config.ini"_s, u"IDCard"_s, u"licencedir"_s, u"/srv/lic"_s));
    QCOMPARE(TCardKitEnv::LicenceFolder(pf.exe()), u"/srv/lic/"_s);
    // Kit "3" maps to its own folder; kit "0" gives no folder.
    QCOMPARE(TCardKitEnv::KitFolder(u"3"_s, pf.exe()), pf.kit3());
    QCOMPARE(TCardKitEnv::KitFolder(u"0"_s, pf.exe()), QString());
}

QTEST_MAIN(TestCardKits)
#include "tst_cardkits.moc"
