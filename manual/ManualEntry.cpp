/*
 * Checks and stores what the operator typed on the domestic and foreign entry pages, and limits
 * resident-register queries by a daily count. Each check runs the card rules shared by both pages
 * first, then the rules of its own page. The domestic check also completes the person from an ID
 * number. The caller saves only after a check passes. A save looks up the codes to store, draws a
 * new id, fills the registration fields and hands the record to the person store, then updates the
 * data module's last id and statistics. Every routine works on the single data module instance and
 * turns exceptions into a failure.
 */
#include "ManualEntry.h"

#include "FPersonOper.h"
#include "IDCardCheck.h"
#include "LPersonInfo.h"
#include "LPersonOper.h"
#include "ManualDataModule.h"
#include "ZARNPublic.h"

#include <QDate>
#include <QDateTime>
#include <QFile>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Every routine reaches the data module through this accessor, which is dereferenced without a
// null test, so the instance must exist before any of them runs.
Manual::TDM_Main *dm()
{
    return Manual::TDM_Main::instance();
}

// The log lines of a domestic or foreign save that stored nothing, followed by why.
const QString LocalCheckFailed = u"保存国内人员信息失败,CheckLocalInfo中错误:"_s;
const QString LocalSaveFailed = u"保存国内人员信息失败,SaveLocalInfo中错误:"_s;
const QString ForeignSaveFailed = u"保存国外人员信息失败,SaveForeignInfo中错误:"_s;

// A refusal that is a correction for the operator rather than an error box: error stays false.
TManualCheck refuse(const QString &warning, TManualField focus)
{
    return TManualCheck{false, warning, focus};
}

// A look-up of the save failed on the database: logged after the routine's line; the text
// the operator is told.
QString noDatabase(const QString &failed)
{
    // The log gets the routine's own prefix followed by the operator text, so it tells which
    // routine failed, while the operator sees the same message from every routine.
    TFileOper::WriteLog(failed + TManualEntry::NoDatabaseText());
    return TManualEntry::NoDatabaseText();
}

// A step that catches its own errors: an exception is logged after `failure` and the step
// reads as failed.
template <typename Step>
bool loggedStep(const QString &failure, Step step)
{
    try {
        return step();
    } catch (const std::exception &e) {
        // e.what() is converted with the local 8-bit codec before it is joined to the prefix.
        TFileOper::WriteLog(failure + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// Who entered the person, where and with which program: the same for both kinds.
template <typename Person>
void fillRegistration(Person &person, const Manual::TDM_Main &m)
{
    person.RegPerson = m.UserName;
    // Twelve digits from year to minute with no separators, so two saves within one minute get the
    // same time.
    person.RegTime = QDateTime::currentDateTime().toString(u"yyyyMMddHHmm"_s);
    person.RegLinkType = m.UserPhone;
    person.IsUpload = u"0"_s;
    person.CompanyNum = m.CustomerId;
    person.TerminalNum = m.TerminalNum();
    person.Version = m.Version;
}

// The new person's id, remembered as the last one entered; false when none could be drawn.
template <typename Oper, typename Person>
bool drawPersonId(Oper &oper, Person &person, QString &lastId)
{
    // An empty id means the store could give none; the caller then stores nothing, and lastId
    // keeps its previous value.
    person.PersonId = oper.Func_GetNewGuestNum();
    if (person.PersonId.isEmpty())
        return false;
    lastId = person.PersonId;
    return true;
}

QString storedSex(const QString &sex)
{
    // Anything but "1" or "2", including the empty text of no choice, is stored as "9".
    return sex == u"1"_s || sex == u"2"_s ? sex : u"9"_s;
}

QString storedBirthDay(const QString &birthDay)
{
    // A blank birth date stays empty rather than being passed to the formatter.
    return birthDay.isEmpty() ? QString() : TDateOper::FormatDateStr(birthDay, false);
}

bool laterThanToday(const QString &text)
{
    // Text not in yyyy-MM-dd form gives an invalid date and so counts as not later than today; the
    // format check that runs before this refuses such text.
    const QDate date = QDate::fromString(text, u"yyyy-MM-dd"_s);
    return date.isValid() && date > QDate::currentDate();
}

// Both pages start alike: a card type chosen from the list, and a number.
TManualCheck checkCard(const QString &cardType, bool listed, const QString &cardNum)
{
    // The first failing rule decides the warning and focus, so an empty type is reported before an
    // unlisted one, and both before an empty number.
    if (cardType.isEmpty())
        return refuse(u"请选择【证件类型】"_s, TManualField::CardType);
    if (!listed)
        return refuse(u"您选择【证件类型】不正确,请重新选择"_s, TManualField::CardType);
    if (cardNum.isEmpty())
        return refuse(u"【证件号码】不能为空"_s, TManualField::CardNum);
    return {};
}

// The birth date, when one was typed: a date, and not later than today. The two pages word
// their warnings a little differently.
TManualCheck checkBirthDay(const QString &birthDay, const QString &notADate, const QString &later)
{
    // A blank birth date passes, because the date is optional on both pages.
    if (birthDay.isEmpty())
        return {};
    if (!TDateOper::IsDateStr(birthDay, false))
        return refuse(notADate, TManualField::BirthDay);
    if (laterThanToday(birthDay))
        return refuse(later, TManualField::BirthDay);
    return {};
}

} // namespace

QString TManualEntry::NotFilled()
{
    return u"未填写"_s;
}

QString TManualEntry::NoDatabaseText()
{
    return u"数据库没有响应,信息未保存,请稍后重试"_s;
}

bool TManualEntry::IsIdType(const QString &code)
{
    // Exact string comparison: a code with surrounding spaces, or any other code, is not an ID
    // type.
    return code == u"11"_s || code == u"13"_s || code == u"17"_s || code == u"18"_s;
}

QString TManualEntry::LocalCardCode(const QString &cardTypeName, bool *ok)
{
    return dm()->Func_GetCodeByName(u"004"_s, cardTypeName.trimmed(), ok);
}

bool TManualEntry::FillFromIDCard(TManualLocalPerson &person)
{
    TIDCardCheck check;
    // On a number that cannot be parsed, person is left untouched.
    if (!check.ParseIDCardNo(person.cardNum))
        return false;
    // Sex is always overwritten, and any code other than "1" becomes "2"; the other fields keep
    // what the operator typed.
    person.sex = check.SexCode == u"1"_s ? u"1"_s : u"2"_s;
    if (person.birthDay.isEmpty())
        person.birthDay = check.BirthText;
    if (person.region.isEmpty())
        person.region = check.RegionName;
    if (person.address.isEmpty())
        person.address = check.RegionName;
    return true;
}

TManualCheck TManualEntry::CheckLocal(TManualLocalPerson &person)
{
    try {
        if (const TManualCheck card = checkCard(person.cardType, person.cardTypeListed, person.cardNum); !card.ok)
            return card;
        // The card type decides which checks run: unanswered, none of them may be skipped.
        bool answered = true;
        const QString code = LocalCardCode(person.cardType, &answered);
        if (!answered)
            return TManualCheck{false, noDatabase(LocalCheckFailed), TManualField::None, true};
        // For any code that is not an ID type, the length and consistency checks are skipped
        // entirely.
        if (IsIdType(code)) {
            // Only 15 or 18 characters pass; any other length is refused before the number is
            // analysed.
            if (person.cardNum.size() != 15 && person.cardNum.size() != 18)
                return refuse(u"您填写的【证件号码】长度不正确"_s, TManualField::CardNum);
            // The analysis looks the region up through the ID checks' own function, which
            // reads a failure as "no such region": the data module's count tells. Checked
            // before the checks' boxes, and after them for a failure in between.
            const int failures = dm()->LookUpFailures();
            auto regionsAnswered = [failures] { return dm()->LookUpFailures() == failures; };
            // The analysis works on a copy so that a database failure part way through leaves the
            // operator's values untouched.
            TManualLocalPerson analysed = person;
            // The number's own checks show their boxes.
            const bool consistent = loggedStep(u"解析身份证号失败,AnalyIDCard中错误:"_s, [&] {
                // If the number cannot be analysed or a region look-up failed, the consistency
                // check is skipped and the step reads as inconsistent.
                if (!FillFromIDCard(analysed) || !regionsAnswered())
                    return false;
                return TIDCardCheck().CheckConsistency(analysed.cardNum,
                                                       analysed.sex == u"1"_s ? u"男性"_s : u"女性"_s,
                                                       analysed.region, analysed.birthDay);
            });
            if (!regionsAnswered())
                return TManualCheck{false, noDatabase(LocalCheckFailed), TManualField::None, true};
            // The copy is taken back even when it is inconsistent, so the page shows what the
            // number gave.
            person = analysed;
            if (!consistent)
                return refuse(QString(), TManualField::CardNum);
        }
        // A missing name is filled only after the number checks have passed, so a refusal leaves
        // the name blank.
        if (person.name.isEmpty())
            person.name = NotFilled();
        const TManualCheck birth =
            checkBirthDay(person.birthDay, u"请填写正确的【出生日期】！"_s, u"【出生日期】不能大于当天！"_s);
        if (!birth.ok)
            return birth;
        if (person.nation.isEmpty())
            person.nation = u"汉族"_s;
        return {};
    } catch (...) {
        // Any other exception refuses with no warning and no focus.
        return refuse(QString(), TManualField::None);
    }
}

TManualCheck TManualEntry::CheckForeign(const TManualForeignPerson &person)
{
    try {
        if (const TManualCheck card = checkCard(person.cardType, person.cardTypeListed, person.cardNum); !card.ok)
            return card;
        if (person.surName.isEmpty())
            return refuse(u"【英文姓】不能为空"_s, TManualField::SurName);
        if (person.engName.isEmpty())
            return refuse(u"【英文名】不能为空"_s, TManualField::EngName);
        if (person.nationality.isEmpty())
            return refuse(u"【国籍】不能为空,请选择"_s, TManualField::Nationality);
        // The birth check gives the final answer, which passes when the date is blank.
        return checkBirthDay(person.birthDay, u"请填写正确的【出生日期】"_s, u"【出生日期】不能大于当天"_s);
    } catch (...) {
        return refuse(QString(), TManualField::None);
    }
}

TManualSaved TManualEntry::SaveLocal(const TManualLocalPerson &entered)
{
    TManualSaved saved;
    // stored is false whenever the step returns false or throws. failure is set only when a
    // look-up got no answer, so an empty failure leaves the page to show its own box.
    saved.stored = loggedStep(LocalSaveFailed, [&] {
        Manual::TDM_Main *m = dm();
        TLPersonInfo person;
        // The codes stored with the person: one the database did not give stores nothing.
        bool answered = true;
        // Each look-up runs only while the previous ones have answered, so the first unanswered
        // one stops the rest.
        person.Nation = m->Func_GetCodeByName(u"002"_s, entered.nation, &answered);
        if (answered)
            person.CardType = m->Func_GetCodeByName(u"004"_s, entered.cardType, &answered);
        if (answered)
            person.Region = m->Func_GetRegionIdByName(entered.region, &answered);
        if (!answered) {
            saved.failure = noDatabase(LocalSaveFailed);
            return false;
        }
        TLPersonOper oper(m->PersonStoreSource());
        // The id is drawn before the record is filled; without an id nothing is stored and failure
        // stays empty.
        if (!drawPersonId(oper, person, m->LastPersonId))
            return false;
        person.Name = entered.name;
        person.Name_PY = TSysOper::GetStrPy(entered.name);
        person.Sex = storedSex(entered.sex);
        person.BirthDay = storedBirthDay(entered.birthDay);
        person.CardNum = entered.cardNum;
        person.Address = entered.address;
        fillRegistration(person, *m);
        person.CollectType = u"1"_s;

        QString photo;
        if (!entered.photo.isNull()) {
            // The photo goes through a fixed temporary file under the program folder, because the
            // store takes it by path; each save with a photo overwrites that file.
            photo = m->ExePath + u"Temp/CKPhoto.jpg"_s;
            if (!entered.photo.save(photo, "JPG")) {
                TFileOper::WriteLog(LocalSaveFailed + u"照片文件"_s + photo + u"无法写入"_s);
                return false;
            }
        }
        // photo is empty when there is no picture, and the record is stored without one.
        const bool stored = oper.Func_AddPersionInfo(person, photo);
        // The photo is in the database now (or the save failed): no copy stays on disk.
        if (!photo.isEmpty())
            QFile::remove(photo);
        if (stored) {
            m->LastPersonId = person.PersonId;
            m->UpdatePersonStat(u"L"_s);
            // compareFailed is read only for a stored person, and stays false otherwise.
            saved.compareFailed = oper.CompareFailed();
        }
        return stored;
    });
    return saved;
}

TManualSaved TManualEntry::SaveForeign(const TManualForeignPerson &entered)
{
    TManualSaved saved;
    saved.stored = loggedStep(ForeignSaveFailed, [&] {
        Manual::TDM_Main *m = dm();
        TFPersonInfo person;
        bool answered = true;
        // The foreign page looks up its own code types for nationality and card type, and stores
        // no region.
        person.Nationality = m->Func_GetCodeByName(u"003"_s, entered.nationality, &answered);
        if (answered)
            person.CardType = m->Func_GetCodeByName(u"005"_s, entered.cardType, &answered);
        if (!answered) {
            saved.failure = noDatabase(ForeignSaveFailed);
            return false;
        }
        TFPersonOper oper(m->PersonStoreSource());
        if (!drawPersonId(oper, person, m->LastForeignId))
            return false;
        person.SurName = entered.surName;
        person.EngName = entered.engName;
        person.Sex = storedSex(entered.sex);
        person.Birthday = storedBirthDay(entered.birthDay);
        person.CardNum = entered.cardNum;
        fillRegistration(person, *m);
        if (!oper.Func_AddPersonInfo(person))
            return false;
        m->LastForeignId = person.PersonId;
        m->UpdatePersonStat(u"F"_s);
        return true;
    });
    return saved;
}

TManualCheck TManualEntry::QueryAllowed(const QString &cardTypeName, const QString &cardNum)
{
    TManualCheck result;
    // result.ok comes from the step; only the refusing branches set focus or warning, and an
    // exception leaves both unset.
    const bool allowed = loggedStep(u"验证常口查询是否可用失败,错误原因:"_s, [&] {
        Manual::TDM_Main *m = dm();
        // An ID-type card with a badly formatted number is refused with focus on the number and no
        // warning text.
        if (IsIdType(LocalCardCode(cardTypeName)) && !TIDCardCheck().CheckFormat(cardNum)) {
            result.focus = TManualField::CardNum;
            return false;
        }
        // A limit of zero means queries are not limited and the count is not checked.
        if (m->ResidentQueryLimit == 0)
            return true;
        const QString today = QDate::currentDate().toString(u"yyyyMMdd"_s);
        // The first query of a new day writes C0013 as today's date followed by "-1" and restarts
        // the count. The query is allowed even when the write fails; the in-memory date then stays
        // as it was.
        if (today != m->ResidentQueryDate) {
            if (m->SetLocalConfig(u"C0013"_s, today + u"-1"_s)) {
                m->ResidentQueryDate = today;
                m->ResidentQueryCount = 1;
            }
            return true;
        }
        // With a limit of 3, a count of 3 still allows the query; a count of 4 refuses it.
        if (m->ResidentQueryCount <= m->ResidentQueryLimit)
            return true;
        result.warning = u"今日查询常口库次数已超上限,不能进行查询常口操作!"_s;
        TFileOper::WriteLog(u"今日查询常口库次数已超上限,不能进行查询常口操作"_s);
        return false;
    });
    result.ok = allowed;
    return result;
}

bool TManualEntry::CountQuery()
{
    return loggedStep(u"更新常口查询数据失败,错误原因:"_s, [&] {
        Manual::TDM_Main *m = dm();
        // The count is raised in memory before the write, so it stays raised even when the item
        // cannot be written; the item holds today's date and the new count joined by "-".
        ++m->ResidentQueryCount;
        return m->SetLocalConfig(u"C0013"_s, QDate::currentDate().toString(u"yyyyMMdd"_s) + u"-"_s
                                                 + QString::number(m->ResidentQueryCount));
    });
}
