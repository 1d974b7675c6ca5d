// The fixed record of reader kit "3" (547 bytes) as the reader reads it. The kit fills a
// buffer of exactly that size: shorter inputs are padded with NUL bytes as the buffer
// starts out, longer ones cut. A field is also read from the raw input, shorter or longer.
#include "CardReaderXZX.h"
#include "FuzzSupport.h"

using namespace Qt::StringLiterals;

namespace {

void checkField(const QString &text)
{
    // A field ends at its first NUL and carries no blanks or controls at either end.
    ORVO_FUZZ_CHECK(!text.contains(QChar(0)));
    ORVO_FUZZ_CHECK(text.isEmpty() || (text.front().unicode() > u' ' && text.back().unicode() > u' '));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OrvoFuzz::setUp();
    const QByteArray input = OrvoFuzz::bytes(data, size);
    QByteArray record(XZXCardRecord::Size, '\0');
    record.replace(0, qMin<qsizetype>(input.size(), record.size()), input.left(record.size()));

    TCardInfo card;
    const auto region = [](const QString &code) { return code == u"110105"_s ? u"北京市朝阳区"_s : QString(); };
    if (XZXCardRecord::Parse(record, card, region)) {
        ORVO_FUZZ_CHECK(CardNoAcceptable(card.CardNo));
        ORVO_FUZZ_CHECK(card.RegionCode == card.CardNo.left(6));
        for (const QString *field : {&card.Name, &card.SexText, &card.NationText, &card.BirthText,
                                     &card.Address, &card.IssueOrg, &card.PhotoFile})
            checkField(*field);
    }
    for (const XZXCardRecord::Field field : {XZXCardRecord::Name, XZXCardRecord::Photo})
        checkField(XZXCardRecord::Text(input, field));
    return 0;
}
