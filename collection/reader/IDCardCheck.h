// TIDCardCheck: analysis and checks of a resident identity number typed by an operator
// (15 or 18 characters, GB 11643 check character).
//
// A plain object: create one per analysis on the GUI thread, read its fields, drop it.
// ParseIDCardNo shows nothing; CheckFormat and CheckConsistency show their own boxes
// through TVeskPublic (so tests answer them with TVeskPublic's test hook).
//
// Two process-wide sources differ between the programs and are set once by each program's
// main() before any form runs:
// - the region look-up with fallback (code -> name, "" when none): by default the station's
//   TDM_Config::GetRegionNameWithFallback (nothing when TDM_Config is not created);
//   OrvoManual sets the look-up of its own data module;
// - the consistency mode (0 to 3, any other value counts as 3): OrvoManual sets a source
//   that reads its ConsistencyMode item; without one the strictest mode, 3, applies.
// Tests set their own (a table instead of a database).
#pragma once

#include <QString>

#include <functional>

class TIDCardCheck
{
public:
    using RegionLookup = std::function<QString(const QString &regionCode)>;
    using ModeSource = std::function<int()>;

    static void SetRegionLookup(RegionLookup lookup);   // empty function: back to the default
    static void SetConsistencyModeSource(ModeSource source);
    static int ConsistencyMode();

    // Fields, filled by ParseIDCardNo.
    QString IDCardNo;    // the number as handed in (the Check... entries trim it first)
    QString CheckCode;   // 18th character; "" for 15 characters
    int Length = 0;      // length of the trimmed number
    QString ErrorText;   // message of the last failed check, CR, "身份证号【number】"
    QString SexCode;     // "1" man, "0" woman
    QString SexText;     // "男性" / "女性"
    QString BirthDate;   // "yyyymmdd"
    QString BirthText;   // "yyyy-mm-dd"
    QString RegionCode;  // first 6 characters
    QString RegionName;  // region look-up of RegionCode, "" when none

    // Splits the number into region, birth date, sex and check character. False for a
    // length other than 15/18 or a sequence number that is not digits; the birth digits
    // are not validated here.
    bool ParseIDCardNo(const QString &number);

    // Format check before a resident query: parse, length, birth date, region and, for 18
    // characters, the check character. Shows the box of the first failure.
    bool CheckFormat(const QString &number);

    // Check before a domestic person is saved, as the consistency mode asks. sexText is
    // "男性"/"女性" of the chosen sex, birthText the entered "yyyy-mm-dd"; regionText takes
    // part in no check. Shows its own boxes; true when the person may be saved.
    bool CheckConsistency(const QString &number, const QString &sexText,
                          const QString &birthText, const QString &regionText);

    // Single checks on the analysed fields; on false ErrorText is set.
    bool CheckLength();
    bool CheckBirthDay();
    bool CheckRegion();
    bool CheckDigit();
    bool MismatchText(const QString &sexText, const QString &birthText);

    bool CheckMode0(const QString &number, const QString &sexText, const QString &birthText,
                    const QString &regionText);
    bool CheckMode1(const QString &number, const QString &sexText, const QString &birthText,
                    const QString &regionText);
    bool CheckMode2(const QString &number, const QString &sexText, const QString &birthText,
                    const QString &regionText);
    bool CheckMode3(const QString &number, const QString &sexText, const QString &birthText,
                    const QString &regionText);

    // The GB 11643 check character ("0"-"9" or "X") of 17 digits; "" when they are not
    // 17 digits.
    static QString ComputeCheckCode(const QString &first17);

private:
    void setError(const QString &message, const QString &closing = QStringLiteral("】"));
    void warn() const;            // warning box with ErrorText
    bool askYesNo() const;        // Yes/No box with ErrorText; false only for No
    bool parseOrRefuse(const QString &number);
};
