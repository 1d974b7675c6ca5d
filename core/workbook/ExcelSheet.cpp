/*
 * Holds one sheet's cells sparsely. Readers call setCell, which cuts the text, appends it to a
 * pool of fixed-size chunks through storeText and records a small Cell through storeCell; once
 * MaxCells or MaxTextChars is reached it refuses and sets fullReason. An out-of-order cell clears
 * m_sorted, and the first lookup through findCell sorts the cells and merges duplicates so
 * cellText and cellIsNumber can binary-search. load picks the reader by the file's first bytes,
 * and beginLoad and stopAsked carry the caller's stop check through a read.
 */
#include "ExcelSheet.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

// ---- TExcelSheet -------------------------------------------------------------------------

TExcelSheet::Format TExcelSheet::detect(const QByteArray &head)
{
    // The same eight-byte signature that TCompoundFile::open requires of a .xls file.
    if (head.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
        return Format::Xls;
    if (head.startsWith(QByteArray("PK\x03\x04", 4)))
        return Format::Xlsx;
    return Format::Unknown;
}

TExcelSheet::Format TExcelSheet::detect(const QString &path)
{
    QFile f(path);
    // A file shorter than eight bytes gives a shorter head; neither startsWith matches, so it is
    // Unknown.
    if (!f.open(QIODevice::ReadOnly))
        return Format::Unknown;
    return detect(f.read(8));
}

void TExcelSheet::clear()
{
    // Swapped with empty ones, so the memory of a refused workbook goes back at once.
    std::vector<Cell>().swap(m_cells);
    std::vector<QString>().swap(m_chunks);
    m_sorted = true;
    m_textChars = 0;
    m_fullReason.clear();
    m_firstRow = m_lastRow = 0;
    m_sheetName.clear();
}

bool TExcelSheet::load(const QString &path, QString *error, const StopCheck &stop)
{
    clear();
    // clear() leaves m_stopped alone, so it is reset here. Otherwise a missing or unknown file
    // would still report the stop of an earlier read.
    m_stopped = false;
    if (!QFileInfo::exists(path))
        return fail(error, u"文件不存在:"_s + path);
    switch (detect(path)) {
    case Format::Xls:
        return loadXls(path, error, stop);
    case Format::Xlsx:
        return loadXlsx(path, error, stop);
    case Format::Unknown:
        break;
    }
    return fail(error, u"不是Excel工作簿:"_s + path);
}

void TExcelSheet::beginLoad(const StopCheck &stop)
{
    clear();
    m_stop = stop;
    m_stopCalls = 0;
    m_stopped = false;
}

bool TExcelSheet::stopAsked(bool now)
{
    // Without `now`, only every StopEvery-th call asks: calls 1 to 1023 do not, the 1024th does.
    // With `now` the counter is not advanced. Once m_stopped is set, m_stop is never called again.
    if (!m_stopped && m_stop && (now || ++m_stopCalls % StopEvery == 0))
        m_stopped = m_stop();
    return m_stopped;
}

QString TExcelSheet::stoppedReason()
{
    return u"已停止读取工作簿"_s;
}

QString TExcelSheet::tooManyStrings()
{
    return u"共享字符串超过"_s + QString::number(MaxSharedStrings) + u"个"_s;
}

bool TExcelSheet::storeText(QStringView text, quint32 *offset)
{
    *offset = 0;
    if (text.isEmpty())
        return true;
    if (m_textChars + text.size() > MaxTextChars) {
        m_fullReason = u"工作表的文字超过"_s + QString::number(MaxTextChars) + u"个字符"_s;
        return false;
    }
    // A new chunk starts when the text would not fit the current one, so no text spans two. For
    // example, with 1048570 characters used, a 10-character text opens chunk 1 at offset 1048576.
    if (m_chunks.empty() || m_chunks.back().size() + text.size() > ChunkChars) {
        m_chunks.emplace_back();
        m_chunks.back().reserve(qMax(ChunkChars, text.size()));
    }
    *offset = quint32(qsizetype(m_chunks.size() - 1) * ChunkChars + m_chunks.back().size());
    m_chunks.back().append(text);
    m_textChars += text.size();
    return true;
}

QStringView TExcelSheet::pooledText(quint32 offset, int length) const
{
    if (length == 0)
        return QStringView();
    return QStringView(m_chunks[offset / ChunkChars]).mid(offset % ChunkChars, length);
}

void TExcelSheet::markUsed(int row)
{
    // m_firstRow 0 means that no row has been marked yet.
    if (m_firstRow == 0 || row < m_firstRow)
        m_firstRow = row;
    if (row > m_lastRow)
        m_lastRow = row;
}

bool TExcelSheet::storeCell(int row, int column, quint32 offset, int length, bool number)
{
    const Cell cell {quint32(row), offset, quint16(column), quint16(length), number};
    const auto before = [](const Cell &a, const Cell &b) {
        return a.row < b.row || (a.row == b.row && a.column < b.column);
    };
    // Only the last stored cell is compared. A repeat of it is replaced in place and does not
    // count toward MaxCells; an earlier repeat is appended and merged later by findCell.
    if (!m_cells.empty() && !before(m_cells.back(), cell) && !before(cell, m_cells.back())) {
        m_cells.back() = cell;   // the same cell again
    } else {
        if (m_cells.size() >= size_t(MaxCells)) {
            m_fullReason = u"工作表的单元格超过"_s + QString::number(MaxCells) + u"个"_s;
            return false;
        }
        if (!m_cells.empty() && before(cell, m_cells.back()))
            m_sorted = false;
        m_cells.push_back(cell);
    }
    markUsed(row);
    return true;
}

bool TExcelSheet::setCell(int row, int column, QStringView text, bool isNumber)
{
    // Cells outside the sheet are dropped with true, so the reader goes on. A column beyond
    // MaxColumns still marks its row, so the row counts in usedRowCount.
    if (row < 1 || row > MaxRows || column < 1)
        return true;
    if (column > MaxColumns) {
        markUsed(row);
        return true;
    }
    const QStringView kept = text.left(MaxCellChars);
    quint32 offset = 0;
    if (!storeText(kept, &offset))
        return false;
    return storeCell(row, column, offset, int(kept.size()), isNumber);
}

const TExcelSheet::Cell *TExcelSheet::findCell(int row, int column) const
{
    const auto before = [](const Cell &a, const Cell &b) {
        return a.row < b.row || (a.row == b.row && a.column < b.column);
    };
    if (!m_sorted) {
        // Stable, so of a cell stored twice the later one is kept.
        std::stable_sort(m_cells.begin(), m_cells.end(), before);
        size_t kept = 0;
        // For example, stored (1,2), (1,1)"a", (1,1)"b" sort to (1,1)"a", (1,1)"b", (1,2). The
        // loop overwrites "a" with "b" and keeps two cells.
        for (size_t i = 0; i < m_cells.size(); ++i) {
            if (kept > 0 && !before(m_cells[kept - 1], m_cells[i]))
                m_cells[kept - 1] = m_cells[i];
            else
                m_cells[kept++] = m_cells[i];
        }
        m_cells.resize(kept);
        m_sorted = true;
    }
    if (row < 1 || column < 1 || column > MaxColumns)
        return nullptr;
    const Cell key {quint32(row), 0, quint16(column), 0, false};
    const auto it = std::lower_bound(m_cells.cbegin(), m_cells.cend(), key, before);
    if (it == m_cells.cend() || before(key, *it))
        return nullptr;
    return &*it;
}

bool TExcelSheet::cellIsNumber(int row, int column) const
{
    const Cell *cell = findCell(row, column);
    return cell && cell->number;
}

QString TExcelSheet::cellText(int row, int column) const
{
    const Cell *cell = findCell(row, column);
    return cell ? pooledText(cell->offset, cell->length).toString() : QString();
}

int TExcelSheet::usedRowCount() const
{
    // For example, first row 3 and last row 10 give 8.
    return m_lastRow == 0 ? 0 : m_lastRow - m_firstRow + 1;
}

QString TExcelSheet::numberText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    // 130104750101001 takes this branch and is written without a decimal point. 2.5e20 is beyond
    // 1e15 and becomes "2.5E20" below.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    // Up to 15 significant digits, an exponent written as the spreadsheet writes it.
    QString t = QString::number(value, 'g', 15).toUpper();
    return t.replace(u"E+"_s, u"E"_s);
}
