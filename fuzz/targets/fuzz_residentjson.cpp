// The answer of the resident-population service (a JSON object) as OrvoManual reads it.
#include "FuzzSupport.h"
#include "LPersonInfo.h"
#include "QueryCKInterface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OrvoFuzz::setUp();
    const QString answer = QString::fromUtf8(OrvoFuzz::bytes(data, size));
    TQueryCKInterface query(QString(), QString(), QStringLiteral("6501"),
                            [](const QString &code) { return code.isEmpty() ? QString() : QStringLiteral("地区"); });
    TLPersonInfo person;
    person.CardNum = QStringLiteral("110101199003070011");
    if (query.ParseQueryResult(answer, person)) {
        // A birth date is eight digits or nothing.
        ORVO_FUZZ_CHECK(person.BirthDay.isEmpty() || person.BirthDay.size() == 8);
        ORVO_FUZZ_CHECK(!person.Sex.contains(QLatin1Char(' ')) && !person.Nation.contains(QLatin1Char(' ')));
    } else {
        ORVO_FUZZ_CHECK(person.Name.isEmpty() && person.Field1.isEmpty());
    }
    ORVO_FUZZ_CHECK(person.CardNum == QStringLiteral("110101199003070011"));
    return 0;
}
