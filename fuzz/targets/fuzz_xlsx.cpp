// The .xlsx reader of the local control list import: any bytes (a zip or not) give a sheet
// or a refusal, never a crash or a hang, and a sheet that was read is consistent.
#include "ExcelSheet.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OrvoFuzz::setUp();
    TExcelSheet sheet;
    QString error;
    if (!sheet.loadXlsxData(OrvoFuzz::bytes(data, size), &error)) {
        ORVO_FUZZ_CHECK(!error.isEmpty());
        ORVO_FUZZ_CHECK(sheet.usedRowCount() == 0);
        return 0;
    }
    ORVO_FUZZ_CHECK(sheet.usedRowCount() >= 0 && sheet.usedRowCount() <= TExcelSheet::MaxRows);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 9; ++c)
            sheet.cellText(r, c);
    return 0;
}
