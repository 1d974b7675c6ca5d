/*
 * Splits an identity number into region, birth date, sex and check character, and checks those
 * parts. CheckFormat and CheckConsistency parse through parseOrRefuse, then chain the single
 * checks, stopping at the first failure, which writes ErrorText and shows it in a box. The region
 * look-up and the consistency mode are process-wide function objects behind one mutex; each use
 * copies the function under the lock and calls it outside it. The single checks read fields
 * ParseIDCardNo filled, so a parse must come first on the same object.
 */
#include "IDCardCheck.h"

#include "ConfigDataModule.h"
#include "VeskPublic.h"

#include <QDate>
#include <QMutex>
#include <QMutexLocker>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Weight of each of the first 17 digits; the weighted sum modulo 11 indexes kCheckChars.
constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
constexpr char16_t kCheckChars[] = u"10X98765432";

const QString kBoxCaption = u"公安机关提醒您"_s;

// Guards both process-wide sources.
QMutex g_sourcesMutex;
TIDCardCheck::RegionLookup g_regionLookup;
TIDCardCheck::ModeSource g_modeSource;

QString lookUpRegion(const QString &code)
{
    TIDCardCheck::RegionLookup lookup;
    {
        QMutexLocker lock(&g_sourcesMutex);
        // Calling outside the lock lets a slow look-up run without holding the mutex, and lets the
        // look-up call the setters without deadlocking.
        lookup = g_regionLookup;
    }
    if (lookup)
        return lookup(code);
    // With neither source, the name is "", which CheckRegion refuses.
    if (TDM_Config *config = TDM_Config::instance())
        return config->GetRegionNameWithFallback(code);
    return QString();
}

bool allDigits(QStringView text)
{
    // Only ASCII digits pass, so full-width digits are refused; empty text counts as all digits.
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

void TIDCardCheck::SetRegionLookup(RegionLookup lookup)
{
    QMutexLocker lock(&g_sourcesMutex);
    g_regionLookup = std::move(lookup);
}

void TIDCardCheck::SetConsistencyModeSource(ModeSource source)
{
    QMutexLocker lock(&g_sourcesMutex);
    g_modeSource = std::move(source);
}

int TIDCardCheck::ConsistencyMode()
{
    ModeSource source;
    {
        QMutexLocker lock(&g_sourcesMutex);
        source = g_modeSource;
    }
    // Without a source the strictest mode, 3, applies.
    return source ? source() : 3;
}

QString TIDCardCheck::ComputeCheckCode(const QString &first17)
{
    if (first17.size() != 17 || !allDigits(first17))
        return QString();
    int sum = 0;
    // Example: for "00000000000000001" only the last digit counts, 1 × 2 = 2, and 2 % 11 = 2
    // selects 'X'.
    for (int i = 0; i < 17; ++i)
        sum += (first17.at(i).unicode() - u'0') * kWeights[i];
    return QString(QChar(kCheckChars[sum % 11]));
}

bool TIDCardCheck::ParseIDCardNo(const QString &number)
{
    try {
        // IDCardNo keeps the input as given, while every part is cut from the trimmed copy.
        IDCardNo = number;
        const QString no = number.trimmed();
        Length = int(no.size());
        // Clearing first means a failed parse never leaves parts of an earlier number; only
        // IDCardNo and Length are set then.
        CheckCode.clear();
        SexCode.clear();
        SexText.clear();
        BirthDate.clear();
        BirthText.clear();
        RegionCode.clear();
        RegionName.clear();
        if (Length != 15 && Length != 18)
            return false;

        RegionCode = no.left(6);
        RegionName = lookUpRegion(RegionCode);

        QString sequence;
        if (Length == 18) {
            BirthDate = no.mid(6, 8);
            // Example: the characters "19800102" from the seventh on give BirthDate "19800102" and
            // BirthText "1980-01-02".
            BirthText = no.mid(6, 4) + u'-' + no.mid(10, 2) + u'-' + no.mid(12, 2);
            sequence = no.mid(14, 3);
            CheckCode = no.mid(17, 1);
        } else {
            // A 15-character number carries a two-digit year, always read as 19xx: "800102" gives
            // "19800102".
            BirthDate = u"19"_s + no.mid(6, 6);
            BirthText = u"19"_s + no.mid(6, 2) + u'-' + no.mid(8, 2) + u'-' + no.mid(10, 2);
            sequence = no.mid(12, 3);
        }
        // The sequence number decides the sex; anything but digits there is no ID number.
        if (!allDigits(sequence))
            return false;
        // An odd sequence means a man: "123" gives SexCode "1".
        const bool man = sequence.toInt() % 2 == 1;
        SexCode = man ? u"1"_s : u"0"_s;
        SexText = man ? u"男性"_s : u"女性"_s;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void TIDCardCheck::setError(const QString &message, const QString &closing)
{
    // The closing defaults to "】"; CheckDigit passes "】!" for a number whose first 17 characters
    // are not all digits.
    ErrorText = message + u'\r' + u"身份证号【"_s + IDCardNo + closing;
}

bool TIDCardCheck::CheckLength()
{
    // After a successful parse this always passes; it matters only when called on its own.
    if (Length == 15 || Length == 18)
        return true;
    setError(u"您输入的【身份证号】长度不正确!"_s);
    return false;
}

bool TIDCardCheck::CheckBirthDay()
{
    // The digits are checked too: the date parser would take a sign in the year.
    const QDate date = QDate::fromString(BirthText, u"yyyy-MM-dd"_s);
    // Example: "1980-02-30" is not a valid date and fails.
    if (BirthText.size() == 10 && date.isValid() && allDigits(BirthDate))
        return true;
    setError(u"您输入的【身份证号】中【出生日期】不正确!"_s);
    return false;
}

bool TIDCardCheck::CheckRegion()
{
    // A name of only spaces counts as no region.
    if (!RegionCode.trimmed().isEmpty() && !RegionName.trimmed().isEmpty())
        return true;
    setError(u"您输入的【身份证号】中【户籍地区】不正确!"_s);
    return false;
}

bool TIDCardCheck::CheckDigit()
{
    const QString no = IDCardNo.trimmed();
    const QString first17 = no.left(17);
    if (!allDigits(first17)) {
        setError(u"您输入的【身份证号】有误!"_s, u"】!"_s);
        return false;
    }
    const QString computed = ComputeCheckCode(first17);
    // toUpper lets a lowercase 'x' match.
    if (!computed.isEmpty() && computed == CheckCode.toUpper())
        return true;
    setError(u"您输入的【身份证号】有误!"_s);
    return false;
}

bool TIDCardCheck::MismatchText(const QString &sexText, const QString &birthText)
{
    // Sex is compared before birth date, so only the first mismatch is reported.
    if (SexText.trimmed() != sexText.trimmed()) {
        setError(u"您选择的【性别】和【身份证号】中的性别不符!"_s);
        return false;
    }
    if (BirthText.trimmed() != birthText.trimmed()) {
        setError(u"您添写的【出生日期】和【身份证号】中的【出生日期】不符!"_s);
        return false;
    }
    return true;
}

void TIDCardCheck::warn() const
{
    TVeskPublic::AppMessageBox(ErrorText, kBoxCaption, QMessageBox::Warning, QMessageBox::Ok);
}

bool TIDCardCheck::askYesNo() const
{
    const QString text = ErrorText + u"\r\r"_s + u"【是】确认一致，登记入站。   【否】返回修改身份证号码。"_s;
    // True for Yes and any answer other than No.
    return TVeskPublic::AppMessageBox(text, kBoxCaption, QMessageBox::Warning,
                                      QMessageBox::Yes | QMessageBox::No)
           != QMessageBox::No;
}

bool TIDCardCheck::parseOrRefuse(const QString &number)
{
    // ParseIDCardNo then stores this same trimmed value again.
    IDCardNo = number.trimmed();
    if (ParseIDCardNo(IDCardNo))
        return true;
    // A failed parse sets no ErrorText, so a fixed message is shown instead of warn.
    TVeskPublic::ShowError(u"您输入的【身份证号】格式不正确,请检查【身份证号】"_s);
    return false;
}

bool TIDCardCheck::CheckFormat(const QString &number)
{
    try {
        if (!parseOrRefuse(number))
            return false;
        // For 15 characters the check character is skipped, since the && stops at the length test.
        if (!CheckLength() || !CheckBirthDay() || !CheckRegion() || (Length == 18 && !CheckDigit())) {
            warn();
            return false;
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TIDCardCheck::CheckConsistency(const QString &number, const QString &sexText,
                                    const QString &birthText, const QString &regionText)
{
    try {
        if (!parseOrRefuse(number))
            return false;
        // The number is parsed once here; the mode methods ignore their number and region
        // arguments.
        switch (ConsistencyMode()) {
        case 0:
            return CheckMode0(number, sexText, birthText, regionText);
        case 1:
            return CheckMode1(number, sexText, birthText, regionText);
        case 2:
            return CheckMode2(number, sexText, birthText, regionText);
        default:
            return CheckMode3(number, sexText, birthText, regionText);
        }
    } catch (const std::exception &) {
        return false;
    }
}

bool TIDCardCheck::CheckMode0(const QString &, const QString &, const QString &, const QString &)
{
    if (!CheckLength()) {
        warn();
        return false;
    }
    return true;
}

bool TIDCardCheck::CheckMode1(const QString &, const QString &, const QString &, const QString &)
{
    if (!CheckLength() || !CheckBirthDay() || !CheckRegion()) {
        warn();
        return false;
    }
    return true;
}

bool TIDCardCheck::CheckMode2(const QString &, const QString &sexText, const QString &birthText,
                              const QString &)
{
    if (!CheckLength() || !CheckBirthDay() || !CheckRegion()) {
        warn();
        return false;
    }
    // In mode 2 a sex or birth mismatch is only a question: the operator may save anyway.
    if (!MismatchText(sexText, birthText))
        return askYesNo();
    return true;
}

bool TIDCardCheck::CheckMode3(const QString &, const QString &sexText, const QString &birthText,
                              const QString &)
{
    // In mode 3 a mismatch refuses outright; only a wrong check character of an 18-character
    // number can be overridden.
    if (!CheckLength() || !CheckBirthDay() || !CheckRegion() || !MismatchText(sexText, birthText)) {
        warn();
        return false;
    }
    if (Length == 18 && !CheckDigit())
        return askYesNo();
    return true;
}
