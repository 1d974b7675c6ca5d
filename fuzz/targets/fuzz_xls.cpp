// The .xls reader of the local control list import (TXlsReader: the compound file, its
// chains and the BIFF8 records): any bytes give a sheet or a refusal with its reason, never
// a crash, a read outside the input or a hang.
#include "ExcelSheet.h"
#include "FuzzSupport.h"
#include "XlsReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OrvoFuzz::setUp();
    TExcelSheet sheet;
    QString name, error;
    if (!TXlsReader::read(OrvoFuzz::bytes(data, size), &sheet, &name, &error)) {
        ORVO_FUZZ_CHECK(!error.isEmpty());
        ORVO_FUZZ_CHECK(sheet.usedRowCount() == 0);
        return 0;
    }
    ORVO_FUZZ_CHECK(sheet.usedRowCount() >= 0 && sheet.usedRowCount() <= TExcelSheet::MaxRows);
    for (int r = sheet.firstUsedRow(); r <= sheet.lastUsedRow() && r < sheet.firstUsedRow() + 100; ++r) {
        for (int c = 1; c <= 8; ++c)
            sheet.cellText(r, c);
    }
    return 0;
}
