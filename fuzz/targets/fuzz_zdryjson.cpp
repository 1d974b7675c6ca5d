// The answer of the key-person service (JSON, "result" as an object or as JSON text) as
// the station and OrvoManual read it.
#include "FuzzSupport.h"
#include "LPersonInfo.h"
#include "QueryZdryInterface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OrvoFuzz::setUp();
    const QString answer = QString::fromUtf8(OrvoFuzz::bytes(data, size));
    TQueryZdryInterface query{TZdryQueryAccount{}};
    for (const bool codeAsInteger : {false, true}) {
        query.CodeAsInteger = codeAsInteger;
        TLPersonInfo person;
        person.CardNum = QStringLiteral("110101198001010010");
        if (!query.ParseKeyPersonResult(answer, person))
            ORVO_FUZZ_CHECK(person.Name.isEmpty() && person.Field1.isEmpty());
        ORVO_FUZZ_CHECK(person.CardNum == QStringLiteral("110101198001010010"));
    }
    return 0;
}
