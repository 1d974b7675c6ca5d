/*
 * Reads the active sheet of a .xls workbook held in memory into a TExcelSheet. TCompoundFile finds
 * the FAT through the header and the DIFAT chain, walks the directory tree for the workbook stream
 * and puts it together from regular or mini sectors. TBiff8 then walks that stream's records:
 * first the globals (date system, active tab, sheet offsets, number formats, XF list, shared
 * strings), then the cell records of the chosen sheet, which become text through numberText or a
 * date/time text. TPieces lets strings run across CONTINUE records. Both readers ask the sheet's
 * stop check at every sector and record, and TXlsReader::read reports a stop as the stop reason
 * rather than as damage.
 */
#include "XlsReader.h"

#include "ExcelSheet.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Prefix of every corruption reason; the specific reason is appended to it.
const QString Damaged = u"工作簿已损坏:"_s;

quint16 le16(const char *p)
{
    // The bytes are read as unsigned so that a byte of 0x80 or more is not sign-extended. For
    // example, bytes 0x34 0x12 give 0x1234.
    const auto *u = reinterpret_cast<const uchar *>(p);
    return quint16(u[0] | u[1] << 8);
}

quint32 le32(const char *p)
{
    const auto *u = reinterpret_cast<const uchar *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

double le64Double(const char *p)
{
    // The eight bytes are assembled into an integer, and memcpy copies that bit pattern into the
    // double.
    const quint64 bits = quint64(le32(p)) | quint64(le32(p + 4)) << 32;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// ---- The OLE compound file ----------------------------------------------------------------

class TCompoundFile
{
public:
    // Keeps a reference to `data`, so the bytes must outlive this object. The sheet is used only
    // for its stop check.
    TCompoundFile(const QByteArray &data, TExcelSheet *sheet) : m_data(data), m_sheet(sheet) {}

    QString error() const { return m_error; }

    // Checks the header, fixes the sector size and count, and builds m_fat. All later reads rely
    // on these fields.
    bool open()
    {
        if (m_data.size() < 512 || !m_data.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
            return fail(u"不是Excel 97-2003工作簿(文件头不正确)"_s);
        // The second field must be 6, which matches the 64-byte mini sectors that miniStream
        // reads.
        const quint16 shift = header16(0x1E);
        if ((shift != 9 && shift != 12) || header16(0x20) != 6)
            return fail(Damaged + u"扇区大小不正确"_s);
        // A shift of 9 gives 512-byte sectors and 12 gives 4096. For example, a 1636-byte file
        // with 512-byte sectors has 1124 bytes after the header, counted as 3 sectors; sector()
        // pads the short last one.
        m_sectorSize = 1 << shift;
        m_version4 = shift == 12;
        // The header takes the room of one sector; a last sector cut short still counts.
        m_sectorCount = m_data.size() <= m_sectorSize
            ? 0 : quint32((m_data.size() - m_sectorSize + m_sectorSize - 1) / m_sectorSize);
        // Streams below this size are read from the mini stream in stream().
        m_miniCutoff = header32(0x38);

        const quint32 fatSectors = header32(0x2C);
        const quint32 difatSectors = header32(0x48);
        // Both counts are bounded by the file's sectors before they size any vector.
        if (fatSectors == 0 || fatSectors > m_sectorCount)
            return fail(Damaged + u"分配表的扇区数超出文件"_s);
        if (difatSectors > m_sectorCount)
            return fail(Damaged + u"DIFAT的扇区数超出文件"_s);

        // Where the FAT lies: the first 109 sectors in the header, the rest in the DIFAT chain.
        std::vector<quint32> where;
        // The header holds up to 109 FAT sector numbers, starting at offset 0x4C; open's 512-byte
        // minimum covers them all.
        for (int i = 0; i < 109 && where.size() < fatSectors; ++i)
            where.push_back(header32(0x4C + 4 * i));
        std::vector<bool> seen(m_sectorCount);
        quint32 difat = header32(0x44);
        // Each DIFAT sector holds sectorSize/4 - 1 entries, and its last slot names the next DIFAT
        // sector. A 512-byte sector gives 127 entries.
        const int perDifat = m_sectorSize / 4 - 1;
        while (where.size() < fatSectors) {
            // checkStep refuses a sector number outside the file or one seen before, so a looping
            // DIFAT chain fails instead of hanging.
            if (!checkStep(difat, &seen))
                return false;
            const char *p = sector(difat);
            for (int i = 0; i < perDifat && where.size() < fatSectors; ++i)
                where.push_back(le32(p + 4 * i));
            difat = le32(p + 4 * perDifat);
        }
        m_fat.reserve(size_t(fatSectors) * size_t(m_sectorSize / 4));
        for (quint32 s : where) {
            if (s >= m_sectorCount)
                return fail(Damaged + u"扇区编号超出文件"_s);
            const char *p = sector(s);
            // Each FAT sector adds sectorSize/4 entries. m_fat is indexed by sector number and
            // gives the next sector of a chain.
            for (int i = 0; i < m_sectorSize / 4; ++i)
                m_fat.push_back(le32(p + 4 * i));
        }
        return true;
    }

    // The stream named one of `names` (in this order of preference) among the root's
    // children; `found` tells which name it had.
    bool stream(const QStringList &names, QByteArray *out, QString *found)
    {
        QByteArray dir;
        if (!chain(header32(0x30), -1, &dir))
            return false;
        // A trailing part of an entry is ignored.
        const qsizetype entries = dir.size() / 128;
        if (entries == 0 || uchar(dir.at(66)) != 5)
            return fail(Damaged + u"目录不正确"_s);
        auto entry = [&](quint32 id) { return dir.constData() + qsizetype(id) * 128; };

        // The root's children form a tree through their left and right siblings.
        std::vector<bool> seen(static_cast<size_t>(entries));
        std::vector<quint32> todo{le32(entry(0) + 76)};
        int best = -1;
        quint32 bestId = 0;
        while (!todo.empty()) {
            const quint32 id = todo.back();
            todo.pop_back();
            // Links with this value are skipped rather than checked against the entry count.
            if (id == 0xFFFFFFFFu)
                continue;
            if (id >= quint32(entries))
                return fail(Damaged + u"目录不正确"_s);
            if (seen[id])
                return fail(Damaged + u"目录循环"_s);
            seen[id] = true;
            const char *e = entry(id);
            todo.push_back(le32(e + 68));
            todo.push_back(le32(e + 72));
            const quint16 nameBytes = le16(e + 64);
            // Siblings were already queued, so an entry that is skipped here still leads to the
            // rest of the tree. Only type-2 entries with an even name length of 2 to 64 bytes are
            // compared.
            if (uchar(e[66]) != 2 || nameBytes < 2 || nameBytes > 64 || nameBytes % 2)
                continue;
            QString name;
            // The last UTF-16 unit is left out. For example, a name length of 18 bytes gives the 8
            // characters "Workbook".
            for (int i = 0; i + 2 < nameBytes; i += 2)
                name += QChar(le16(e + i));
            // The name is lowercased, so the match ignores case. A lower index in `names` wins:
            // with both streams present, "workbook" (rank 0) is chosen over "book".
            const int rank = int(names.indexOf(name.toLower()));
            if (rank >= 0 && (best < 0 || rank < best)) {
                best = rank;
                bestId = id;
            }
        }
        if (best < 0)
            return fail(u"工作簿中没有Workbook流(不是Excel工作簿)"_s);
        *found = names.at(best);

        const char *e = entry(bestId);
        const quint32 start = le32(e + 116);
        // Version 3 files may leave garbage in the high half of the size.
        const quint64 size = m_version4 ? quint64(le32(e + 120)) | quint64(le32(e + 124)) << 32
                                        : quint64(le32(e + 120));
        // The size is bounded by the file size before it is used to reserve memory.
        if (size > quint64(m_data.size()))
            return fail(Damaged + u"流的长度超出文件"_s);
        // The root entry's start and size locate the mini stream. For example, with a cutoff of
        // 4096 a stream of 3000 bytes is read from there.
        if (size < m_miniCutoff)
            return miniStream(le32(entry(0) + 116), le32(entry(0) + 120), start, qint64(size), out);
        return chain(start, qint64(size), out);
    }

private:
    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    // The header offsets used lie within the first 512 bytes, which open() checked are present.
    quint16 header16(int at) const { return le16(m_data.constData() + at); }
    quint32 header32(int at) const { return le32(m_data.constData() + at); }

    // The bytes of a sector; a sector cut short by the end of the file is read as padded
    // with zeros.
    const char *sector(quint32 s)
    {
        // Sector s starts one sector into the file because the header takes sector 0's room. The
        // pointer into m_padded is valid only until the next call, so callers use it at once.
        const qint64 at = (qint64(s) + 1) * m_sectorSize;
        if (at + m_sectorSize <= m_data.size())
            return m_data.constData() + at;
        m_padded = m_data.mid(at).leftJustified(m_sectorSize, '\0');
        return m_padded.constData();
    }

    bool checkStep(quint32 s, std::vector<bool> *seen)
    {
        if (s >= m_sectorCount)
            return fail(Damaged + u"扇区编号超出文件"_s);
        if ((*seen)[s])
            return fail(Damaged + u"扇区链循环"_s);
        (*seen)[s] = true;
        return true;
    }

    // The sectors of a chain, `size` bytes of them, or the whole chain when size < 0.
    bool chain(quint32 start, qint64 size, QByteArray *out)
    {
        // The size is bounded by the file's sectors before reserve. Whole sectors are appended and
        // the result is cut to `size`: for example, 1000 bytes in 512-byte sectors take two
        // sectors, 1024 bytes, truncated to 1000.
        out->clear();
        if (size > qint64(m_sectorCount) * m_sectorSize)
            return fail(Damaged + u"流的长度超出文件"_s);
        if (size >= 0)
            out->reserve(size);
        std::vector<bool> seen(m_sectorCount);
        quint32 s = start;
        while (size < 0 || out->size() < size) {
            if (m_sheet->stopAsked())
                return fail(TExcelSheet::stoppedReason());
            // This value ends a chain. When the whole chain is wanted, that is success; when a
            // size is known, the stream fell short of the directory's size.
            if (s == 0xFFFFFFFEu) {
                if (size < 0)
                    return true;
                return fail(Damaged + u"流比目录所记的短"_s);
            }
            if (!checkStep(s, &seen))
                return false;
            out->append(sector(s), m_sectorSize);
            // The FAT lookup comes after the append, so a sector beyond the FAT still fails before
            // it is used as the next step.
            if (s >= m_fat.size())
                return fail(Damaged + u"扇区不在分配表中"_s);
            s = m_fat[s];
        }
        out->truncate(size);
        return true;
    }

    // A stream under the cut-off size: 64-byte sectors of the mini stream, which is the root
    // entry's own stream, chained by the mini FAT.
    bool miniStream(quint32 rootStart, quint32 rootSize, quint32 start, qint64 size, QByteArray *out)
    {
        QByteArray mini, miniFat;
        // The root stream is read with its recorded size, and the mini FAT's chain is read whole.
        if (!chain(rootStart, rootSize, &mini) || !chain(header32(0x3C), -1, &miniFat))
            return false;
        // Only sectors that both exist and have a mini FAT entry can be used. For example, a
        // 6400-byte mini stream (100 sectors) and a 512-byte mini FAT (128 entries) give 100.
        const quint32 count = quint32(qMin<qint64>(mini.size() / 64, miniFat.size() / 4));
        if (size > qint64(count) * 64)
            return fail(Damaged + u"流的长度超出文件"_s);
        out->clear();
        out->reserve(size);
        std::vector<bool> seen(count);
        quint32 s = start;
        while (out->size() < size) {
            if (m_sheet->stopAsked())
                return fail(TExcelSheet::stoppedReason());
            if (s == 0xFFFFFFFEu)
                return fail(Damaged + u"流比目录所记的短"_s);
            if (s >= count)
                return fail(Damaged + u"扇区编号超出文件"_s);
            if (seen[s])
                return fail(Damaged + u"扇区链循环"_s);
            seen[s] = true;
            // Sector s of the mini stream starts at s*64, and its next sector is entry s of the
            // mini FAT.
            out->append(mini.constData() + qsizetype(s) * 64, 64);
            s = le32(miniFat.constData() + qsizetype(s) * 4);
        }
        out->truncate(size);
        return true;
    }

    // A reference to the caller's bytes, which must outlive this object.
    const QByteArray &m_data;
    TExcelSheet *m_sheet;
    // Holds the zero-padded copy of a sector cut short by the end of the file.
    QByteArray m_padded;
    QString m_error;
    int m_sectorSize = 512;
    bool m_version4 = false;
    quint32 m_sectorCount = 0;
    // Defaults until open() reads the header.
    quint32 m_miniCutoff = 4096;
    std::vector<quint32> m_fat;
};

// ---- BIFF8 ---------------------------------------------------------------------------------

// The data of a record and of the CONTINUE records after it, read as one: strings run on
// across the boundaries, each piece of their characters starting with its own flag byte.
class TPieces
{
public:
    // Only pointers are stored, so the record bytes must outlive the pieces.
    void add(const char *p, int n) { m_pieces.push_back({p, n}); }
    qint64 total() const
    {
        qint64 n = 0;
        for (const auto &piece : m_pieces)
            n += piece.size;
        return n;
    }

    // Copies raw bytes across piece boundaries; unlike string(), no flag byte is read at a
    // boundary.
    bool bytes(int n, char *out)
    {
        for (int i = 0; i < n; ++i) {
            if (!advance())
                return false;
            out[i] = m_pieces[m_at].data[m_pos++];
        }
        return true;
    }

    bool skip(qint64 n)
    {
        while (n > 0) {
            if (!advance())
                return false;
            const qint64 step = qMin<qint64>(n, m_pieces[m_at].size - m_pos);
            m_pos += int(step);
            n -= step;
        }
        return true;
    }

    // A string of the record formats XLUnicodeString, ShortXLUnicodeString (a one-byte
    // count) and XLUnicodeRichExtendedString: its rich text runs and phonetic block are
    // skipped.
    bool string(int countBytes, QString *out)
    {
        char head[3];
        if (!bytes(countBytes + 1, head))
            return false;
        // countBytes is 1 or 2, and the flag byte follows the count, so `head` needs at most three
        // bytes.
        int count = countBytes == 1 ? uchar(head[0]) : le16(head);
        const uchar flags = uchar(head[countBytes]);
        char extra[4];
        qint64 runs = 0, phonetic = 0;
        // Bit 0x08 announces a count of rich-text runs and bit 0x04 a phonetic block size. Both
        // are read now and skipped after the characters.
        if (flags & 0x08) {
            if (!bytes(2, extra))
                return false;
            runs = le16(extra);
        }
        if (flags & 0x04) {
            if (!bytes(4, extra))
                return false;
            phonetic = le32(extra);
            // A phonetic size larger than all the data is refused here rather than skipped.
            if (phonetic > total())
                return false;
        }
        out->clear();
        bool wide = flags & 0x01;
        while (count > 0) {
            // At the end of a piece the characters continue in the next one, whose first byte sets
            // their width again (bit 0x01).
            if (m_pos >= currentSize()) {
                // The characters go on in the next CONTINUE, after a flag byte of its own.
                if (m_at + 1 >= m_pieces.size())
                    return false;
                ++m_at;
                m_pos = 0;
                if (m_pieces[m_at].size < 1)
                    return false;
                wide = uchar(m_pieces[m_at].data[m_pos++]) & 0x01;
                continue;
            }
            const int available = currentSize() - m_pos;
            // Narrow characters take one byte and wide ones two. For example, 7 bytes left in wide
            // mode give 3 characters; the odd byte left over then gives take 0 and the string
            // fails.
            const int take = qMin(count, wide ? available / 2 : available);
            if (take == 0)
                return false;   // half a UTF-16 character at the end of a piece
            const char *p = m_pieces[m_at].data + m_pos;
            if (wide) {
                for (int i = 0; i < take; ++i)
                    out->append(QChar(le16(p + 2 * i)));
            } else {
                // Narrow characters are Latin-1, one byte each.
                out->append(QLatin1StringView(p, take));
            }
            m_pos += wide ? 2 * take : take;
            count -= take;
        }
        // Each rich-text run takes 4 bytes.
        return skip(runs * 4) && skip(phonetic);
    }

private:
    struct Piece {
        const char *data;
        int size;
    };

    // Past the last piece the size counts as 0.
    int currentSize() const { return m_at < m_pieces.size() ? m_pieces[m_at].size : 0; }

    // Moves on to the next piece when this one is used up; false at the end of the data.
    bool advance()
    {
        // Also steps over empty pieces.
        while (m_at < m_pieces.size() && m_pos >= m_pieces[m_at].size) {
            ++m_at;
            m_pos = 0;
        }
        return m_at < m_pieces.size();
    }

    std::vector<Piece> m_pieces;
    // Index of the current piece; m_pos is the byte offset within it.
    size_t m_at = 0;
    int m_pos = 0;
};

enum class DateKind { None, Date, Time, DateTime };

// Whether a number format shows a date, a time or both. Only the first section (for
// positive numbers) counts; quoted text, escaped characters, AM/PM and bracketed codes are
// no date parts, except the elapsed-time codes [h], [m], [s].
DateKind formatKind(const QString &code)
{
    // For example, "yyyy-mm-dd" gives Date, "h:mm" and "[h]:mm" give Time, "0.00" gives None, and
    // "\"d\"0" gives None because the d is quoted.
    bool date = false, time = false, month = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i).toLower();
        // Only the first section counts, so the other sections never change the kind.
        if (c == u';')
            break;
        if (c == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            // An unclosed quote ends the scan with what was found so far.
            if (end < 0)
                break;
            i = end;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i + 1);
            if (end < 0)
                break;
            const QString inner = code.mid(i + 1, end - i - 1).toLower();
            // Only a bracket that holds one letter repeated, h, m or s, is elapsed time: "[hh]" is
            // Time, "[Red]" is nothing.
            if (!inner.isEmpty() && (inner.count(inner.at(0)) == inner.size())
                && (inner.at(0) == u'h' || inner.at(0) == u'm' || inner.at(0) == u's'))
                time = true;
            i = end;
        } else if (code.mid(i, 5).compare(u"am/pm"_s, Qt::CaseInsensitive) == 0) {
            i += 4;
        } else if (code.mid(i, 3).compare(u"a/p"_s, Qt::CaseInsensitive) == 0) {
            i += 2;
        } else if (c == u'y' || c == u'd') {
            date = true;
        } else if (c == u'h' || c == u's') {
            time = true;
        } else if (c == u'm') {
            month = true;
        }
    }
    // "m" is the month, or the minutes beside hours or seconds.
    if (month && !time)
        date = true;
    if (date && time)
        return DateKind::DateTime;
    return date ? DateKind::Date : time ? DateKind::Time : DateKind::None;
}

// The built-in formats that show dates (ids 27 to 36 and 50 to 58 are those of the Chinese,
// Japanese and Korean editions, which may leave out their FORMAT records).
DateKind builtInKind(int id)
{
    // Used only when no FORMAT record of the file defines the id (see number()). For example, 14
    // gives Date, 20 gives Time, 22 gives DateTime and 2 gives None.
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 54)
        || id == 57 || id == 58)
        return DateKind::Date;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47) || id == 55 || id == 56)
        return DateKind::Time;
    if (id == 22)
        return DateKind::DateTime;
    return DateKind::None;
}

QString errorText(uchar code)
{
    switch (code) {
    case 0x00: return u"#NULL!"_s;
    case 0x07: return u"#DIV/0!"_s;
    case 0x0F: return u"#VALUE!"_s;
    case 0x17: return u"#REF!"_s;
    case 0x1D: return u"#NAME?"_s;
    case 0x24: return u"#NUM!"_s;
    case 0x2A: return u"#N/A"_s;
    // Codes not listed show the same text as 0x2A.
    default: return u"#N/A"_s;
    }
}

double rkValue(quint32 rk)
{
    double v;
    // With bit 1 set, the upper 30 bits are a signed integer. Otherwise they are the high bits of
    // a double whose low 34 bits are zero. Bit 0 divides the value by 100: for example, rk 495
    // ((123 << 2) | 3) gives 1.23.
    if (rk & 0x02) {
        v = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return rk & 0x01 ? v / 100 : v;
}

class TBiff8
{
public:
    // Keeps a reference to the stream, which must outlive the reader. Cells go straight into
    // `sheet`.
    TBiff8(const QByteArray &stream, TExcelSheet *sheet) : m_s(stream), m_sheet(sheet) {}

    QString error() const { return m_error; }
    QString sheetName() const { return m_sheetName; }

    // namedBook is true when the stream was found under "book". Any version other than 0x0600 is
    // then reported as Excel 5.0/95.
    bool read(bool namedBook)
    {
        qint64 pos = 0;
        Record r;
        if (!next(&pos, &r) || r.type != 0x0809 || r.size < 4) {
            // When next() itself failed (a stop or a short stream), its reason is kept.
            if (!m_error.isEmpty())
                return false;
            return fail(u"不是Excel工作簿(工作簿流不以BOF记录开始)"_s);
        }
        const quint16 version = le16(r.data);
        if (version != 0x0600) {
            if (version == 0x0500 || namedBook)
                return fail(u"不支持Excel 5.0/95格式的工作簿,请另存为Excel 97-2003工作簿(.xls)或.xlsx"_s);
            return fail(u"不支持此版本的Excel工作簿"_s);
        }
        if (le16(r.data + 2) != 0x0005)
            return fail(Damaged + u"工作簿流不以工作簿全局记录开始"_s);
        if (!readGlobals(&pos))
            return false;
        if (m_sheets.empty())
            return fail(u"工作簿中没有工作表"_s);
        // An active tab beyond the sheet list falls back to the first sheet.
        const auto &sheet = m_sheets.at(m_activeTab < m_sheets.size() ? m_activeTab : 0);
        m_sheetName = sheet.name;
        return readSheet(sheet.offset);
    }

private:
    struct Record {
        quint16 type = 0;
        int size = 0;
        const char *data = nullptr;
    };
    struct Sheet {
        qint64 offset;
        QString name;
    };

    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    // Every record passes here, so this is where a stop is seen.
    bool next(qint64 *pos, Record *r)
    {
        // A stop is reported like any failure, and TXlsReader::read turns it into the stop reason.
        if (m_sheet->stopAsked())
            return fail(TExcelSheet::stoppedReason());
        if (*pos + 4 > m_s.size())
            return fail(Damaged + u"工作簿流在EOF记录之前结束"_s);
        const char *p = m_s.constData() + *pos;
        r->type = le16(p);
        r->size = le16(p + 2);
        // Records longer than 8224 bytes are refused.
        if (r->size > 8224)
            return fail(Damaged + u"记录长度超出范围"_s);
        if (*pos + 4 + r->size > m_s.size())
            return fail(Damaged + u"记录超出工作簿流的末尾"_s);
        r->data = p + 4;
        *pos += 4 + r->size;
        return true;
    }

    // A record and the CONTINUE records that follow it.
    TPieces continued(const Record &r, qint64 *pos)
    {
        TPieces pieces;
        pieces.add(r.data, r.size);
        // Collects records of type 0x003C until another type. A record that cannot be read ends
        // the list, and its reason stays in m_error.
        while (*pos + 4 <= m_s.size() && le16(m_s.constData() + *pos) == 0x003C) {
            Record c;
            if (!next(pos, &c))
                break;
            pieces.add(c.data, c.size);
        }
        return pieces;
    }

    // Reads the globals up to their EOF and fills in the members that readSheet and number() use.
    bool readGlobals(qint64 *pos)
    {
        Record r;
        for (;;) {
            if (!next(pos, &r))
                return false;
            switch (r.type) {
            case 0x000A:   // EOF
                return true;
            case 0x002F:   // FILEPASS
                return fail(u"工作簿有密码保护"_s);
            case 0x0022:   // DATEMODE
                if (r.size >= 2)
                    m_1904 = le16(r.data) == 1;
                break;
            case 0x003D:   // WINDOW1: the first one is the workbook's window
                // Only the first WINDOW1 sets the active tab; the sheet index is at offset 10.
                if (r.size >= 12 && !m_windowSeen) {
                    m_activeTab = le16(r.data + 10);
                    m_windowSeen = true;
                }
                break;
            case 0x0085: { // BOUNDSHEET
                if (r.size < 8)
                    return fail(Damaged + u"工作表记录不完整"_s);
                TPieces pieces;
                // The first 4 bytes are the sheet's BOF offset in the stream, and the name starts
                // at offset 6 with a one-byte count. The name must fit in this one record.
                pieces.add(r.data + 6, r.size - 6);
                Sheet sheet{le32(r.data), QString()};
                if (!pieces.string(1, &sheet.name))
                    return fail(Damaged + u"工作表名称不完整"_s);
                m_sheets.push_back(sheet);
                break;
            }
            case 0x041E: { // FORMAT
                if (r.size < 5)
                    break;
                TPieces pieces;
                // The format id is at offset 0 and the code follows with a two-byte count. A code
                // that cannot be read is skipped, not refused.
                pieces.add(r.data + 2, r.size - 2);
                QString code;
                if (pieces.string(2, &code))
                    m_formats.insert(le16(r.data), formatKind(code));
                break;
            }
            case 0x00E0:   // XF
                // XF records are kept in file order, so an XF index from a cell record indexes
                // this vector. Each entry is the XF's format id.
                if (r.size >= 4)
                    m_xfFormats.push_back(le16(r.data + 2));
                break;
            case 0x00FC:   // SST
                if (!readStrings(continued(r, pos)))
                    return false;
                break;
            default:
                break;
            }
        }
    }

    bool readStrings(TPieces pieces)
    {
        char head[8];
        // The count of unique strings is the second 32-bit field. bytes(8) succeeding guarantees
        // total() is at least 8 below.
        if (!pieces.bytes(8, head))
            return fail(Damaged + u"共享字符串表不完整"_s);
        const quint32 unique = le32(head + 4);
        // Each string takes at least three bytes: no more can be there.
        if (unique > (pieces.total() - 8) / 3)
            return fail(Damaged + u"共享字符串表的字符串数超出其数据"_s);
        // Three bytes a string are 24 in memory: a large file of empty strings would cost
        // gigabytes without the bound the .xlsx reader has.
        if (unique > quint32(TExcelSheet::MaxSharedStrings))
            return fail(TExcelSheet::tooManyStrings());
        m_strings.clear();
        m_strings.reserve(qsizetype(unique));
        for (quint32 i = 0; i < unique; ++i) {
            // Asked once per string, so a huge table can still be stopped.
            if (m_sheet->stopAsked())
                return fail(TExcelSheet::stoppedReason());
            QString s;
            if (!pieces.string(2, &s))
                return fail(Damaged + u"共享字符串表不完整"_s);
            m_strings << s;
        }
        return true;
    }

    bool readSheet(qint64 offset)
    {
        qint64 pos = offset;
        Record r;
        // The offset comes from BOUNDSHEET and must point at a BOF record inside the stream.
        if (offset < 0 || offset >= m_s.size() || !next(&pos, &r) || r.type != 0x0809)
            return fail(Damaged + u"工作表的位置不正确"_s);
        // Charts inside the sheet are substreams of their own, BOF to EOF.
        int depth = 1;
        // A FORMULA whose result is text stores its position here, and the next STRING record
        // fills that cell. Any other cell record drops the position, and a STRING with no waiting
        // FORMULA is read and dropped.
        std::optional<std::pair<int, int>> formulaText;   // a FORMULA waiting for its STRING
        while (depth > 0) {
            // A sheet beyond the bounds of the store is refused, not read on cut short.
            if (!m_sheet->fullReason().isEmpty())
                return fail(m_sheet->fullReason());
            if (!next(&pos, &r))
                return false;
            if (r.type == 0x0809) {
                ++depth;
                continue;
            }
            if (r.type == 0x000A) {
                --depth;
                continue;
            }
            if (depth != 1)
                continue;
            if (r.type == 0x0207) {    // STRING: the text result of the FORMULA before it
                QString text;
                TPieces pieces = continued(r, &pos);
                if (formulaText && pieces.string(2, &text))
                    m_sheet->setCell(formulaText->first, formulaText->second, text);
                formulaText.reset();
                continue;
            }
            // Records under 6 bytes, or of a type that is not a cell, are skipped. 0x0201 and
            // 0x00BE pass this test but store nothing in the switch; they only drop a waiting
            // FORMULA.
            if (r.size < 6 || !isCell(r.type))
                continue;
            formulaText.reset();
            // The file counts rows and columns from 0; the sheet counts them from 1.
            const int row = le16(r.data) + 1;
            const int column = le16(r.data + 2) + 1;
            const quint16 xf = le16(r.data + 4);
            switch (r.type) {
            case 0x00FD: { // LABELSST
                if (r.size < 10)
                    return fail(Damaged + u"单元格记录不完整"_s);
                const quint32 index = le32(r.data + 6);
                if (index >= quint32(m_strings.size()))
                    return fail(Damaged + u"共享字符串编号超出范围"_s);
                m_sheet->setCell(row, column, m_strings.at(qsizetype(index)));
                break;
            }
            case 0x0204:   // LABEL
            case 0x00D6: { // RSTRING
                TPieces pieces;
                pieces.add(r.data + 6, r.size - 6);
                QString text;
                if (!pieces.string(2, &text))
                    return fail(Damaged + u"单元格记录不完整"_s);
                m_sheet->setCell(row, column, text);
                break;
            }
            case 0x0203:   // NUMBER
                if (r.size < 14)
                    return fail(Damaged + u"单元格记录不完整"_s);
                number(row, column, xf, le64Double(r.data + 6));
                break;
            case 0x027E:   // RK
                if (r.size < 10)
                    return fail(Damaged + u"单元格记录不完整"_s);
                number(row, column, xf, rkValue(le32(r.data + 6)));
                break;
            case 0x00BD: { // MULRK: row, first column, (XF, RK) per column, last column
                // The body is row and first column (4 bytes), then 6 bytes per cell, then the
                // 2-byte last column: n = (size - 6) / 6, so 24 bytes give 3 cells. Cells past
                // MaxColumns are not passed on.
                const int n = (r.size - 6) / 6;
                for (int i = 0; i < n && column + i <= TExcelSheet::MaxColumns; ++i) {
                    const char *p = r.data + 4 + 6 * i;
                    number(row, column + i, le16(p), rkValue(le32(p + 2)));
                }
                break;
            }
            case 0x0205:   // BOOLERR
                if (r.size < 8)
                    return fail(Damaged + u"单元格记录不完整"_s);
                // Byte 7 tells an error code from a boolean; byte 6 holds the value.
                m_sheet->setCell(row, column, r.data[7] ? errorText(uchar(r.data[6]))
                                                        : boolText(r.data[6]));
                break;
            case 0x0006:   // FORMULA: its last result
                if (r.size < 20)
                    return fail(Damaged + u"单元格记录不完整"_s);
                // When bytes 12 and 13 are not 0xFFFF, the result is an 8-byte number at offset 6.
                // Otherwise byte 6 gives the result type and byte 8 its value.
                if (le16(r.data + 12) != 0xFFFF) {
                    number(row, column, xf, le64Double(r.data + 6));
                    break;
                }
                switch (uchar(r.data[6])) {
                case 0:
                    formulaText = std::make_pair(row, column);
                    break;
                case 1:
                    m_sheet->setCell(row, column, boolText(r.data[8]));
                    break;
                case 2:
                    m_sheet->setCell(row, column, errorText(uchar(r.data[8])));
                    break;
                case 3:
                    // An empty result is still stored, so the cell counts as a value.
                    m_sheet->setCell(row, column, QString());
                    break;
                default:
                    break;
                }
                break;
            default:
                break;
            }
        }
        return true;
    }

    static bool isCell(quint16 type)
    {
        switch (type) {
        case 0x00FD: case 0x0204: case 0x00D6: case 0x0203: case 0x027E:
        case 0x00BD: case 0x0205: case 0x0006: case 0x0201: case 0x00BE:
            return true;
        default:
            return false;
        }
    }

    static QString boolText(char value) { return value ? u"TRUE"_s : u"FALSE"_s; }

    void number(int row, int column, quint16 xf, double value)
    {
        // An XF index beyond the XF list gives None. A FORMAT record of the file wins over the
        // built-in id.
        DateKind kind = DateKind::None;
        if (xf < m_xfFormats.size()) {
            const quint16 format = m_xfFormats[xf];
            kind = m_formats.contains(format) ? m_formats.value(format) : builtInKind(format);
        }
        // Values below zero, too large or NaN (which fails both comparisons) are written as plain
        // numbers and flagged as numbers.
        if (kind == DateKind::None || !(value >= 0 && value < 2958466)) {
            m_sheet->setCell(row, column, TExcelSheet::numberText(value), true);
            return;
        }
        // The value is rounded to whole seconds, and the rounding may carry into the next day. For
        // example, 0.999999999 gives 86400 seconds: days 1, seconds 0. Likewise 1.25 gives days 1
        // and seconds 21600, shown as 06:00:00.
        const qint64 total = std::llround(value * 86400);
        const qint64 days = total / 86400;
        const qint64 seconds = total % 86400;
        QString date;
        // The 1904 system counts from its first day and has no missing day.
        if (m_1904)
            date = QDate(1904, 1, 1).addDays(days).toString(u"yyyy-MM-dd"_s);
        else if (days == 60)
            date = u"1900-02-29"_s;   // the day that the 1900 date system counts and never was
        else
            date = QDate(1899, 12, days < 60 ? 31 : 30).addDays(days).toString(u"yyyy-MM-dd"_s);
        const QString time = u"%1:%2:%3"_s.arg(seconds / 3600, 2, 10, QChar(u'0'))
                                 .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
                                 .arg(seconds % 60, 2, 10, QChar(u'0'));
        const QString text = kind == DateKind::Date ? date
            : kind == DateKind::Time               ? time
                                                   : date + u' ' + time;
        m_sheet->setCell(row, column, text);
    }

    const QByteArray &m_s;
    TExcelSheet *m_sheet;
    QString m_error;
    QString m_sheetName;
    std::vector<Sheet> m_sheets;
    // Index into m_sheets taken from the first WINDOW1; 0 when there is none.
    size_t m_activeTab = 0;
    bool m_windowSeen = false;
    bool m_1904 = false;
    // Indexed by the string number of a LABELSST record.
    QStringList m_strings;
    // Format id to date kind, from FORMAT records. m_xfFormats maps an XF index to its format id.
    QHash<quint16, DateKind> m_formats;
    std::vector<quint16> m_xfFormats;
};

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

bool TXlsReader::read(const QByteArray &data, TExcelSheet *sheet, QString *sheetName, QString *error)
{
    // clear() leaves the stop check set by beginLoad in place, so the readers below still ask it.
    sheet->clear();
    TCompoundFile file(data, sheet);
    QByteArray stream;
    QString name;
    // Once stopped, a reader may stumble on what it could no longer read: the stop is the
    // reason.
    if (!file.open() || !file.stream({u"workbook"_s, u"book"_s}, &stream, &name))
        return fail(error, sheet->stopped() ? TExcelSheet::stoppedReason() : file.error());
    TBiff8 biff(stream, sheet);
    if (!biff.read(name == u"book")) {
        // Cells already stored by a sheet read that failed part-way are dropped.
        sheet->clear();
        return fail(error, sheet->stopped() ? TExcelSheet::stoppedReason() : biff.error());
    }
    if (sheetName)
        *sheetName = biff.sheetName();
    return true;
}

bool TExcelSheet::loadXls(const QString &path, QString *error, const StopCheck &stop)
{
    // beginLoad empties the sheet and installs `stop`. The guard removes the check on every return
    // path.
    beginLoad(stop);
    const auto dropStop = qScopeGuard([this] { m_stop = {}; });
    QFile file(path);
    // Checked before the buffer of the file's size is allocated.
    if (file.size() > MaxPartBytes)
        return fail(error, u"工作簿过大"_s);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, u"无法打开工作簿:"_s + file.errorString());
    // Read a chunk at a time: the largest file takes a while from a slow disk.
    constexpr qint64 Chunk = 4 * 1024 * 1024;
    QByteArray data(file.size(), Qt::Uninitialized);
    qint64 at = 0;
    while (at < data.size()) {
        // Asked before each 4 MB chunk with `now`; for example, a 10 MB file takes three reads (4,
        // 4 and 2 MB).
        if (stopAsked(true))
            return fail(error, stoppedReason());
        const qint64 got = file.read(data.data() + at, qMin(Chunk, data.size() - at));
        if (got < 0)
            return fail(error, u"无法读取工作簿:"_s + file.errorString());
        // A short file ends the loop early, and the buffer is then cut to the bytes actually read.
        if (got == 0)
            break;
        at += got;
    }
    data.truncate(at);
    return TXlsReader::read(data, this, &m_sheetName, error);
}
