// TPersonStoreSource: where the person stores (TLPersonOper, TFPersonOper) take their
// connection, terminal number, last ids, program folder, comparison settings and clock from.
//
// The station program uses station() (TDM_Main / TDM_Config, the defaults of the stores'
// constructors). OrvoManual builds its own from its data module, with program = Manual:
// the stores then hand out "M"/"F" ids, take one photo per person and upper-case the card
// number. Every member may be left empty; the stores then use a neutral value (no
// connection, "" texts, the real clock; for compare see there).
#pragma once

#include "DbText.h"
#include "LPersonInfo.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>

class QImage;
class QSqlQuery;

struct TPersonStoreSource
{
    enum class Program { Station, Manual };
    Program program = Program::Station;

    // The main connection of the calling (GUI) thread.
    std::function<QSqlDatabase()> connection;
    // Opens the main connection when it is closed; true when it is open afterwards.
    std::function<bool()> openConnection;
    // CompanyType + CompanyId of this terminal (13 characters).
    std::function<QString()> terminalNum;
    // Last domestic id handed out ("L" station, "M" manual terminal).
    std::function<QString()> lastPersonId;
    // Last foreign id handed out (manual terminal only).
    std::function<QString()> lastForeignId;
    // Program folder with its trailing separator (photos are staged in its Temp folder).
    std::function<QString()> exePath;
    // S0041 as loaded by the program ("NNN" switches the comparison off).
    std::function<QString()> compareFlags;
    // Watch-list comparison of a person with its card and scene photo paths; true when every
    // check it was to run did run (a hit was alarmed, or there was none). Its outcome never
    // changes the store's answer; the store keeps it for the caller (CompareFailed()).
    // Empty: a TPersonCompare on the store's own connection with the station's settings.
    std::function<bool(const TLPersonInfo &person, const QString &cardPhoto,
                       const QString &scenePhoto)> compare;
    // A look-up the domestic store may run inside the statement that stores the person,
    // where the database chains writes (TCardSave: the watch lists, so that a card on no list
    // costs one round trip). sql: a query of three text columns with its values (names other
    // than the store's own); empty sql or no function: none. rows gets what it found, and
    // only when that statement stored the person.
    struct LookUpAlong {
        QString sql;
        QVariantMap binds;
        std::function<void(const QList<QVariantList> &rows)> rows;
    };
    std::function<LookUpAlong(const TLPersonInfo &person)> lookUpAlong;
    // Clock of the ids and time stamps (tests set it).
    std::function<QDateTime()> now;

    // The station program's source: TDM_Main::instance() and TDM_Config::instance().
    static TPersonStoreSource station();
    // The station's source on a connection of the caller's own (opened when closed).
    static TPersonStoreSource station(const QSqlDatabase &db);
};

// Helpers the two person stores share.
namespace PersonStore {

// The id after `last` for the prefix (TerminalNum + "yyyyMMddHHmmss") and letter: when
// the last id starts with the same prefix (trimmed), its counter (everything after the
// letter) plus one, keeping its width; otherwise "01".
QString nextId(const QString &prefix, const QString &letter, const QString &last);

// The id with its counter (the digits after its last letter) plus one.
QString bumpId(const QString &id);

// The id itself when no row of the view (V_LPerson / V_FPerson) holds it, else the first
// free one after it. A failing look-up leaves the id as it is (the insert will tell).
QString firstFreeId(QSqlDatabase db, const QString &view, const QString &id);

// The file a photo of the person is staged in: <exePath>Temp/<id>.jpg, with every character
// of the id that could leave the folder replaced.
QString photoStagingFile(const QString &exePath, const QString &personId);

// True when V_LPerson / V_FPerson (the view given) already holds the id. *ok false when the
// look-up itself failed.
bool idStored(QSqlDatabase db, const QString &view, const QString &personId, bool *ok);

// Reads the photo of (id, flag, person type "L"/"F") from T_PersonPhoto, passes it through
// its staging file (removed again in every case) and decodes it. True with *image set when
// shown; false with *error empty when there is none; false with *error set on failure.
bool readPhoto(QSqlDatabase db, const QString &exePath, const QString &personId,
               const QString &flag, const QString &personType, QImage *image, QString *error);

// Func_GetPersonPhoto of both stores: readPhoto in the source's program folder; a failure
// is logged under the store's name (`store`: "TLPersonOper" / "TFPersonOper"). *picture is
// set only when a photo is shown.
bool loadPhoto(QSqlDatabase db, const TPersonStoreSource &source, const QString &personId,
               const QString &flag, const QString &personType, const QString &store,
               QImage *picture);

// A column of the current row of a store's query, trimmed.
QString field(const QSqlQuery &q, const QString &name);

// The registration and upload columns both person views end with.
template <typename Person>
void readRegistration(const QSqlQuery &q, Person &person)
{
    person.RegPerson = field(q, QStringLiteral("F_RegPerson"));
    person.RegTime = field(q, QStringLiteral("F_RegTime"));
    person.RegLinkType = field(q, QStringLiteral("F_RegLinkType"));
    person.IsUpload = field(q, QStringLiteral("F_IsUpload"));
    person.UploadTime = field(q, QStringLiteral("F_UploadTime"));
    person.CompanyNum = field(q, QStringLiteral("F_CompanyNum"));
    person.TerminalNum = field(q, QStringLiteral("F_TerminalNum"));
    person.Version = field(q, QStringLiteral("F_Version"));
}

// What became of a person row a store tried to insert.
enum class RowOutcome { Stored, NotStored, Unknown };

// What tells this person's row from another person's row under the same id.
struct RowMark {
    QString orderId;
    QString cardNum;
    QString regTime;
};

// Who holds the id in the store: this person (the row carries the same mark), another one,
// or nobody. *ok false when the look-up failed.
enum class Holder { Nobody, Mine, Other };
Holder holderOf(QSqlDatabase db, const QString &table, const QString &view, const QString &id,
                const RowMark &mine, bool *ok);

// Inserts a person row (insert() binds *personId) and, when that fails, finds out why
// before giving up:
// - another person holds the id (two programs of one terminal drew the same id): the next
//   free id is tried, as often as it takes; *personId follows;
// - the row under the id is this person's own (the commit went through but its reply was
//   lost): Stored, not a second row;
// - the connection was gone: it is opened again and the insert tried once more.
// Unknown (with *error) when the connection went away during the insert and the database
// cannot tell afterwards whether the row is there.
RowOutcome insertPersonRow(QSqlDatabase &db, const QString &table, const QString &view,
                           QString *personId, const RowMark &mine,
                           const std::function<bool(QString *error)> &insert, QString *error);

// Logs that a text of the person was cleaned or cut to its column.
void logTextFitted(const QString &personId, const QString &column);

// Cleans the person's texts of NUL and cuts them to the widths of the table's columns, in
// the record itself; each change is logged. columns: column name -> field of the record.
template <typename Person, std::size_t N>
void fitTexts(QSqlDatabase db, const QString &table, Person &person,
              const std::pair<QString, QString Person::*> (&columns)[N])
{
    const DbText::Widths widths = DbText::columnWidths(db, table);
    for (const auto &[column, field] : columns) {
        if (DbText::fitColumn(widths, column, person.*field))
            logTextFitted(person.PersonId, column);
    }
}

// Opens the source's connection when it is closed and returns it.
QSqlDatabase openConnection(const TPersonStoreSource &source);

// A text as bound into an insert: an empty text is stored as '' (never NULL), whether the
// caller's QString is null or merely empty, so readers see one form on both backends.
QVariant bindText(const QString &text);

} // namespace PersonStore
