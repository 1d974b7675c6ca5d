// A station on a test database for the suites that need the two data modules: the database,
// a program folder of the test's own with Config/Config.ini pointing at the database, and
// TDM_Main / TDM_Config. A test class derives from it next to QObject:
//
//   class TstDbX : public QObject, protected OrvoTest::StationFixture { ... };
//   void initTestCase() { QVERIFY2(createDatabase(), qPrintable(fixtureError())); }
//   void init()         { QVERIFY2(setUpStation({.identity = OrvoTest::identityOf(u"R014401000001"_s)}),
//                                  qPrintable(fixtureError())); }
//   void cleanup()      { tearDownStation(); }
//
// The steps can also be taken one by one (makeProgramFolder, openStation) when a suite has
// to put something into the folder or the identity in between.
#pragma once

#include "StationIdentity.h"
#include "TestDb.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QStringList>

class TDM_Main;
class TDM_Config;

namespace OrvoTest {

// CompanyType and CompanyId from a 13-character terminal number.
TStationIdentity identityOf(const QString &terminalNum);

struct StationOptions {
    TStationIdentity identity; // what TDM_Main starts with; DBCredential comes from the database
    QString idCardPort;        // when set: [IDCard] portnum=<this>, combaud=115200 in Config.ini
    bool connect = true;       // open the main connection (GetConnectionDB)
    bool config = true;        // create TDM_Config
    bool loadItems = false;    // and load its items from the database (Func_GetLocalConfigInfo)
};

class StationFixture
{
public:
    StationFixture() = default;
    StationFixture(const StationFixture &) = delete;
    StationFixture &operator=(const StationFixture &) = delete;
    ~StationFixture();

    // Ends the program with 77 when the backend asked for is missing, keeps message boxes
    // from showing, and creates a fresh database into m_db.
    bool createDatabase(bool seed = true, bool demo = false);

    // A new program folder (see OrvoTest::makeProgramDir) made the ExePath, with Config.ini
    // holding DBConn of m_db (and the [IDCard] port when idCardPort is set).
    bool makeProgramFolder(const QString &idCardPort = QString());

    // TDM_Main on the program folder with the identity and the database's credential, then
    // as the options ask: the main connection, TDM_Config, its items.
    bool openStation(const StationOptions &options = {});

    bool setUpStation(const StationOptions &options = {});

    // Deletes the data modules (m_cfg first), clears the ExePath and drops the program
    // folder. The database stays (assign m_db = {} to drop it as well).
    void tearDownStation();

    QString exePath() const { return m_dir.path + u'/'; }
    QString configIni() const { return exePath() + QStringLiteral("Config/Config.ini"); }
    // Why the last step returned false.
    const QString &fixtureError() const { return m_fixtureError; }
    // Runs a statement on the station's main connection (values bound by position).
    bool exec(const QString &sql, const QVariantList &binds = {}) const;

protected:
    TestDatabase m_db;
    ProgramDir m_dir;
    TDM_Main *m_dm = nullptr;
    TDM_Config *m_cfg = nullptr;

private:
    bool fail(const QString &why);
    QString m_fixtureError;
};

// Copies the simulated reader kits of the build (Lib/HSDLL, Lib/XZXDLL) into the program
// folder programDir and makes their card folder Lib/SimCard/ there. False, with the file that
// could not be copied in *error, when a kit file is missing.
bool installSimKits(const QString &programDir, QString *error = nullptr);

// The card folder of the simulated kits (Lib/SimCard/ of a program folder): placing the
// test card, forcing a function's result, the calls the kits logged. The helpers check
// with QVERIFY: call them through ORVO_STEP where a failure must stop the test.
class SimCardFolder
{
public:
    explicit SimCardFolder(const QString &path) : m_path(path) {} // with a trailing '/'

    // Places the test card with this ID number, a new placing each time; `name` is the
    // name line as written. With a photo: a 102 x 126 bitmap. removeOldPhoto: a card
    // placed without a photo leaves no photo of an earlier card behind.
    void placeCard(const QString &number, bool withPhoto, const QString &name, bool removeOldPhoto) const;
    // Appends "function=result" to force.ini.
    void force(const QString &function, int result) const;
    // The "Function(args)=result" lines of calls.log, in order.
    QStringList calls() const;
    // Writes a file of the folder (or any file) whole.
    static void write(const QString &path, const QByteArray &bytes);

private:
    QString m_path;
};

} // namespace OrvoTest
