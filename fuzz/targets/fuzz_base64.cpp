// Base64 from outside (configuration items, service answers, database rows): decoding any
// text, and encoding then decoding any bytes back to themselves.
#include "FuzzSupport.h"
#include "Gbk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OrvoFuzz::setUp();
    const QByteArray input = OrvoFuzz::bytes(data, size);

    TStrOper::DecodeBase64Bytes(input);
    TStrOper::DecodeBase64(QString::fromUtf8(input));

    ORVO_FUZZ_CHECK(TStrOper::DecodeBase64Bytes(TStrOper::EncodeBase64Bytes(input)) == input);
    // Text travels as GBK: what comes back is the text as GBK can hold it.
    const QString text = QString::fromUtf8(input);
    ORVO_FUZZ_CHECK(TStrOper::DecodeBase64(TStrOper::EncodeBase64(text)) == Gbk::decode(Gbk::encode(text)));
    return 0;
}
