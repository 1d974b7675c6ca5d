// ID numbers typed by operators or read from cards: the analysis and every single check
// (no boxes: those belong to the entry forms). Input: number, sex text and birth text, cut
// at the part marker.
#include "CardInfo.h"
#include "FuzzSupport.h"
#include "IDCardCheck.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OrvoFuzz::setUp();
    static const bool lookupSet = [] {
        TIDCardCheck::SetRegionLookup([](const QString &code) {
            return code == u"110101"_s ? u"北京市东城区"_s : QString();
        });
        return true;
    }();
    (void)lookupSet;

    const QList<QByteArray> in = OrvoFuzz::parts(OrvoFuzz::bytes(data, size), 3);
    const QString number = QString::fromUtf8(in.at(0));

    TIDCardCheck check;
    if (check.ParseIDCardNo(number)) {
        ORVO_FUZZ_CHECK(check.Length == 15 || check.Length == 18);
        ORVO_FUZZ_CHECK(check.SexCode == u"1"_s || check.SexCode == u"0"_s);
        ORVO_FUZZ_CHECK(check.BirthDate.size() == 8 && check.BirthText.size() == 10);
    }
    check.CheckLength();
    check.CheckBirthDay();
    check.CheckRegion();
    if (check.Length == 18)
        check.CheckDigit();
    check.MismatchText(QString::fromUtf8(in.at(1)), QString::fromUtf8(in.at(2)));

    const QString code = TIDCardCheck::ComputeCheckCode(number.left(17));
    ORVO_FUZZ_CHECK(code.isEmpty() || (code.size() == 1 && u"0123456789X"_s.contains(code)));
    CardNoAcceptable(number);
    TStrOper::IsIDCardChars(number);
    return 0;
}
