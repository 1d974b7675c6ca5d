// TDataBaseUpdate: brings the site database from schema version 0 to version 1.
//
// The schema version is configuration item C9999 (DES text in T_SysConfig; missing or
// empty means "0"). The start-up thread, when it finds C9999 below 1, creates one
// TDataBaseUpdate, calls Func_UpdateDataBase() once and destroys it; false ends the program.
//
// Version 1 adds the key-person type column F_ZDRYLX to the surveillance list T_BKRY_JBXX
// and to its alarm copy T_AlarmBKRY, fills it with DefaultZdrylx in every row, and widens
// their key column F_ID to 32 characters. The steps run one after the other; a failed step
// is logged and does not stop the next. The DDL comes from SqlDialect (AddColumn,
// WidenColumn); a step whose table is missing fails on every backend.
//
// Runs on the calling thread's connection of TDM_Main (TDM_Main::database()).
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

class TDM_Main;
class TDM_Config;

class TDataBaseUpdate
{
public:
    // Base64 text (GBK) of "布控重点人员": the type name the list and alarm forms show
    // for rows that carried no type before version 1.
    static inline const QString DefaultZdrylx = QStringLiteral("sry/2NbYtePIy9Sx");

    // main / config default to the process-wide instances.
    explicit TDataBaseUpdate(TDM_Main *main = nullptr, TDM_Config *config = nullptr);
    ~TDataBaseUpdate();

    TDataBaseUpdate(const TDataBaseUpdate &) = delete;
    TDataBaseUpdate &operator=(const TDataBaseUpdate &) = delete;

    // True when the schema version is "1" afterwards.
    bool Func_UpdateDataBase();
    // True unless the sequence itself failed (a failed step only logs).
    bool UpdateV0ToV1();
    // Stores the version in C9999 (changes the item, or inserts it when missing).
    void UpdateVersion(const QString &version);
    // Runs one statement; true when executed. An empty statement (no text for this
    // backend) is logged and fails.
    bool ExecuteConfigInfo(const QString &sql);
    // Region initials, at every start whatever the version: T_REGION gets the column
    // F_NAME_PY when it lacks it, and every region without initials gets them (upper-case
    // initial letters of F_NAME), so that the region picker finds regions by initials also
    // when another system filled the table. True when nothing failed (failures are logged).
    bool UpdateRegionPy();

    // Indexes added since version 1, at every start whatever the version, each in the text
    // db/schema.sql gives it (DbSchema::indexStatement): the catalog is read first and only a
    // missing index is created (a site's tables may hold millions of
    // rows, so this takes a while once). A current schema costs no DDL, so a station whose
    // database role may only read and write rows starts without a failure line. True when
    // nothing failed (failures are logged).
    bool UpdateIndexes();

    // True when the table has the column (names compared trimmed and upper-cased).
    bool FieldExists(const QString &tableName, const QString &fieldName);

    // The DDL of the upgrade for the connection's backend.
    QString AddZdrylxStatement(const QString &tableName) const;
    QString WidenIdStatement(const QString &tableName) const;

private:
    // Widens F_ID of the table to 32 characters unless the catalog shows it is that wide.
    bool WidenId(const QString &tableName);
    // Runs one DDL step of the schema. When the database role may not change the schema,
    // one line says what is missing and that the schema's owner must run the upgrade;
    // other failures are logged as ExecuteConfigInfo logs them.
    bool ExecuteSchemaStep(const QString &sql, const QString &what);
    static bool IsMissingRight(const QSqlError &error);

    TDM_Main *m_main;
    TDM_Config *m_config;
};
