// The card record that a reader fills, and the abstract reader behind the two vendor kits.
//
// A reader (THSICCardFunction for reader type "1", TXZXIDCardFunction for type "3") is
// created by the reader thread's constructor on the GUI thread (kit "3" may show its
// option boxes there) and then used and freed on the reader thread. Freeing it unloads
// the kit library. No operation lets an exception out: failures are results and log lines.
//
// Kits are Linux shared libraries with the vendors' function names (C linkage), found in
// the kit folders under <program folder>/Lib/:
//   type "1": Lib/HSDLL/libtermb.so
//   type "3": Lib/XZXDLL/libSynIDCardAPI.so with libWltRS.so and libsdtapi.so (copied into
//             the program folder when missing there and loaded from it) and license.dat
//             (copied into the licence folder, see TCardKitEnv::LicenceFolder()).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// The region name of a code with the fallback to prefecture and province, "" when none;
// std::nullopt when the database could not answer (a name that may exist is not known).
using TRegionLookup = std::function<std::optional<QString>(const QString &code)>;

// One card as read. Texts are held as QString; the kits deliver them in GBK.
class TCardInfo
{
public:
    QString CardNo;      // 18 characters: digits, "X" or "x"
    QString Name;
    QString SexText;     // "男性"/"女性" (kit "1"), the kit's sex text (kit "3")
    QString BirthText;   // "yyyy-mm-dd"
    QString NationText;  // nation name ending in "族"
    QString RegionCode;  // first 6 characters of CardNo
    QString RegionName;  // "" when the region is unknown
    QString Address;
    QString ValidFrom;   // kit "1" only, "yyyy-mm-dd"
    QString ValidTo;     // kit "1" only, "yyyy-mm-dd" or the printed word (long-term mark)
    QString IssueOrg;
    QString PhotoFile;   // <program folder>zp.jpg after a conversion
    // The card photo as the reader thread decoded it from PhotoFile (the file is gone by
    // then); null when this card gave none. Only ever the photo of this read.
    QImage Photo;
    // The region name could not be looked up (the database did not answer): RegionName is
    // then empty although the region may well have a name, and the store asks again.
    bool RegionNameFailed = false;

    void Clear();
    // RegionCode := the first 6 characters of CardNo, RegionName := its name by lookUp (none:
    // ""), RegionNameFailed := whether the look-up went unanswered.
    void LookUpRegion(const TRegionLookup &lookUp);
};

// The abstract reader. Results: 1 = done (see each kit for the other values).
class TIdCard
{
public:
    virtual ~TIdCard() = default;

    virtual int OpenPort(int port, int baud) = 0;
    virtual int FindCard(int port) = 0;
    virtual int ReadCard(int port, TCardInfo &card) = 0;
    virtual int ClosePort(int port) = 0;

    TIdCard(const TIdCard &) = delete;
    TIdCard &operator=(const TIdCard &) = delete;

protected:
    TIdCard() = default;
};

// What the readers take from the station around them. Readers created without an explicit
// environment use Station(): the program folder and ReaderReady flag of TDM_Main and the
// region look-up of TDM_Config. Tests pass their own.
struct TCardKitEnv
{
    // Program folder with a trailing '/'; empty = TSysOper::GetExePath().
    QString ExePath;
    // Folder that stands for the root of drive C of the kits' Windows home; empty = the
    // setting (LicenceFolder()).
    QString LicenceDir;
    // Region name by code (see TRegionLookup). Called on the reader thread. Empty function =
    // no look-up (every name "").
    TRegionLookup RegionName;
    // Where kit "3" keeps the outcome of its option setting (TDM_Main.ReaderReady);
    // null = a process-wide flag of this unit (ReaderReadyFlag()).
    std::atomic<bool> *ReaderReady = nullptr;

    QString programFolder() const;
    QString licenceFolder() const;
    std::atomic<bool> &readerReady() const;

    static TCardKitEnv Station();

    // The configured licence folder: Config/Config.ini, section IDCard, key "licencedir"
    // (relative to the program folder unless absolute); default <program folder>Lib/Licence/.
    // Always with a trailing '/'. The start-up copy of kit support files uses it too.
    static QString LicenceFolder(const QString &exePath = QString());

    // The kit folder of a reader type ("1" Lib/HSDLL/, "2" Lib/HXDLL/, "3" Lib/XZXDLL/,
    // "4" Lib/YADLL/ under exePath); "" for any other type.
    static QString KitFolder(const QString &readerType, const QString &exePath = QString());

    static std::atomic<bool> &ReaderReadyFlag();
};

// Trim as the kits' text is trimmed: every byte up to blank (controls included) at both
// ends. Works on GBK bytes, whose second bytes are never below 0x40.
QByteArray CardKitTrim(const QByteArray &bytes);

// The ID-number checks of a card read, with their log lines. True when the number may
// be stored (18 characters, each a digit, "X" or "x").
bool CardNoAcceptable(const QString &cardNo);
