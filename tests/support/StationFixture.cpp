/*
 * Builds a station on a test database in steps: createDatabase() fills m_db, makeProgramFolder()
 * makes a program folder whose Config.ini points at it and sets the ExePath, and openStation()
 * creates TDM_Main and, when asked, TDM_Config. Each step returns false with the reason kept
 * through fail(). tearDownStation(), also run by the destructor, undoes the station steps but
 * keeps m_db. The file also copies the simulated reader kits into a program folder and drives
 * their card folder through plain files.
 */
#include "StationFixture.h"

#include "ConfigDataModule.h"
#include "DbAccess.h"
#include "MainDataModule.h"
#include "TestSupport.h"
#include "VeskPublic.h"
#include "ZARNPublic.h"

#include <QDir>
#include <QFile>
#include <QImage>

using namespace Qt::StringLiterals;

namespace OrvoTest {

TStationIdentity identityOf(const QString &terminalNum)
{
    TStationIdentity id;
    // The first CompanyTypeLength characters are the type, the rest the id; a shorter string gives
    // the whole string as type and an empty id.
    id.CompanyType = terminalNum.left(StationIdentityStore::CompanyTypeLength);
    id.CompanyId = terminalNum.mid(StationIdentityStore::CompanyTypeLength);
    return id;
}

StationFixture::~StationFixture()
{
    // m_db is destroyed after this body, so the database outlives the data modules that connected
    // to it.
    tearDownStation();
}

bool StationFixture::fail(const QString &why)
{
    m_fixtureError = why;
    return false;
}

bool StationFixture::createDatabase(bool seed, bool demo)
{
    // May end the process before anything else is made.
    ORVO_REQUIRE_TEST_DB();
    TVeskPublic::SetTestMode(true);
    m_db = OrvoTest::createDatabase(seed, demo);
    if (!m_db.isValid())
        return fail(u"cannot create the test database: "_s + m_db.error);
    return true;
}

bool StationFixture::makeProgramFolder(const QString &idCardPort)
{
    m_dir = OrvoTest::makeProgramDir();
    if (!m_dir.isValid())
        return fail(u"cannot create a program folder"_s);
    // The ExePath keeps the trailing slash that exePath() adds.
    TSysOper::SetExePath(exePath());
    const QString ini = configIni();
    if (!TFileOper::WriteIniFile(ini, u"SysInfo"_s, u"DBConn"_s, m_db.connectionTemplate))
        return fail(u"cannot write DBConn into "_s + ini);
    // Both [IDCard] keys must be written, or the step fails; without a port neither is written.
    if (!idCardPort.isEmpty()
        && !(TFileOper::WriteIniFile(ini, u"IDCard"_s, u"portnum"_s, idCardPort)
             && TFileOper::WriteIniFile(ini, u"IDCard"_s, u"combaud"_s, u"115200"_s)))
        return fail(u"cannot write [IDCard] into "_s + ini);
    return true;
}

bool StationFixture::openStation(const StationOptions &options)
{
    // Left assigned on every failure below, so tearDownStation() deletes it.
    m_dm = new TDM_Main(exePath());
    m_dm->StationIdentity = options.identity;
    // The database's credential replaces whatever the given identity held.
    m_dm->StationIdentity.DBCredential = m_db.credential;
    if (options.connect && !m_dm->GetConnectionDB())
        return fail(u"the main connection does not open"_s);
    if (!options.config)
        return true;
    // Created on m_dm, which is why teardown deletes it before m_dm.
    m_cfg = new TDM_Config(m_dm);
    if (options.loadItems && !m_cfg->Func_GetLocalConfigInfo())
        return fail(u"the configuration items do not load"_s);
    return true;
}

bool StationFixture::exec(const QString &sql, const QVariantList &binds) const
{
    // False when no station is open.
    return m_dm && DbAccess::execute(m_dm->database(), sql, binds);
}

bool StationFixture::setUpStation(const StationOptions &options)
{
    // openStation() runs only when the folder was made.
    return makeProgramFolder(options.idCardPort) && openStation(options);
}

void StationFixture::tearDownStation()
{
    delete m_cfg;
    m_cfg = nullptr;
    delete m_dm;
    m_dm = nullptr;
    TSysOper::SetExePath(QString());
    // Dropping this handle removes the folder once no other copy holds it.
    m_dir = {};
}

bool installSimKits(const QString &programDir, QString *error)
{
    const QString built = OrvoTest::programDir() + u"/Lib/"_s;
    const QString lib = programDir + u"/Lib/"_s;
    const QDir root(programDir);
    // Makes all three kit folders even though only HSDLL and XZXDLL receive files here.
    for (const QString &d : {u"Lib/HSDLL"_s, u"Lib/XZXDLL"_s, u"Lib/SimCard"_s})
        root.mkpath(d);
    QStringList files{u"HSDLL/libtermb.so"_s};
    for (const QString &n : {u"libSynIDCardAPI.so"_s, u"libWltRS.so"_s, u"libsdtapi.so"_s, u"license.dat"_s})
        files << u"XZXDLL/"_s + n;
    for (const QString &f : std::as_const(files)) {
        // Removed first because QFile::copy() does not overwrite an existing file.
        QFile::remove(lib + f);
        if (!QFile::copy(built + f, lib + f)) {
            if (error)
                *error = u"cannot copy "_s + built + f;
            return false;
        }
    }
    return true;
}

void SimCardFolder::placeCard(const QString &number, bool withPhoto, const QString &name,
                              bool removeOldPhoto) const
{
    // Shared by every SimCardFolder in the process, so each placing writes a different serial, for
    // example 1 then 2.
    static int serial = 0;
    const QString text = u"serial="_s + QString::number(++serial) + u"\nname="_s + name
                         + u"\nsex=男\nnation=汉\nbirth=19800101\n"
                           "address=北京市东城区东华门大街12号\nid="_s + number
                         + u"\noffice=北京市公安局东城分局\nvalidfrom=20150312\nvalidto=20350312\n"_s;
    // QVERIFY inside write() only leaves write(); ORVO_STEP carries such a failure out of this
    // helper.
    ORVO_STEP(write(m_path + u"card.txt"_s, text.toUtf8()));
    if (removeOldPhoto)
        QFile::remove(m_path + u"photo.bmp"_s);
    if (withPhoto) {
        QImage photo(102, 126, QImage::Format_RGB888);
        photo.fill(Qt::darkCyan);
        // Written after any removal, so with both flags set a fresh photo replaces the old one.
        QVERIFY(photo.save(m_path + u"photo.bmp"_s, "BMP"));
    }
}

void SimCardFolder::force(const QString &function, int result) const
{
    QFile f(m_path + u"force.ini"_s);
    // Append creates the file when missing; repeated calls add lines, for example two calls give
    // two "function=result" lines.
    QVERIFY(f.open(QIODevice::Append));
    f.write((function + u'=' + QString::number(result) + u'\n').toUtf8());
}

QStringList SimCardFolder::calls() const
{
    QFile f(m_path + u"calls.log"_s);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // No log file gives an empty list; blank lines are dropped.
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void SimCardFolder::write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncate replaces any earlier contents whole.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace OrvoTest
