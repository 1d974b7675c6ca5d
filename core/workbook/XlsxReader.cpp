// TExcelSheet's reader of .xlsx workbooks (loadXlsx, loadXlsxData), kept apart from the sheet
// as the .xls reader is (XlsReader.cpp): the sheet is the store both readers fill.
#include "ExcelSheet.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// ---- .xlsx -------------------------------------------------------------------------------

struct ZipCloser {
    void operator()(zip_t *z) const { zip_discard(z); }
};

QString mb(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024)) + u" MB"_s;
}

} // namespace

// The .xlsx reader: one zip archive, its parts read by name. A part is unpacked a chunk at a
// time while QXmlStreamReader parses it, so no part is ever held whole; every chunk and every
// element counts against the workbook's bounds, and a refusal ends the parse as an error of
// the XML reader (raiseError), so every loop below ends on it.
class TXlsxReader
{
public:
    explicit TXlsxReader(TExcelSheet *sheet) : m_sheet(sheet) {}

    bool read(zip_t *archive, QString *error)
    {
        m_zip = archive;
        QString officeDoc = u"xl/workbook.xml"_s;
        if (exists(u"_rels/.rels"_s)) {
            QString target;
            if (!relationships(u"_rels/.rels"_s, QString(), {}, nullptr, u"/officeDocument", &target, error))
                return false;
            if (!target.isEmpty())
                officeDoc = target;
        }

        // The active tab: its name and relationship id. The book views come before the
        // sheets in every workbook, and nothing after the sheets is needed.
        if (!open(officeDoc, error))
            return false;
        int activeTab = 0, tab = 0;
        QString name, id, firstName, firstId;
        for (auto t = next(); !m_xml.atEnd(); t = next()) {
            if (t == QXmlStreamReader::EndElement && m_xml.name() == u"sheets")
                break;
            if (t != QXmlStreamReader::StartElement)
                continue;
            if (m_xml.name() == u"workbookView" && activeTab == 0) {
                activeTab = m_xml.attributes().value(QLatin1StringView("activeTab")).toInt();
            } else if (m_xml.name() == u"sheet") {
                QString sheetId;
                for (const auto &a : m_xml.attributes()) {
                    if (a.name() == u"id")
                        sheetId = a.value().toString();
                }
                const QString sheetName = m_xml.attributes().value(QLatin1StringView("name")).toString();
                if (tab == 0) {
                    firstName = sheetName;
                    firstId = sheetId;
                }
                if (tab == activeTab) {
                    name = sheetName;
                    id = sheetId;
                }
                ++tab;
            }
        }
        if (!done(officeDoc, error))
            return false;
        if (tab == 0)
            return fail(error, u"工作簿中没有工作表"_s);
        if (activeTab < 0 || activeTab >= tab) {
            name = firstName;
            id = firstId;
        }

        const QString base = officeDoc.section(u'/', 0, -2);
        const QString relsPath = (base.isEmpty() ? QString() : base + u'/') + u"_rels/"_s
            + officeDoc.section(u'/', -1) + u".rels"_s;
        QString sheetPath, stringsPath;
        if (!relationships(relsPath, base, id, &sheetPath, u"/sharedStrings", &stringsPath, error))
            return false;
        if (sheetPath.isEmpty())
            return fail(error, u"找不到工作表"_s + name);
        m_sheet->m_sheetName = name;

        if (!stringsPath.isEmpty() && !readSharedStrings(stringsPath, error))
            return false;
        return readSheet(sheetPath, error);
    }

private:
    bool exists(const QString &name)
    {
        return zip_name_locate(m_zip, name.toUtf8().constData(), ZIP_FL_ENC_GUESS) >= 0;
    }

    // Starts parsing the part `name`.
    bool open(const QString &name, QString *error)
    {
        m_file.reset();
        m_xml.clear();
        m_ended = false;
        m_sinceToken = 0;
        m_depth = 0;
        const QByteArray n = name.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(m_zip, n.constData(), ZIP_FL_ENC_GUESS, &st) != 0)
            return fail(error, u"工作簿缺少"_s + name);
        // The size the archive states is checked first, so an honest bomb is refused at once;
        // a dishonest one is caught while it is unpacked.
        if ((st.valid & ZIP_STAT_SIZE) && st.size > quint64(TExcelSheet::MaxUnpackedBytes - m_unpacked))
            return fail(error, tooLarge());
        m_file.reset(zip_fopen(m_zip, n.constData(), ZIP_FL_ENC_GUESS));
        if (!m_file)
            return fail(error, u"无法读取"_s + name + u": "_s + QString::fromUtf8(zip_strerror(m_zip)));
        return true;
    }

    // The next token of the open part, unpacking more of it as the parser asks for it.
    QXmlStreamReader::TokenType next()
    {
        for (;;) {
            const auto t = m_xml.readNext();
            if (t != QXmlStreamReader::Invalid || m_ended
                || m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
                m_sinceToken = 0;
                if (t == QXmlStreamReader::EndElement)
                    --m_depth;
                if (t != QXmlStreamReader::StartElement)
                    return t;
                if (++m_elements > TExcelSheet::MaxElements)
                    return refuse(u"工作簿的XML元素超过"_s + QString::number(TExcelSheet::MaxElements) + u"个"_s);
                // The parser keeps every open element.
                if (++m_depth > TExcelSheet::MaxDepth)
                    return refuse(u"工作簿的XML嵌套超过"_s + QString::number(TExcelSheet::MaxDepth) + u"层"_s);
                return t;
            }
            // The parser keeps an unfinished item whole, so its length is bounded here.
            if (m_sinceToken > TExcelSheet::MaxItemBytes)
                return refuse(u"工作簿中有一项XML内容超过"_s + mb(TExcelSheet::MaxItemBytes));
            char buffer[64 * 1024];
            const zip_int64_t got = zip_fread(m_file.get(), buffer, sizeof buffer);
            if (got < 0)
                return refuse(u"无法解压工作簿: "_s + QString::fromUtf8(zip_file_strerror(m_file.get())));
            if (got == 0) {
                m_ended = true;   // the parser now reports the part as cut short
                continue;
            }
            m_unpacked += got;
            if (m_unpacked > TExcelSheet::MaxUnpackedBytes)
                return refuse(tooLarge());
            m_sinceToken += got;
            m_xml.addData(QByteArray(buffer, qsizetype(got)));
        }
    }

    // The first refusal stands; it also replaces the parser's "more data, please".
    QXmlStreamReader::TokenType refuse(const QString &why)
    {
        if (m_xml.error() != QXmlStreamReader::CustomError)
            m_xml.raiseError(why);
        return QXmlStreamReader::Invalid;
    }

    static QString tooLarge()
    {
        return u"工作簿解压后超过"_s + mb(TExcelSheet::MaxUnpackedBytes);
    }

    // Ends the part: false with the reason when it was refused or, when `strict`, when it is
    // not well-formed (of a relationships part, what could be read is used).
    bool done(const QString &name, QString *error, bool strict = true)
    {
        m_file.reset();
        if (!m_xml.hasError())
            return true;
        if (m_xml.error() == QXmlStreamReader::CustomError)
            return fail(error, m_xml.errorString());
        return !strict || fail(error, name + u": "_s + m_xml.errorString());
    }

    // In the relationships part `name`: the target of the relationship `id` and of the first
    // one whose type ends with `type`, resolved against the folder `base`.
    bool relationships(const QString &name, const QString &base, QStringView id, QString *idTarget,
                       QStringView type, QString *typeTarget, QString *error)
    {
        if (!open(name, error))
            return false;
        while (!m_xml.atEnd()) {
            if (next() != QXmlStreamReader::StartElement || m_xml.name() != u"Relationship")
                continue;
            const auto a = m_xml.attributes();
            QString target = a.value(QLatin1StringView("Target")).toString();
            if (target.startsWith(u'/'))
                target = target.mid(1);
            else if (!base.isEmpty())
                target = base + u'/' + target;
            if (idTarget && idTarget->isEmpty() && a.value(QLatin1StringView("Id")) == id)
                *idTarget = target;
            if (typeTarget->isEmpty() && a.value(QLatin1StringView("Type")).endsWith(type))
                *typeTarget = target;
        }
        return done(name, error, false);
    }

    // The text of the element just started, its children's included, up to its end.
    QString elementText()
    {
        QString text;
        int depth = 1;
        while (depth > 0 && !m_xml.atEnd()) {
            const auto t = next();
            if (t == QXmlStreamReader::StartElement) {
                ++depth;
            } else if (t == QXmlStreamReader::EndElement) {
                --depth;
            } else if (t == QXmlStreamReader::Characters || t == QXmlStreamReader::EntityReference) {
                text += m_xml.text();
                if (text.size() > TExcelSheet::MaxCellChars) {
                    refuse(tooLong());
                    return QString();
                }
            }
        }
        return text;
    }

    static QString tooLong()
    {
        return u"单元格文字超过"_s + QString::number(TExcelSheet::MaxCellChars) + u"个字符"_s;
    }

    // The text of an <si> or <is> element: its <t> and the <t> of its runs, without the
    // phonetic runs (<rPh>), which hold readings and not the cell's text.
    QString richText()
    {
        QString text;
        int depth = 1, phonetic = 0;
        while (depth > 0 && !m_xml.atEnd()) {
            const auto t = next();
            if (t == QXmlStreamReader::StartElement) {
                if (m_xml.name() == u"t" && phonetic == 0) {
                    text += elementText();
                    if (text.size() > TExcelSheet::MaxCellChars) {
                        refuse(tooLong());
                        return QString();
                    }
                    continue;
                }
                ++depth;
                if (m_xml.name() == u"rPh")
                    ++phonetic;
            } else if (t == QXmlStreamReader::EndElement) {
                --depth;
                if (m_xml.name() == u"rPh")
                    --phonetic;
            }
        }
        return text;
    }

    // The shared strings go straight into the sheet's pool; a cell that uses one only points
    // at it.
    bool readSharedStrings(const QString &name, QString *error)
    {
        if (!open(name, error))
            return false;
        while (!m_xml.atEnd()) {
            if (next() != QXmlStreamReader::StartElement || m_xml.name() != u"si")
                continue;
            if (m_strings.size() >= size_t(TExcelSheet::MaxSharedStrings)) {
                refuse(u"共享字符串超过"_s + QString::number(TExcelSheet::MaxSharedStrings) + u"个"_s);
                break;
            }
            const QString text = richText();
            quint32 offset = 0;
            if (!m_xml.hasError() && !m_sheet->storeText(text, &offset))
                refuse(m_sheet->fullReason());
            m_strings.push_back({offset, quint16(text.size())});
        }
        return done(name, error);
    }

    // "BC12" -> column 55, row 12 (0 when not a reference).
    static bool parseRef(QStringView ref, int *row, int *column)
    {
        int c = 0, r = 0, i = 0;
        for (; i < ref.size() && ref[i].isLetter(); ++i) {
            const char16_t ch = ref[i].toUpper().unicode();
            if (ch < u'A' || ch > u'Z' || c > 16384)
                return false;
            c = c * 26 + (ch - u'A' + 1);
        }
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

    bool readSheet(const QString &name, QString *error)
    {
        if (!open(name, error))
            return false;
        int row = 0, column = 0;
        while (!m_xml.atEnd()) {
            const auto token = next();
            if (token == QXmlStreamReader::EndElement && m_xml.name() == u"sheetData")
                break;   // what follows the cells (merges, print settings) is not needed
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (m_xml.name() == u"row") {
                const int r = m_xml.attributes().value(QLatin1StringView("r")).toInt();
                row = r > 0 ? r : row + 1;
                column = 0;
                if (row > TExcelSheet::MaxRows)
                    return fail(error, rowRange());
                continue;
            }
            if (m_xml.name() != u"c")
                continue;
            const auto attrs = m_xml.attributes();
            int r = row, c = column + 1;
            const QStringView ref = attrs.value(QLatin1StringView("r"));
            if (!ref.isEmpty() && !parseRef(ref, &r, &c))
                return fail(error, u"单元格地址不正确:"_s + ref.toString());
            if (r < 1 || r > TExcelSheet::MaxRows)
                return fail(error, rowRange());
            row = r;
            column = c;
            const QString type = attrs.value(QLatin1StringView("t")).toString();
            QString value;
            bool hasValue = false;
            // The children of <c>: <v>, <f>, <is>.
            int depth = 1;
            while (depth > 0 && !m_xml.atEnd()) {
                const auto t = next();
                if (t == QXmlStreamReader::EndElement) {
                    --depth;
                } else if (t == QXmlStreamReader::StartElement) {
                    if (m_xml.name() == u"v") {
                        value = elementText();
                        hasValue = true;
                    } else if (m_xml.name() == u"is") {
                        value = richText();
                        hasValue = true;
                    } else {
                        ++depth;
                    }
                }
            }
            if (!hasValue || m_xml.hasError())
                continue;   // a formatted cell without a value, or the end of a refused part
            if (!storeCell(row, column, type, value)) {
                refuse(m_sheet->fullReason());
                break;
            }
        }
        return done(name, error);
    }

    static QString rowRange() { return u"工作表行号超出范围"_s; }

    bool storeCell(int row, int column, const QString &type, const QString &raw)
    {
        if (type == u"s") {
            bool ok = false;
            const int i = raw.trimmed().toInt(&ok);
            if (ok && i >= 0 && size_t(i) < m_strings.size())
                return m_sheet->storeCell(row, column, m_strings[size_t(i)].first, m_strings[size_t(i)].second, false);
            return m_sheet->setCell(row, column, QString());
        }
        if (type == u"inlineStr" || type == u"str" || type == u"e" || type == u"d")
            return m_sheet->setCell(row, column, raw);
        if (type == u"b")
            return m_sheet->setCell(row, column, raw.trimmed() == u"1" ? u"TRUE"_s : u"FALSE"_s);
        bool ok = false;
        const double v = raw.trimmed().toDouble(&ok);
        return m_sheet->setCell(row, column, ok ? TExcelSheet::numberText(v) : raw, ok);
    }

    TExcelSheet *m_sheet;
    zip_t *m_zip = nullptr;
    std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> m_file {nullptr, zip_fclose};
    QXmlStreamReader m_xml;
    bool m_ended = false;
    qint64 m_sinceToken = 0;   // bytes given to the parser since its last token
    int m_depth = 0;           // elements open in the part
    qint64 m_unpacked = 0;     // of all parts
    qint64 m_elements = 0;     // of all parts
    std::vector<std::pair<quint32, quint16>> m_strings;   // shared strings in the sheet's pool
};

static bool readArchive(TExcelSheet *sheet, zip_source_t *src, zip_error_t *e, QString *error)
{
    std::unique_ptr<zip_t, ZipCloser> z(zip_open_from_source(src, ZIP_RDONLY, e));
    if (!z) {
        const QString why = QString::fromUtf8(zip_error_strerror(e));
        zip_source_free(src);
        return fail(error, u"无法打开工作簿:"_s + why);
    }
    TXlsxReader reader(sheet);
    if (!reader.read(z.get(), error)) {
        sheet->clear();
        return false;
    }
    return true;
}

bool TExcelSheet::loadXlsx(const QString &path, QString *error)
{
    clear();
    // Read from the file as the parts are unpacked: the file itself is never held whole.
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t *src = zip_source_file_create(QFile::encodeName(path).constData(), 0, -1, &e);
    const bool ok = src ? readArchive(this, src, &e, error)
                        : fail(error, u"无法打开工作簿:"_s + QString::fromUtf8(zip_error_strerror(&e)));
    zip_error_fini(&e);
    return ok;
}

bool TExcelSheet::loadXlsxData(const QByteArray &data, QString *error)
{
    clear();
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t *src = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &e);
    const bool ok = src ? readArchive(this, src, &e, error) : fail(error, u"无法打开工作簿"_s);
    zip_error_fini(&e);
    return ok;
}
