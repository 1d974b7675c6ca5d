// TManualEntry: the checks and the saving of OrvoManual's two entry pages, without widgets.
//
// The entry form copies what the operator typed into a TManualLocalPerson (domestic page) or
// a TManualForeignPerson (foreign page), runs the check and, when it passes, the save; then
// it puts the values back that the check may have completed (sex, birth date, region and
// address from an ID number; "未填写" for a missing name, "汉族" for a missing nation) and
// shows the result. A refused check carries the warning to show (empty when the check has
// shown its own box, as the ID-number checks do) and the field to put the focus on.
//
// Works on Manual::TDM_Main::instance() and its connection: GUI thread only, like the form.
// Every routine catches its own errors; a save that fails is logged and reads as failed.
//
// A save rests on look-ups: the card type's code decides which number checks run, the ID
// number's region names feed those checks, and the codes of card type, nation and region
// are what gets stored. A look-up that fails on the database is never read as "not found":
// the check or the save is refused with NoDatabaseText() (logged), nothing is stored, and
// the page stays as it was for the operator to save again once the database answers.
#pragma once

#include <QImage>
#include <QString>

namespace Manual {
class TDM_Main;
}

// The fields the operator corrects after a refusal.
enum class TManualField {
    None,
    CardType,
    CardNum,
    BirthDay,
    SurName,
    EngName,
    Nationality,
};

struct TManualCheck
{
    bool ok = true;
    QString warning;                      // empty: nothing (more) to show
    TManualField focus = TManualField::None;
    bool error = false;                   // the text is no correction to make: an error box
};

struct TManualSaved
{
    bool stored = false;
    bool compareFailed = false;  // domestic: stored, but a watch list could not be asked
    QString failure;             // not stored: the box to show ("" = the page's own failure box)
};

// Sex as entered: "1" man, "2" woman, "" none chosen (stored as "9").
struct TManualLocalPerson
{
    QString cardType;          // the chosen name, trimmed
    bool cardTypeListed = false;
    QString cardNum;
    QString name;
    QString sex;
    QString birthDay;          // "yyyy-mm-dd" as typed, "" while blank
    QString nation;
    QString region;
    QString address;
    QImage photo;              // from the resident register, or null
};

struct TManualForeignPerson
{
    QString cardType;
    bool cardTypeListed = false;
    QString cardNum;
    QString surName;
    QString engName;
    QString sex;
    QString birthDay;
    QString nationality;
};

class TManualEntry
{
public:
    // What a missing name is stored as.
    static QString NotFilled();   // "未填写"
    // What the operator is told when a look-up of a save fails on the database.
    static QString NoDatabaseText();   // "数据库没有响应,信息未保存,请稍后重试"

    // The ID card types (codes 11, 13, 17, 18): their numbers are analysed and checked.
    static bool IsIdType(const QString &code);
    // The code of a domestic card type name (code type "004"); *ok false when the database
    // did not answer.
    static QString LocalCardCode(const QString &cardTypeName, bool *ok = nullptr);

    // Sex, and birth date, region and address where still empty, from an ID number; false
    // when the number cannot be analysed.
    static bool FillFromIDCard(TManualLocalPerson &person);

    // The checks before a save, in the order the operator meets them; they complete person.
    static TManualCheck CheckLocal(TManualLocalPerson &person);
    static TManualCheck CheckForeign(const TManualForeignPerson &person);

    // Stores the person (domestic with the watch-list comparison), counts it in
    // T_PersonStat and remembers its id in the data module.
    static TManualSaved SaveLocal(const TManualLocalPerson &person);
    static TManualSaved SaveForeign(const TManualForeignPerson &person);

    // Before a resident-register query: an ID number of the right format (its check shows
    // its own box) and the daily limit of queries (item C0013; a new day starts the count
    // again).
    static TManualCheck QueryAllowed(const QString &cardTypeName, const QString &cardNum);
    // Counts one query; false when the item could not be written.
    static bool CountQuery();
};
