// The connection template DBConn (Config/Config.ini, edited by hand and by the connection
// dialog): splitting it, naming its backend, masking it for the log, the SQLite file.
#include "DbConnect.h"
#include "FuzzSupport.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OrvoFuzz::setUp();
    const QString text = QString::fromUtf8(OrvoFuzz::bytes(data, size));

    DbConnect::Template parsed;
    QString error;
    const bool valid = DbConnect::parseTemplate(text, &parsed, &error);
    ORVO_FUZZ_CHECK(valid == DbConnect::isValidTemplate(text));
    const DbConnect::Backend backend = DbConnect::backendOfTemplate(text);
    if (valid) {
        ORVO_FUZZ_CHECK(parsed.credentialSlots <= 1);
        ORVO_FUZZ_CHECK(backend == (parsed.driver == u"QPSQL"_s ? DbConnect::Backend::PostgreSQL
                                                                : DbConnect::Backend::SQLite));
        for (const auto &option : parsed.options)
            ORVO_FUZZ_CHECK(!option.first.isEmpty() && !option.first.contains(u';'));
    } else {
        ORVO_FUZZ_CHECK(backend == DbConnect::Backend::Unknown && !error.isEmpty());
    }
    // Safe to log: no option value that takes the credential is shown.
    const QStringList masked = DbConnect::maskedTemplate(text).split(u';');
    for (qsizetype i = 1; i < masked.size(); ++i)
        ORVO_FUZZ_CHECK(!masked.at(i).mid(masked.at(i).indexOf(u'=') + 1).contains(u"%s"_s));
    DbConnect::sqliteFilePath(text, u"/base"_s);
    return 0;
}
