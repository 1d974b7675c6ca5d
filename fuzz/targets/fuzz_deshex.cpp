// DES hexadecimal text from outside (configuration rows, the launcher's log): deciphering
// any text under any key, the configuration item reading, and enciphering then
// deciphering back. Input: hex text, key text and item id, cut at the part marker.
#include "ConfigDataModule.h"
#include "FuzzSupport.h"
#include "Gbk.h"
#include "ZarndesLib.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OrvoFuzz::setUp();
    const QList<QByteArray> in = OrvoFuzz::parts(OrvoFuzz::bytes(data, size), 3);
    const QString hex = QString::fromUtf8(in.at(0));
    const QString key = Gbk::decode(in.at(1));
    const QString itemId = QString::fromUtf8(in.at(2));

    QString text, error;
    if (!ZarndesLib::DecryptFromHexWithKey(hex, key, text, &error))
        ORVO_FUZZ_CHECK(text.isEmpty() && !error.isEmpty());
    int value = 0;
    if (!ZarndesLib::HexToInt(hex.left(12), value))
        ORVO_FUZZ_CHECK(value == 0);
    ZarndesLib::DecryptString(in.at(0), in.at(1));

    bool ok = false;
    TDM_Config::decodeItemValue(itemId, hex, &ok);
    TDM_Config::decodeItemValue(u"C0001"_s, hex, &ok);
    TDM_Config::decodeItemValue(u"S0007"_s, hex, &ok);

    // Any text that can be enciphered reads back as itself (as GBK holds it).
    QString cipher;
    const QByteArray gbk = Gbk::encode(hex);
    if (ZarndesLib::EncryptToHexWithKey(hex, key, cipher, &error)) {
        QString back;
        ORVO_FUZZ_CHECK(ZarndesLib::DecryptFromHexWithKey(cipher, key, back, &error));
        ORVO_FUZZ_CHECK(back == Gbk::decode(gbk));
    } else {
        ORVO_FUZZ_CHECK(gbk.endsWith('\0'));
    }
    return 0;
}
