// The station identity and its local store.
//
// The store is a GBK ini file, <program folder>Config/Station.ini, section [Station], one key
// per field of TStationIdentity (the key is the field name). It holds the database credential
// and the super administrator's password hash, so it is created owner-only (0600) and
// rewritten atomically. OrvoRepair reads the same file with read().
//
// AdminPass is never kept in the clear: the file and TStationIdentity::AdminPass hold the
// stored form of PasswordHash ("pbkdf2-sha256$..."); check a typed password with
// PasswordHash::verify(typed, identity.AdminPass). A file set up by hand with a plain-text
// AdminPass is still accepted by verify() and is replaced by a hash at the next
// writeAdminPass().
//
// The functions are stateless; the caller owns the record (TDM_Main::StationIdentity).
#pragma once

#include <QString>

struct TStationIdentity {
    QString SerialNo;
    QString CompanyId;      // 10 characters
    QString CompanyName;
    QString CustomerId;
    QString CompanyType;    // 3 characters
    QString DutyUnit;
    QString ServerHost;
    QString ServerPort;
    QString ServerPath;
    QString ReaderType;     // "0" none, "1".."4" a reader kit
    QString AdminName;
    QString AdminPass;      // stored hash form, see above
    QString DBCredential;   // fills the one %s of the connection template
    QString OtherInfo;
    QString UploadUser;

    // CompanyType followed by CompanyId (13 characters); never stored.
    QString TerminalNum() const { return CompanyType + CompanyId; }
};

namespace StationIdentityStore {

constexpr int CompanyIdLength = 10;
constexpr int CompanyTypeLength = 3;

// <exePath>Config/Station.ini (exePath with its trailing separator, as TDM_Main::ExePath).
QString defaultPath(const QString &exePath);

// Reads every field. False, with a one-line reason in *error, when the file is missing or
// unreadable, or CompanyId / CompanyType do not have their lengths (a bad identity is a
// start-up failure for the caller). *identity is only changed on success.
bool read(const QString &path, TStationIdentity *identity, QString *error = nullptr);

// Writes the whole record (set-up tools, demo data, tests). AdminPass is hashed unless it
// already is in the stored form. The file is created or replaced with mode 0600.
bool write(const QString &path, const TStationIdentity &identity, QString *error = nullptr);

// Replaces only AdminPass with a hash of newPassword, keeping every other line of the file.
// On success *storedForm (when given) receives the stored form for the in-memory record.
bool writeAdminPass(const QString &path, const QString &newPassword,
                    QString *storedForm = nullptr, QString *error = nullptr);

// Replaces only DBCredential (the connection dialog, when a new server is given its own
// credential), keeping every other line of the file.
bool writeDBCredential(const QString &path, const QString &credential, QString *error = nullptr);

} // namespace StationIdentityStore
