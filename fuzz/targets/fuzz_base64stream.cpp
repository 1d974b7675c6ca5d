// Base64 photos from the resident-population service through the streaming decoder: the
// result never depends on where the blocks end, and never exceeds what the text can hold.
#include "Encode.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OrvoFuzz::setUp();
    const QByteArray input = OrvoFuzz::bytes(data, size);
    const QByteArray whole = DecodeFile::DecodeText(input);
    ORVO_FUZZ_CHECK(whole.size() <= input.size() * 3 / 4 + 2);

    // The same text cut into two blocks at every tenth place gives the same bytes.
    for (qsizetype cut = 0; cut <= input.size(); cut += qMax<qsizetype>(1, input.size() / 10)) {
        DecodeFile decoder;
        QByteArray bytes = decoder.DecodeBlock(input.constData(), cut);
        bytes += decoder.DecodeBlock(input.constData() + cut, input.size() - cut);
        bytes += decoder.DecodeRest();
        ORVO_FUZZ_CHECK(bytes == whole);
    }
    // Text made of the alphabet only decodes as the standard decoder does.
    const QByteArray clean = input.toBase64();
    ORVO_FUZZ_CHECK(DecodeFile::DecodeText(clean) == input);
    return 0;
}
