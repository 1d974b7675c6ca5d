/*
 * Reads one worksheet of an Excel workbook into memory as text cells. load picks a reader from the
 * file's first eight bytes; an .xlsx file is read whole and opened as an in-memory zip archive for
 * TXlsxReader. The reader follows the package relationships to the workbook, then to its active
 * sheet and shared strings, turns each cell into text and stores it through setCell. TExcelSheet
 * keeps rows as lists of strings plus a set of cells that held numbers, and tracks the first and
 * last row seen for usedRowCount. A failed .xlsx read leaves the sheet cleared.
 */
#include "ExcelSheet.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>

#include <zip.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Writes the reason only when error is given, and returns false so a failing step can end with
// return fail(...).
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// ---- .xlsx -------------------------------------------------------------------------------

struct ZipCloser {
    // zip_discard closes the read-only archive without writing anything back and frees it.
    void operator()(zip_t *z) const { zip_discard(z); }
};

} // namespace

// The .xlsx reader: one zip archive, its parts read by name.
class TXlsxReader
{
public:
    explicit TXlsxReader(TExcelSheet *sheet) : m_sheet(sheet) {}

    // m_zip is borrowed for the length of the read and never closed here.
    bool read(zip_t *archive, QString *error)
    {
        m_zip = archive;
        // The default part name applies when the package relationships are missing or name no
        // officeDocument target.
        QString officeDoc = u"xl/workbook.xml"_s;
        {
            QByteArray rels;
            if (part(u"_rels/.rels"_s, &rels, nullptr)) {
                const auto targets = relationships(rels, u""_s);
                for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
                    if (it->first.endsWith(u"/officeDocument"))
                        officeDoc = it->second;
                }
            }
        }
        QByteArray workbook;
        if (!part(officeDoc, &workbook, error))
            return false;
        // For "xl/workbook.xml" the base is "xl" and the relationships are read from
        // "xl/_rels/workbook.xml.rels"; a workbook at the archive root has no base and uses
        // "_rels/<name>.rels".
        const QString base = officeDoc.section(u'/', 0, -2);
        const QString relsPath = (base.isEmpty() ? QString() : base + u'/') + u"_rels/"_s
            + officeDoc.section(u'/', -1) + u".rels"_s;
        QByteArray relsData;
        if (!part(relsPath, &relsData, error))
            return false;
        const auto rels = relationships(relsData, base);

        // The sheets in tab order and the active tab.
        QXmlStreamReader xml(workbook);
        int activeTab = 0;
        QList<QPair<QString, QString>> sheets;   // name, relationship id
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            // activeTab keeps the first nonzero value found in any workbookView; a missing
            // attribute reads as 0.
            if (xml.name() == u"workbookView" && activeTab == 0)
                activeTab = xml.attributes().value(QLatin1StringView("activeTab")).toInt();
            else if (xml.name() == u"sheet") {
                QString id;
                // Matches the attribute by its local name, so the prefixed relationship id is
                // found whatever prefix the file binds.
                for (const auto &a : xml.attributes()) {
                    if (a.name() == u"id")
                        id = a.value().toString();
                }
                sheets << qMakePair(xml.attributes().value(QLatin1StringView("name")).toString(), id);
            }
        }
        if (xml.hasError())
            return fail(error, u"workbook.xml: "_s + xml.errorString());
        if (sheets.isEmpty())
            return fail(error, u"工作簿中没有工作表"_s);
        // An out-of-range active tab falls back to the first sheet in tab order.
        if (activeTab < 0 || activeTab >= sheets.size())
            activeTab = 0;
        const auto target = rels.value(sheets.at(activeTab).second);
        if (target.second.isEmpty())
            return fail(error, u"找不到工作表"_s + sheets.at(activeTab).first);
        m_sheet->m_sheetName = sheets.at(activeTab).first;

        // Shared strings, when the workbook has them.
        for (auto it = rels.cbegin(); it != rels.cend(); ++it) {
            if (it->first.endsWith(u"/sharedStrings")) {
                QByteArray sst;
                if (!part(it->second, &sst, error) || !readSharedStrings(sst, error))
                    return false;
            }
        }
        QByteArray sheetData;
        if (!part(target.second, &sheetData, error))
            return false;
        return readSheet(sheetData, error);
    }

private:
    // Relationship id -> (type, target resolved against the folder `base`).
    QHash<QString, QPair<QString, QString>> relationships(const QByteArray &data, const QString &base)
    {
        QHash<QString, QPair<QString, QString>> out;
        QXmlStreamReader xml(data);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
                continue;
            const auto a = xml.attributes();
            QString target = a.value(QLatin1StringView("Target")).toString();
            // A leading slash means a path from the archive root. Anything else is joined to base,
            // so "worksheets/sheet1.xml" under "xl" becomes "xl/worksheets/sheet1.xml"; ".."
            // segments are kept as written.
            if (target.startsWith(u'/'))
                target = target.mid(1);
            else if (!base.isEmpty())
                target = base + u'/' + target;
            out.insert(a.value(QLatin1StringView("Id")).toString(), qMakePair(a.value(QLatin1StringView("Type")).toString(), target));
        }
        return out;
    }

    bool part(const QString &name, QByteArray *out, QString *error)
    {
        const QByteArray n = name.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        // A part that is absent, or whose size the archive does not record, is reported as
        // missing. The size limit is checked before any bytes are read.
        if (zip_stat(m_zip, n.constData(), ZIP_FL_ENC_GUESS, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return fail(error, u"工作簿缺少"_s + name);
        if (st.size > quint64(TExcelSheet::MaxPartBytes))
            return fail(error, name + u"过大"_s);
        std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> f(
            zip_fopen(m_zip, n.constData(), ZIP_FL_ENC_GUESS), zip_fclose);
        if (!f)
            return fail(error, u"无法读取"_s + name + u": "_s + QString::fromUtf8(zip_strerror(m_zip)));
        out->resize(qsizetype(st.size));
        qint64 got = 0;
        // zip_fread may return fewer bytes than asked, so reading loops up to the recorded size. A
        // zero or negative return ends the loop, and the short part is then reported.
        while (got < qint64(st.size)) {
            const zip_int64_t n2 = zip_fread(f.get(), out->data() + got, st.size - got);
            if (n2 <= 0)
                break;
            got += n2;
        }
        if (got != qint64(st.size))
            return fail(error, u"无法读取"_s + name + u": "_s + QString::fromUtf8(zip_file_strerror(f.get())));
        return true;
    }

    // The text of an <si> or <is> element: its <t> and the <t> of its runs, without the
    // phonetic runs (<rPh>), which hold readings and not the cell's text.
    QString richText(QXmlStreamReader &xml)
    {
        QString text;
        const QString element = xml.name().toString();
        // Counts open <rPh> elements so that text inside nested phonetic runs is skipped. The loop
        // ends at the closing tag with the starting element's name, so it must start positioned on
        // that element.
        int phonetic = 0;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (xml.name() == u"rPh")
                    ++phonetic;
                else if (xml.name() == u"t" && phonetic == 0)
                    text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (token == QXmlStreamReader::EndElement) {
                if (xml.name() == u"rPh")
                    --phonetic;
                else if (xml.name() == element)
                    break;
            }
        }
        return text;
    }

    bool readSharedStrings(const QByteArray &data, QString *error)
    {
        QXmlStreamReader xml(data);
        while (!xml.atEnd()) {
            // Every <si> adds one entry, an empty one included, so positions in m_strings match
            // the workbook's string numbers.
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
                m_strings << richText(xml);
        }
        if (xml.hasError())
            return fail(error, u"sharedStrings.xml: "_s + xml.errorString());
        return true;
    }

    // "BC12" -> column 55, row 12 (0 when not a reference).
    static bool parseRef(QStringView ref, int *row, int *column)
    {
        int c = 0, r = 0, i = 0;
        for (; i < ref.size() && ref[i].isLetter(); ++i) {
            const char16_t ch = ref[i].toUpper().unicode();
            // Non-Latin letters are rejected. c and r are checked before they grow, so neither can
            // overflow.
            if (ch < u'A' || ch > u'Z' || c > 16384)
                return false;
            c = c * 26 + (ch - u'A' + 1);
        }
        // Needs at least one letter followed by at least one digit; "A" or "12" alone is not a
        // reference.
        if (i == 0 || i == ref.size())
            return false;
        for (; i < ref.size(); ++i) {
            if (!ref[i].isDigit() || r > TExcelSheet::MaxRows)
                return false;
            r = r * 10 + (ref[i].unicode() - u'0');
        }
        *row = r;
        *column = c;
        return r >= 1 && c >= 1;
    }

    bool readSheet(const QByteArray &data, QString *error)
    {
        QXmlStreamReader xml(data);
        int row = 0, column = 0;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"row") {
                // A row without a usable r attribute takes the next number after the previous row;
                // each row restarts the column count.
                const int r = xml.attributes().value(QLatin1StringView("r")).toInt();
                row = r > 0 ? r : row + 1;
                column = 0;
                if (row > TExcelSheet::MaxRows)
                    return fail(error, u"工作表行号超出范围"_s);
                continue;
            }
            if (xml.name() != u"c")
                continue;
            const auto attrs = xml.attributes();
            // A cell without r sits one column right of the previous cell, so after C5 the next
            // unaddressed cell is column 4 of row 5. A cell with r sets both row and column.
            int r = row, c = column + 1;
            const QStringView ref = attrs.value(QLatin1StringView("r"));
            if (!ref.isEmpty() && !parseRef(ref, &r, &c))
                return fail(error, u"单元格地址不正确:"_s + ref.toString());
            if (r < 1 || r > TExcelSheet::MaxRows)
                return fail(error, u"工作表行号超出范围"_s);
            row = r;
            column = c;
            const QString type = attrs.value(QLatin1StringView("t")).toString();
            QString value;
            bool hasValue = false;
            // The children of <c>: <v>, <f>, <is>.
            while (!xml.atEnd()) {
                const auto t = xml.readNext();
                if (t == QXmlStreamReader::EndElement && xml.name() == u"c")
                    break;
                if (t != QXmlStreamReader::StartElement)
                    continue;
                if (xml.name() == u"v") {
                    value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    hasValue = true;
                } else if (xml.name() == u"is") {
                    value = richText(xml);
                    hasValue = true;
                }
            }
            // A formula with no cached <v> is skipped as well.
            if (!hasValue)
                continue;   // a formatted cell without a value
            bool number = false;
            const QString text = cellValue(type, value, &number);
            m_sheet->setCell(row, column, text, number);
        }
        if (xml.hasError())
            return fail(error, u"工作表: "_s + xml.errorString());
        return true;
    }

    QString cellValue(const QString &type, const QString &raw, bool *number) const
    {
        *number = false;
        // A bad or out-of-range shared-string index gives an empty cell, not a failure.
        if (type == u"s") {
            bool ok = false;
            const int i = raw.trimmed().toInt(&ok);
            return ok && i >= 0 && i < m_strings.size() ? m_strings.at(i) : QString();
        }
        // Inline-string, formula-string, error and date cells keep their text as written.
        if (type == u"inlineStr" || type == u"str" || type == u"e" || type == u"d")
            return raw;
        if (type == u"b")
            return raw.trimmed() == u"1" ? u"TRUE"_s : u"FALSE"_s;
        // Untyped and "n" cells are parsed as numbers and marked as such; text that does not parse
        // is kept raw and left unmarked.
        bool ok = false;
        const double v = raw.trimmed().toDouble(&ok);
        *number = ok;
        return ok ? TExcelSheet::numberText(v) : raw;
    }

    TExcelSheet *m_sheet;
    zip_t *m_zip = nullptr;
    QStringList m_strings;
};

// ---- TExcelSheet -------------------------------------------------------------------------

TExcelSheet::Format TExcelSheet::detect(const QByteArray &head)
{
    // Format by magic bytes: the compound-document signature for .xls, the zip local-file header
    // for .xlsx.
    if (head.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
        return Format::Xls;
    if (head.startsWith(QByteArray("PK\x03\x04", 4)))
        return Format::Xlsx;
    return Format::Unknown;
}

TExcelSheet::Format TExcelSheet::detect(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Format::Unknown;
    // Eight bytes cover both signatures; a shorter or unreadable file matches neither and is
    // Unknown.
    return detect(f.read(8));
}

void TExcelSheet::clear()
{
    m_rows.clear();
    m_numberCells.clear();
    m_firstRow = m_lastRow = 0;
    m_sheetName.clear();
}

bool TExcelSheet::load(const QString &path, QString *error)
{
    clear();
    if (!QFileInfo::exists(path))
        return fail(error, u"文件不存在:"_s + path);
    switch (detect(path)) {
    case Format::Xls:
        return loadXls(path, error);
    case Format::Xlsx:
        return loadXlsx(path, error);
    case Format::Unknown:
        break;
    }
    return fail(error, u"不是Excel工作簿:"_s + path);
}

static qint64 cellKey(int row, int column)
{
    // Row in the high bits and column in the low 20, distinct for any column below 2^20. Row 3,
    // column 2 gives 3·1048576 + 2.
    return (qint64(row) << 20) | qint64(column);
}

void TExcelSheet::setCell(int row, int column, const QString &text, bool isNumber)
{
    // Rows outside 1..MaxRows are ignored entirely. A column past MaxColumns is dropped, but its
    // row still widens the used range.
    if (row < 1 || row > MaxRows || column < 1)
        return;
    if (m_firstRow == 0 || row < m_firstRow)
        m_firstRow = row;
    if (row > m_lastRow)
        m_lastRow = row;
    if (column > MaxColumns)
        return;
    // Rows and cells grow on demand, padding gaps with empty entries, so cellText can answer any
    // position.
    if (m_rows.size() < size_t(row))
        m_rows.resize(size_t(row));
    QStringList &cells = m_rows[size_t(row - 1)];
    while (cells.size() < column)
        cells << QString();
    cells[column - 1] = text;
    // The number mark follows the latest write to the cell, so rewriting it as text removes the
    // mark.
    if (isNumber)
        m_numberCells.insert(cellKey(row, column));
    else
        m_numberCells.remove(cellKey(row, column));
}

bool TExcelSheet::cellIsNumber(int row, int column) const
{
    return m_numberCells.contains(cellKey(row, column));
}

QString TExcelSheet::cellText(int row, int column) const
{
    // Any position never written or out of range reads as an empty string.
    if (row < 1 || size_t(row) > m_rows.size())
        return QString();
    const QStringList &cells = m_rows[size_t(row - 1)];
    if (column < 1 || column > cells.size())
        return QString();
    return cells.at(column - 1);
}

int TExcelSheet::usedRowCount() const
{
    // Spans the first to the last row seen, gaps included: rows 3 and 10 give 8.
    return m_lastRow == 0 ? 0 : m_lastRow - m_firstRow + 1;
}

QString TExcelSheet::numberText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    // Whole values below 1e15 print without a decimal point, so 42.0 gives "42". Others use up to
    // 15 significant digits: 1.5e20 becomes "1.5E20" and 1e15 becomes "1E15".
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    // Up to 15 significant digits, an exponent written as the spreadsheet writes it.
    QString t = QString::number(value, 'g', 15).toUpper();
    return t.replace(u"E+"_s, u"E"_s);
}

bool TExcelSheet::loadXlsx(const QString &path, QString *error)
{
    clear();
    QFile file(path);
    // The whole file is held to the same limit as a single part before anything is read.
    if (file.size() > MaxPartBytes)
        return fail(error, u"工作簿过大"_s);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, u"无法打开工作簿:"_s + file.errorString());
    return loadXlsxData(file.readAll(), error);
}

bool TExcelSheet::loadXlsxData(const QByteArray &data, QString *error)
{
    clear();
    zip_error_t e;
    zip_error_init(&e);
    // With freep 0, libzip reads data in place without copying or freeing it, so data must outlive
    // the archive, which it does within this call.
    zip_source_t *src = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &e);
    if (!src) {
        zip_error_fini(&e);
        return fail(error, u"无法打开工作簿"_s);
    }
    std::unique_ptr<zip_t, ZipCloser> z(zip_open_from_source(src, ZIP_RDONLY, &e));
    if (!z) {
        const QString why = QString::fromUtf8(zip_error_strerror(&e));
        // When the open fails the source is still owned here and must be freed. On success the
        // archive owns it, and ZipCloser releases both.
        zip_source_free(src);
        zip_error_fini(&e);
        return fail(error, u"无法打开工作簿:"_s + why);
    }
    zip_error_fini(&e);
    TXlsxReader reader(this);
    if (!reader.read(z.get(), error)) {
        // A failed read leaves no partial cells behind.
        clear();
        return false;
    }
    return true;
}
