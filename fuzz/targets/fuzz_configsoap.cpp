// The answer of the configuration service (a SOAP 1.1 body) as the fetch reads it, and
// each received item's value and memo as the fetch stores them (Base64 decoded, then DES).
#include "ConfigInfo.h"
#include "FuzzSupport.h"
#include "ZarndesLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OrvoFuzz::setUp();
    TConfigResultInfo result;
    QString error;
    bool isFault = false;
    if (!TConfigInfo::parseResponse(OrvoFuzz::bytes(data, size), &result, &error, &isFault)) {
        // A refused answer leaves nothing behind that could be stored.
        ORVO_FUZZ_CHECK(result.F_CONFIGLIST.isEmpty() && result.F_OPERRESULT.isEmpty());
        return 0;
    }
    ORVO_FUZZ_CHECK(!isFault);
    TConfigInfo::resultCodeLogLine(result.F_OPERRESULT);
    for (const TSysConfigInfo &item : std::as_const(result.F_CONFIGLIST)) {
        QString value, memo;
        ZarndesLib::EncryptToHex(TStrOper::DecodeBase64(item.F_ITEMVALUE), value, &error);
        ZarndesLib::EncryptToHex(TStrOper::DecodeBase64(item.F_ITEMMEMO), memo, &error);
    }
    return 0;
}
