// The .xls reader of the local control list import (freexl and our look-up of the active
// sheet in the compound file): any bytes give a sheet or a refusal, never a crash or a hang.
// freexl reads from a path, so every input goes through one temporary file.
#include "ExcelSheet.h"
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OrvoFuzz::setUp();
    static const QString path = QDir::tempPath() + QStringLiteral("/orvo_fuzz_xls_%1.xls")
                                                       .arg(QCoreApplication::applicationPid());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    TExcelSheet sheet;
    QString error;
    if (!sheet.loadXls(path, &error)) {
        ORVO_FUZZ_CHECK(!error.isEmpty());
        ORVO_FUZZ_CHECK(sheet.usedRowCount() == 0);
    } else {
        ORVO_FUZZ_CHECK(sheet.usedRowCount() >= 0 && sheet.usedRowCount() <= TExcelSheet::MaxRows);
        sheet.cellText(1, 1);
    }
    return 0;
}
