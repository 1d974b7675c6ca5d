// The station's companion programs: the manual collection terminal OrvoManual, the live query
// terminal OrvoQuery and the fault-report launcher OrvoRepair, all in the station's program
// folder. The main window (TFrm_Main) starts them through these functions; finding and
// stopping them by name is ProcessList (platform/).
//
// Run parameters: each value is one argument of the list handed to the program (never a
// command text for a shell), so an empty value or one holding blanks keeps its position and
// the terminal still finds every word in its place. The database credential is never among
// them: anyone on the machine can read a command line. Its place (word 10 of OrvoManual,
// word 5 of OrvoQuery) stays empty and the terminals read DBCredential from the station's
// owner-only identity store, Config/Station.ini of the same program folder.
//
// A terminal whose executable is missing is first restored from its backup zip beside it
// (OrvoManual.zip, OrvoQuery.zip), protected by the password of the setting
// [Security] BackupZipPassword in Config/Config.ini (built-in default below), and bounded by
// [Security] BackupZipMaxMB of the same file, the most it may unpack to. A restore that
// fails, or that did not bring the executable back, is a failure: the operator sees the
// terminal's warning and nothing is started.
//
// GUI thread (the failure boxes are modal).
#pragma once

#include <QString>
#include <QStringList>

struct TStationIdentity;
struct TUserInfo;

namespace CompanionPrograms {

// The password of the backup zips when the setting is absent.
inline constexpr char16_t kDefaultBackupZipPassword[] = u"qvlm7394";

// File names in the program folder.
QString ManualProgram();   // "OrvoManual"
QString QueryProgram();    // "OrvoQuery"
QString RepairProgram();   // "OrvoRepair"

// [Security] BackupZipPassword of <exePath>Config/Config.ini; the default when absent.
QString BackupZipPassword(const QString &exePath);
// [Security] BackupZipMaxMB of the same file, in bytes: what a restore may unpack to at most.
// TUnZipUpgrade's default when absent or not a whole number of megabytes above 0.
qint64 BackupZipMaxUnpackedBytes(const QString &exePath);

// OrvoManual's ten words: the station window's handle, CompanyType, CustomerId, CompanyId,
// SerialNo, UserId, JobNum, UserName, UserPhone and an empty tenth word.
QStringList ManualRunParameters(qint64 mainHandle, const TStationIdentity &identity, const TUserInfo &user);
// OrvoQuery's five words: CompanyType, CustomerId, CompanyId, SerialNo and an empty fifth.
QStringList QueryRunParameters(const TStationIdentity &identity);

// Restore one terminal from its zip into exePath (folder with trailing separator). True when
// the executable is there afterwards, executable; every failure leaves its log line.
bool UnZipManualClient(const QString &exePath);
bool UnZipQueryClient(const QString &exePath);

// Restore when missing, then start with the words, the program folder as working folder.
// True when the program was started.
bool RunManualClient(const QString &exePath, const QStringList &words);
bool RunQueryClient(const QString &exePath, const QStringList &words);

// Button 一键报修: OrvoRepair by its absolute path, without words, no restore. A failed start
// leaves "打开软件报修系统失败,错误:..." in the log and shows "打开软件报修系统失败".
bool OpenRepairClient(const QString &exePath);

} // namespace CompanionPrograms
