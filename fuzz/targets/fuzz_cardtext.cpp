// The text file of reader kit "1" (wz.txt, eight GBK lines) as the reader reads it.
#include "CardReaderHS.h"
#include "FuzzSupport.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OrvoFuzz::setUp();
    TCardInfo card;
    QString error;
    const auto region = [](const QString &code) { return code == u"110101"_s ? u"北京市东城区"_s : QString(); };
    if (THSICCardFunction::ParseCardText(OrvoFuzz::bytes(data, size), card, region, &error)) {
        // Only a number fit for storing gets through.
        ORVO_FUZZ_CHECK(CardNoAcceptable(card.CardNo));
        ORVO_FUZZ_CHECK(card.RegionCode == card.CardNo.left(6));
        ORVO_FUZZ_CHECK(card.NationText.endsWith(u"族"_s));
        ORVO_FUZZ_CHECK(card.PhotoFile.isEmpty());
    }
    return 0;
}
