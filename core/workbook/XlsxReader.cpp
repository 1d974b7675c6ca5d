// TExcelSheet's reader of .xlsx workbooks (loadXlsx, loadXlsxData), kept apart from the sheet
// as the .xls reader is (XlsReader.cpp): the sheet is the store both readers fill.
#include "ExcelSheet.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QStringDecoder>

#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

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

// ---- the XML of the parts ----------------------------------------------------------------
//
// A pull parser for the XML of a workbook's parts, on their UTF-8 bytes as they are unpacked:
// a cell costs a few comparisons and no text conversion, where a general reader decodes every
// character to UTF-16 first (most of the time of a large workbook went there). It knows what
// the parts of a workbook are made of: elements, attributes, text, character and predefined
// entity references, CDATA, comments and processing instructions; a document type
// declaration is refused (a workbook has none, and its entities are what a crafted file
// would use). Names are compared by their local part, as a namespace-aware reader gives them.
// It checks what the reader relies on: the encoding (UTF-8, or UTF-16 turned into UTF-8),
// tags that close the element they end, one root element, characters XML allows.
//
// Views it returns (names, texts, attribute values) stay valid until the next call of next().
class XmlScanner
{
public:
    enum Token { StartElement, EndElement, Characters, EndDocument, Invalid, Skipped };
    // Reads up to `size` bytes of the part into `to`: their number, 0 at its end, -1 when it
    // failed (the reader has then raised its error).
    using Source = std::function<qint64(char *to, qint64 size)>;

    explicit XmlScanner(qsizetype maxItemBytes) : m_maxItem(maxItemBytes) {}

    void reset(Source source)
    {
        m_source = std::move(source);
        m_buf.clear();
        m_pos = 0;
        m_checked = 0;
        m_ended = false;
        m_started = false;
        m_lastCR = false;
        m_utf16 = Utf16::Unknown;
        m_decoder = QStringDecoder();
        m_names.clear();
        m_nameStarts.clear();
        m_rootSeen = false;
        m_finished = false;
        m_pendingEnd = false;
        m_error.clear();
        m_custom = false;
        m_failed = false;
        m_attrs.clear();
        m_text = {};
        m_name = {};
    }

    Token next()
    {
        if (m_failed)
            return Invalid;
        if (m_pendingEnd) {
            m_pendingEnd = false;
            popName();
            return EndElement;
        }
        for (;;) {
            if (!have(0)) {
                if (m_failed)
                    return Invalid;
                if (!m_rootSeen || !m_nameStarts.empty())
                    return fail(u"premature end of document"_s);
                m_finished = true;
                return EndDocument;
            }
            if (m_buf[m_pos] != '<') {
                const Token t = readText();
                if (t == Skipped)
                    continue;   // blanks outside the root element
                return t;
            }
            if (!have(1))
                return m_failed ? Invalid : fail(u"premature end of document"_s);
            const char c = m_buf[m_pos + 1];
            if (c == '/')
                return endTag();
            if (c == '?') {
                if (!skipPast("?>", 2))
                    return Invalid;
                continue;
            }
            if (c == '!') {
                const Token t = markup();
                if (t == Skipped)
                    continue;   // a comment
                return t;
            }
            return startTag();
        }
    }

    // After EndDocument or an error.
    bool atEnd() const { return m_failed || m_finished; }
    bool hasError() const { return m_failed; }
    bool customError() const { return m_custom; }
    QString errorString() const { return m_error; }

    // A refusal of the reader (a bound); the first error stands.
    void raiseError(const QString &why)
    {
        if (!m_failed) {
            m_failed = true;
            m_custom = true;
            m_error = why;
        }
    }

    // Local name of the element started or ended.
    QByteArrayView name() const { return m_name; }
    // The text of a Characters token, references resolved.
    QByteArrayView text() const { return m_text; }
    // The value of the attribute of the element started with this qualified name ("" when it
    // has none), references resolved.
    QByteArrayView attribute(QByteArrayView qualifiedName) const
    {
        for (const Attribute &a : m_attrs) {
            if (a.qualified == qualifiedName)
                return a.value;
        }
        return {};
    }
    // The same by local name, whatever its prefix (the last one when several have it).
    QByteArrayView localAttribute(QByteArrayView localName) const
    {
        QByteArrayView found;
        for (const Attribute &a : m_attrs) {
            if (a.name == localName)
                found = a.value;
        }
        return found;
    }

private:
    struct Attribute {
        QByteArrayView name;    // local
        QByteArrayView qualified;
        QByteArrayView value;
    };
    enum class Utf16 { Unknown, No, LittleEndian, BigEndian };

    Token fail(const QString &why)
    {
        if (!m_failed) {
            m_failed = true;
            m_error = why;
        }
        return Invalid;
    }

    bool failed(const QString &why)
    {
        fail(why);
        return false;
    }

    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static QByteArrayView localOf(QByteArrayView qualified)
    {
        const qsizetype colon = qualified.lastIndexOf(':');
        return colon < 0 ? qualified : qualified.sliced(colon + 1);
    }

    // Byte m_pos + k is in the buffer; false at the end of the data or on a failure.
    bool have(qsizetype k)
    {
        while (m_pos + k >= qsizetype(m_buf.size())) {
            if (!fill())
                return false;
        }
        return true;
    }

    // More of the part after what the buffer holds. The bytes before the current token go;
    // an unfinished token longer than an XML item of a workbook is refused.
    bool fill()
    {
        if (m_failed || m_ended)
            return false;
        if (qsizetype(m_buf.size()) - m_pos > m_maxItem) {
            raiseError(u"工作簿中有一项XML内容超过"_s + QString::number(m_maxItem / (1024 * 1024)) + u" MB"_s);
            return false;
        }
        if (m_pos > 0) {
            m_buf.erase(0, size_t(m_pos));
            m_checked = qMax<qsizetype>(0, m_checked - m_pos);
            m_pos = 0;
        }
        char chunk[64 * 1024];
        const qint64 got = m_source(chunk, sizeof chunk);
        if (got < 0) {
            m_failed = true;   // the source raised its error
            if (m_error.isEmpty())
                m_error = u"无法解压工作簿"_s;
            return false;
        }
        if (got == 0) {
            m_ended = true;
            if (m_checked < qsizetype(m_buf.size()))
                return failed(u"encountered incorrectly encoded content"_s);
            return false;
        }
        QByteArrayView bytes(chunk, got);
        if (!m_started) {
            m_started = true;
            // A UTF-16 part is read as the UTF-8 it stands for; a UTF-8 mark is dropped.
            if (bytes.startsWith("\xFF\xFE") || bytes.startsWith(QByteArrayView("<\0", 2))) {
                m_utf16 = Utf16::LittleEndian;
                m_decoder = QStringDecoder(QStringConverter::Utf16LE);
            } else if (bytes.startsWith("\xFE\xFF") || bytes.startsWith(QByteArrayView("\0<", 2))) {
                m_utf16 = Utf16::BigEndian;
                m_decoder = QStringDecoder(QStringConverter::Utf16BE);
            } else {
                m_utf16 = Utf16::No;
                if (bytes.startsWith("\xEF\xBB\xBF"))
                    bytes = bytes.sliced(3);
            }
        }
        QByteArray utf8;
        if (m_utf16 != Utf16::No) {
            QString text = m_decoder.decode(bytes);
            if (m_decoder.hasError())
                return failed(u"encountered incorrectly encoded content"_s);
            if (m_buf.empty() && text.startsWith(QChar(0xFEFF)))
                text.remove(0, 1);
            utf8 = text.toUtf8();
            bytes = utf8;
        }
        appendNormalized(bytes);
        if (!checkEncoding())
            return failed(u"encountered incorrectly encoded content"_s);
        return true;
    }

    // Line ends are read as XML reads them: CR LF and a lone CR become LF.
    void appendNormalized(QByteArrayView bytes)
    {
        qsizetype from = 0;
        if (m_lastCR && !bytes.isEmpty() && bytes.front() == '\n')
            from = 1;
        m_lastCR = false;
        for (;;) {
            const qsizetype cr = bytes.indexOf('\r', from);
            if (cr < 0) {
                m_buf.append(bytes.data() + from, size_t(bytes.size() - from));
                return;
            }
            m_buf.append(bytes.data() + from, size_t(cr - from));
            m_buf += '\n';
            from = cr + 1;
            if (from == bytes.size()) {
                m_lastCR = true;
                return;
            }
            if (bytes[from] == '\n')
                ++from;
        }
    }

    // The bytes added are UTF-8 of characters XML allows; an incomplete last sequence waits
    // for the next chunk.
    bool checkEncoding()
    {
        const auto *p = reinterpret_cast<const unsigned char *>(m_buf.data());
        const qsizetype n = qsizetype(m_buf.size());
        qsizetype i = m_checked;
        while (i < n) {
            // Eight plain characters at a time: no high bit and none below 0x20.
            constexpr quint64 low = 0x2020202020202020ULL;
            constexpr quint64 high = 0x8080808080808080ULL;
            if (i + 8 <= n) {
                quint64 w;
                std::memcpy(&w, p + i, 8);
                if (((w | (w - low)) & high) == 0) {
                    i += 8;
                    continue;
                }
            }
            const unsigned char c = p[i];
            if (c < 0x80) {
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    return false;
                ++i;
                continue;
            }
            int len;
            unsigned char lo = 0x80, hi = 0xBF;
            if (c >= 0xC2 && c <= 0xDF) {
                len = 2;
            } else if (c >= 0xE0 && c <= 0xEF) {
                len = 3;
                if (c == 0xE0)
                    lo = 0xA0;
                else if (c == 0xED)
                    hi = 0x9F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                len = 4;
                if (c == 0xF0)
                    lo = 0x90;
                else if (c == 0xF4)
                    hi = 0x8F;
            } else {
                return false;
            }
            if (i + len > n)
                break;   // completed by the next chunk
            if (p[i + 1] < lo || p[i + 1] > hi)
                return false;
            for (int k = 2; k < len; ++k) {
                if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                    return false;
            }
            // U+FFFE and U+FFFF are not characters.
            if (len == 3 && c == 0xEF && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF))
                return false;
            i += len;
        }
        m_checked = i;
        return true;
    }

    // The offset of `what` at or after m_pos + from, reading more as needed; -1 at the end.
    qsizetype find(QByteArrayView what, qsizetype from)
    {
        for (;;) {
            const QByteArrayView rest(m_buf.data() + m_pos, qsizetype(m_buf.size()) - m_pos);
            const qsizetype at = what.size() == 1 ? rest.indexOf(what.front(), from) : rest.indexOf(what, from);
            if (at >= 0)
                return at;
            from = qMax<qsizetype>(from, qsizetype(m_buf.size()) - m_pos - what.size() + 1);
            if (!fill())
                return -1;
        }
    }

    QByteArrayView view(qsizetype from, qsizetype to) const
    {
        return QByteArrayView(m_buf.data() + m_pos + from, to - from);
    }

    bool skipPast(QByteArrayView end, qsizetype from)
    {
        const qsizetype at = find(end, from);
        if (at < 0)
            return m_failed ? false : failed(u"premature end of document"_s);
        m_pos += at + end.size();
        return true;
    }

    // Text up to the next tag. Outside the root element only blanks (Skipped: nothing to
    // report).
    Token readText()
    {
        const qsizetype lt = find("<", 0);
        if (lt < 0 && m_failed)
            return Invalid;
        const qsizetype end = lt < 0 ? qsizetype(m_buf.size()) - m_pos : lt;
        const QByteArrayView raw = view(0, end);
        m_pos += end;
        if (m_nameStarts.empty()) {
            for (char c : raw) {
                if (!isBlank(c))
                    return fail(m_rootSeen ? u"extra content at end of document"_s : u"start tag expected"_s);
            }
            return Skipped;
        }
        if (!raw.contains('&')) {
            m_text = raw;
            return Characters;
        }
        m_textBuffer.clear();
        if (!resolve(raw, m_textBuffer))
            return Invalid;
        m_text = QByteArrayView(m_textBuffer.data(), qsizetype(m_textBuffer.size()));
        return Characters;
    }

    // "<!--...-->", "<![CDATA[...]]>"; a document type declaration is refused.
    Token markup()
    {
        if (!have(3))
            return m_failed ? Invalid : fail(u"premature end of document"_s);
        if (m_buf[m_pos + 2] == '-') {
            if (!have(3) || m_buf[m_pos + 3] != '-')
                return m_failed ? Invalid : fail(u"invalid comment"_s);
            return skipPast("-->", 4) ? Skipped : Invalid;
        }
        if (m_buf[m_pos + 2] == '[') {
            if (!have(8))
                return m_failed ? Invalid : fail(u"premature end of document"_s);
            if (view(0, 9) != QByteArrayView("<![CDATA["))
                return fail(u"invalid markup"_s);
            if (m_nameStarts.empty())
                return fail(u"CDATA outside the root element"_s);
            const qsizetype end = find("]]>", 9);
            if (end < 0)
                return m_failed ? Invalid : fail(u"premature end of document"_s);
            m_textBuffer.assign(m_buf.data() + m_pos + 9, size_t(end - 9));
            m_text = QByteArrayView(m_textBuffer.data(), qsizetype(m_textBuffer.size()));
            m_pos += end + 3;
            return Characters;
        }
        return fail(u"工作簿的XML中有文档类型定义"_s);
    }

    // The end of a tag that starts at m_pos: the offset of its ">" (quotes respected).
    qsizetype tagEnd()
    {
        // The next ">" ends the tag unless a quoted value holds it: looked for a run at a time.
        qsizetype from = 1;
        char quote = 0;
        for (;;) {
            const char *begin = m_buf.data() + m_pos;
            const qsizetype size = qsizetype(m_buf.size()) - m_pos;
            if (quote) {
                const void *close = from < size ? std::memchr(begin + from, quote, size_t(size - from)) : nullptr;
                if (close) {
                    from = static_cast<const char *>(close) - begin + 1;
                    quote = 0;
                    continue;
                }
            } else {
                const void *gt = from < size ? std::memchr(begin + from, '>', size_t(size - from)) : nullptr;
                const qsizetype end = gt ? static_cast<const char *>(gt) - begin : size;
                const char *dq = static_cast<const char *>(std::memchr(begin + from, '"', size_t(end - from)));
                const char *sq = static_cast<const char *>(std::memchr(begin + from, '\'', size_t(end - from)));
                const char *q = dq && sq ? std::min(dq, sq) : (dq ? dq : sq);
                if (q) {
                    quote = *q;
                    from = q - begin + 1;
                    continue;
                }
                if (gt)
                    return end;
                from = size;
            }
            // Offsets from the tag's start stay as they are while more is read.
            if (!fill()) {
                if (!m_failed)
                    fail(u"premature end of document"_s);
                return -1;
            }
        }
    }

    // Bytes that end a name: blanks and the markup around names.
    static constexpr std::array<bool, 256> NameEnds = [] {
        std::array<bool, 256> t {};
        for (const char c : std::string_view(" \t\n\r/>=<\"'"))
            t[uchar(c)] = true;
        return t;
    }();

    static qsizetype nameEnd(QByteArrayView s, qsizetype from)
    {
        const char *p = s.data();
        const qsizetype n = s.size();
        qsizetype i = from;
        while (i < n && !NameEnds[uchar(p[i])])
            ++i;
        return i;
    }

    static bool validName(QByteArrayView n)
    {
        if (n.isEmpty())
            return false;
        const unsigned char c = uchar(n[0]);
        return c >= 0x80 || std::isalpha(c) || c == '_' || c == ':';
    }

    Token startTag()
    {
        const qsizetype end = tagEnd();
        if (end < 0)
            return Invalid;
        const QByteArrayView tag = view(0, end + 1);   // "<...>"
        const char *t = tag.data();
        if (m_rootSeen && m_nameStarts.empty())
            return fail(u"extra content at end of document"_s);
        qsizetype i = nameEnd(tag, 1);
        const QByteArrayView qualified = tag.sliced(1, i - 1);
        if (!validName(qualified))
            return fail(u"invalid element name"_s);
        m_attrs.clear();
        if (!m_decoded.empty())
            m_decoded.clear();
        bool selfClosing = false;
        for (;;) {
            const qsizetype before = i;
            while (i < end && isBlank(t[i]))
                ++i;
            if (i == end)
                break;
            if (t[i] == '/') {
                if (i + 1 != end)
                    return fail(u"invalid tag"_s);
                selfClosing = true;
                break;
            }
            if (i == before)
                return fail(u"blank expected between attributes"_s);
            const qsizetype nameStart = i;
            i = nameEnd(tag, i);
            const QByteArrayView attrName = tag.sliced(nameStart, i - nameStart);
            if (!validName(attrName))
                return fail(u"invalid attribute name"_s);
            while (i < end && isBlank(t[i]))
                ++i;
            if (i == end || t[i] != '=')
                return fail(u"attribute without a value"_s);
            ++i;
            while (i < end && isBlank(t[i]))
                ++i;
            if (i == end || (t[i] != '"' && t[i] != '\''))
                return fail(u"attribute value not quoted"_s);
            const char quote = t[i];
            const qsizetype valueStart = ++i;
            const qsizetype close = tag.indexOf(quote, valueStart);
            if (close < 0 || close > end)
                return fail(u"attribute value not closed"_s);
            QByteArrayView value = tag.sliced(valueStart, close - valueStart);
            if (value.contains('<'))
                return fail(u"'<' in an attribute value"_s);
            for (const Attribute &a : std::as_const(m_attrs)) {
                if (a.qualified == attrName)
                    return fail(u"attribute redefined"_s);
            }
            if (std::any_of(value.cbegin(), value.cend(), [](char ch) { return ch == '&' || ch == '\t' || ch == '\n'; })) {
                // Blanks as XML reads a value: a tab or a line end is a blank (a reference to
                // one is kept).
                std::string literal(value.data(), size_t(value.size()));
                std::replace_if(literal.begin(), literal.end(), [](char ch) { return ch == '\t' || ch == '\n'; }, ' ');
                m_decoded.emplace_back();
                if (!resolve(QByteArrayView(literal.data(), qsizetype(literal.size())), m_decoded.back()))
                    return Invalid;
                value = QByteArrayView(m_decoded.back().data(), qsizetype(m_decoded.back().size()));
            }
            m_attrs.push_back({localOf(attrName), attrName, value});
            i = close + 1;
        }
        m_rootSeen = true;
        m_nameStarts.push_back(qsizetype(m_names.size()));
        m_names.append(qualified.data(), size_t(qualified.size()));
        m_name = localOf(qualified);
        // The name stays readable (in the tag) until the next call, which reports the end.
        m_pos += end + 1;
        m_pendingEnd = selfClosing;
        return StartElement;
    }

    Token endTag()
    {
        const qsizetype end = tagEnd();
        if (end < 0)
            return Invalid;
        const QByteArrayView tag = view(0, end + 1);
        const qsizetype i = nameEnd(tag, 2);
        const QByteArrayView qualified = tag.sliced(2, i - 2);
        for (qsizetype k = i; k < end; ++k) {
            if (!isBlank(tag[k]))
                return fail(u"invalid end tag"_s);
        }
        if (m_nameStarts.empty())
            return fail(u"end tag without a start tag"_s);
        const qsizetype start = m_nameStarts.back();
        if (QByteArrayView(m_names.data() + start, qsizetype(m_names.size()) - start) != qualified)
            return fail(u"opening and ending tag mismatch"_s);
        popName();
        m_pos += end + 1;
        return EndElement;
    }

    void popName()
    {
        const qsizetype start = m_nameStarts.back();
        m_lastName.assign(m_names.data() + start, m_names.size() - size_t(start));
        m_names.resize(size_t(start));
        m_nameStarts.pop_back();
        m_name = localOf(QByteArrayView(m_lastName.data(), qsizetype(m_lastName.size())));
    }

    // The text with its references ("&amp;", "&#20013;", "&#x4E2D;") resolved.
    bool resolve(QByteArrayView raw, std::string &out)
    {
        out.reserve(size_t(raw.size()));
        qsizetype i = 0;
        while (i < raw.size()) {
            const qsizetype amp = raw.indexOf('&', i);
            if (amp < 0) {
                out.append(raw.data() + i, size_t(raw.size() - i));
                break;
            }
            out.append(raw.data() + i, size_t(amp - i));
            const qsizetype semi = raw.indexOf(';', amp);
            if (semi < 0 || semi - amp > 12)
                return failed(u"invalid entity reference"_s);
            const QByteArrayView ref = raw.sliced(amp + 1, semi - amp - 1);
            i = semi + 1;
            if (ref == "lt") { out += '<'; continue; }
            if (ref == "gt") { out += '>'; continue; }
            if (ref == "amp") { out += '&'; continue; }
            if (ref == "quot") { out += '"'; continue; }
            if (ref == "apos") { out += '\''; continue; }
            if (!ref.startsWith('#') || ref.size() < 2)
                return failed(u"entity not declared"_s);
            const bool hex = ref[1] == 'x';
            const QByteArrayView digits = ref.sliced(hex ? 2 : 1);
            if (digits.isEmpty())
                return failed(u"invalid character reference"_s);
            char32_t code = 0;
            for (char c : digits) {
                int d;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    d = c - 'A' + 10;
                else
                    return failed(u"invalid character reference"_s);
                code = code * (hex ? 16 : 10) + char32_t(d);
                if (code > 0x10FFFF)
                    return failed(u"invalid character reference"_s);
            }
            const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
                                 || (code >= 0xE000 && code <= 0xFFFD) || code >= 0x10000;
            if (!allowed)
                return failed(u"invalid character reference"_s);
            char utf8[4];
            int n;
            if (code < 0x80) {
                utf8[0] = char(code);
                n = 1;
            } else if (code < 0x800) {
                utf8[0] = char(0xC0 | (code >> 6));
                utf8[1] = char(0x80 | (code & 0x3F));
                n = 2;
            } else if (code < 0x10000) {
                utf8[0] = char(0xE0 | (code >> 12));
                utf8[1] = char(0x80 | ((code >> 6) & 0x3F));
                utf8[2] = char(0x80 | (code & 0x3F));
                n = 3;
            } else {
                utf8[0] = char(0xF0 | (code >> 18));
                utf8[1] = char(0x80 | ((code >> 12) & 0x3F));
                utf8[2] = char(0x80 | ((code >> 6) & 0x3F));
                utf8[3] = char(0x80 | (code & 0x3F));
                n = 4;
            }
            out.append(utf8, size_t(n));
        }
        return true;
    }

    const qsizetype m_maxItem;
    Source m_source;
    std::string m_buf;          // the part from the start of the current token on
    qsizetype m_pos = 0;        // the current token
    qsizetype m_checked = 0;    // the buffer's bytes checked as UTF-8
    bool m_ended = false;       // the source has no more
    bool m_started = false;
    Utf16 m_utf16 = Utf16::Unknown;
    QStringDecoder m_decoder;
    std::string m_names;                 // the open elements' qualified names, side by side
    std::vector<qsizetype> m_nameStarts; // where each begins
    std::string m_lastName;              // of the element just ended
    bool m_rootSeen = false;
    bool m_finished = false;             // EndDocument was reported
    bool m_lastCR = false;               // the last byte read was a CR (of a CR LF)
    bool m_pendingEnd = false;           // "<a/>": its end comes next
    QString m_error;
    bool m_custom = false;
    bool m_failed = false;
    std::vector<Attribute> m_attrs;
    std::deque<std::string> m_decoded;   // attribute values with references, resolved (kept in place)
    std::string m_textBuffer;
    QByteArrayView m_text;
    QByteArrayView m_name;
};

} // namespace

// The .xlsx reader: one zip archive, its parts read by name. A part is unpacked a chunk at a
// time while the scanner parses it, so no part is ever held whole; every chunk and every
// element counts against the workbook's bounds, and a refusal ends the parse as an error of
// the scanner (raiseError), so every loop below ends on it.
class TXlsxReader
{
public:
    explicit TXlsxReader(TExcelSheet *sheet) : m_sheet(sheet), m_xml(TExcelSheet::MaxItemBytes) {}

    bool read(zip_t *archive, QString *error)
    {
        m_zip = archive;
        QString officeDoc = u"xl/workbook.xml"_s;
        if (exists(u"_rels/.rels"_s)) {
            QString target;
            if (!relationships(u"_rels/.rels"_s, QString(), {}, nullptr, "/officeDocument", &target, error))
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
            if (t == XmlScanner::EndElement && m_xml.name() == "sheets")
                break;
            if (t != XmlScanner::StartElement)
                continue;
            if (m_xml.name() == "workbookView" && activeTab == 0) {
                activeTab = toInt(m_xml.attribute("activeTab"));
            } else if (m_xml.name() == "sheet") {
                const QString sheetId = QString::fromUtf8(m_xml.localAttribute("id"));
                const QString sheetName = QString::fromUtf8(m_xml.attribute("name"));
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
        if (!relationships(relsPath, base, id, &sheetPath, "/sharedStrings", &stringsPath, error))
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
        m_xml.reset([this](char *to, qint64 size) { return unpack(to, size); });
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
        m_partSize = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
        m_file.reset(zip_fopen(m_zip, n.constData(), ZIP_FL_ENC_GUESS));
        if (!m_file)
            return fail(error, u"无法读取"_s + name + u": "_s + QString::fromUtf8(zip_strerror(m_zip)));
        return true;
    }

    // The scanner's source: the next chunk of the open part, counted against the bound.
    // Everything the reader does is parsing what came through here, so a stop is seen here.
    qint64 unpack(char *to, qint64 size)
    {
        if (m_sheet->stopAsked(true)) {
            m_xml.raiseError(TExcelSheet::stoppedReason());
            return -1;
        }
        const zip_int64_t got = zip_fread(m_file.get(), to, zip_uint64_t(size));
        if (got < 0) {
            m_xml.raiseError(u"无法解压工作簿: "_s + QString::fromUtf8(zip_file_strerror(m_file.get())));
            return -1;
        }
        m_unpacked += got;
        if (m_unpacked > TExcelSheet::MaxUnpackedBytes) {
            m_xml.raiseError(tooLarge());
            return -1;
        }
        return got;
    }

    // The next token of the open part; elements and their nesting counted against the bounds.
    XmlScanner::Token next()
    {
        const auto t = m_xml.next();
        if (t == XmlScanner::EndElement)
            --m_depth;
        if (t != XmlScanner::StartElement)
            return t;
        if (++m_elements > TExcelSheet::MaxElements)
            return refuse(u"工作簿的XML元素超过"_s + QString::number(TExcelSheet::MaxElements) + u"个"_s);
        if (++m_depth > TExcelSheet::MaxDepth)
            return refuse(u"工作簿的XML嵌套超过"_s + QString::number(TExcelSheet::MaxDepth) + u"层"_s);
        return t;
    }

    // The first refusal stands.
    XmlScanner::Token refuse(const QString &why)
    {
        m_xml.raiseError(why);
        return XmlScanner::Invalid;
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
        if (m_xml.customError())
            return fail(error, m_xml.errorString());
        return !strict || fail(error, name + u": "_s + m_xml.errorString());
    }

    // In the relationships part `name`: the target of the relationship `id` and of the first
    // one whose type ends with `type`, resolved against the folder `base`.
    bool relationships(const QString &name, const QString &base, const QString &id, QString *idTarget,
                       QByteArrayView type, QString *typeTarget, QString *error)
    {
        if (!open(name, error))
            return false;
        while (!m_xml.atEnd()) {
            if (next() != XmlScanner::StartElement || m_xml.name() != "Relationship")
                continue;
            QString target = QString::fromUtf8(m_xml.attribute("Target"));
            if (target.startsWith(u'/'))
                target = target.mid(1);
            else if (!base.isEmpty())
                target = base + u'/' + target;
            if (idTarget && idTarget->isEmpty() && QString::fromUtf8(m_xml.attribute("Id")) == id)
                *idTarget = target;
            if (typeTarget->isEmpty() && m_xml.attribute("Type").endsWith(type))
                *typeTarget = target;
        }
        return done(name, error, false);
    }

    // Characters of a cell's text in UTF-16 code units, as a spreadsheet counts them.
    static qsizetype utf16Length(const std::string &utf8)
    {
        qsizetype n = 0;
        for (const char c : utf8) {
            const auto b = uchar(c);
            if ((b & 0xC0) != 0x80)
                n += b >= 0xF0 ? 2 : 1;
        }
        return n;
    }

    // Adds `piece` to a cell's text (UTF-8); false, refused, once it is longer than a cell.
    bool appendText(std::string &text, QByteArrayView piece)
    {
        text.append(piece.data(), size_t(piece.size()));
        // Cheap first: UTF-8 never has fewer bytes than UTF-16 has units.
        if (qsizetype(text.size()) > TExcelSheet::MaxCellChars && utf16Length(text) > TExcelSheet::MaxCellChars) {
            refuse(tooLong());
            return false;
        }
        return true;
    }

    // The text of the element just started, its children's included, up to its end, appended.
    bool elementText(std::string &text)
    {
        int depth = 1;
        while (depth > 0 && !m_xml.atEnd()) {
            const auto t = next();
            if (t == XmlScanner::StartElement) {
                ++depth;
            } else if (t == XmlScanner::EndElement) {
                --depth;
            } else if (t == XmlScanner::Characters) {
                if (!appendText(text, m_xml.text()))
                    return false;
            }
        }
        return !m_xml.hasError();
    }

    static QString tooLong()
    {
        return u"单元格文字超过"_s + QString::number(TExcelSheet::MaxCellChars) + u"个字符"_s;
    }

    // The text of an <si> or <is> element: its <t> and the <t> of its runs, without the
    // phonetic runs (<rPh>), which hold readings and not the cell's text.
    bool richText(std::string &text)
    {
        text.clear();
        int depth = 1, phonetic = 0;
        while (depth > 0 && !m_xml.atEnd()) {
            const auto t = next();
            if (t == XmlScanner::StartElement) {
                if (m_xml.name() == "t" && phonetic == 0) {
                    if (!elementText(text))
                        return false;
                    continue;
                }
                ++depth;
                if (m_xml.name() == "rPh")
                    ++phonetic;
            } else if (t == XmlScanner::EndElement) {
                --depth;
                if (m_xml.name() == "rPh")
                    --phonetic;
            }
        }
        return !m_xml.hasError();
    }

    // The shared strings go straight into the sheet's pool; a cell that uses one only points
    // at it.
    bool readSharedStrings(const QString &name, QString *error)
    {
        if (!open(name, error))
            return false;
        std::string text;
        QString decoded;
        while (!m_xml.atEnd()) {
            if (next() != XmlScanner::StartElement || m_xml.name() != "si")
                continue;
            if (m_strings.size() >= size_t(TExcelSheet::MaxSharedStrings)) {
                refuse(TExcelSheet::tooManyStrings());
                break;
            }
            if (!richText(text))
                break;
            decoded = QString::fromUtf8(text.data(), qsizetype(text.size()));
            quint32 offset = 0;
            if (!m_sheet->storeText(decoded, &offset)) {
                refuse(m_sheet->fullReason());
                break;
            }
            m_strings.push_back({offset, quint16(decoded.size())});
        }
        return done(name, error);
    }

    // A whole number as QString::toInt reads it (0 when it is none; of the trimmed text when
    // asked); plain digits without building a text.
    static int toInt(QByteArrayView digits, bool *ok = nullptr, bool trimmed = false)
    {
        if (!digits.isEmpty() && digits.size() <= 9) {
            int v = 0;
            bool plain = true;
            for (const char c : digits) {
                if (c < '0' || c > '9') {
                    plain = false;
                    break;
                }
                v = v * 10 + (c - '0');
            }
            if (plain) {
                if (ok)
                    *ok = true;
                return v;
            }
        }
        const QString text = QString::fromUtf8(digits);
        return trimmed ? text.trimmed().toInt(ok) : text.toInt(ok);
    }

    // "BC12" -> column 55, row 12 (false when not a reference).
    static bool parseRef(QByteArrayView ref, int *row, int *column)
    {
        int c = 0, r = 0, i = 0;
        for (; i < ref.size() && std::isalpha(uchar(ref[i])); ++i) {
            const char ch = char(std::toupper(uchar(ref[i])));
            if (c > 16384)
                return false;
            c = c * 26 + (ch - 'A' + 1);
        }
        if (i == 0 || i == ref.size())
            return false;
        for (; i < ref.size(); ++i) {
            if (!std::isdigit(uchar(ref[i])) || r > TExcelSheet::MaxRows)
                return false;
            r = r * 10 + (ref[i] - '0');
        }
        *row = r;
        *column = c;
        return r >= 1 && c >= 1;
    }

    bool readSheet(const QString &name, QString *error)
    {
        if (!open(name, error))
            return false;
        // Room for the cells the part's size suggests (a cell takes 30 bytes of XML or more),
        // so the list is not copied over and over while it grows.
        m_sheet->m_cells.reserve(size_t(qMin<qint64>(TExcelSheet::MaxCells, m_partSize / 30)));
        int row = 0, column = 0;
        std::string value;
        std::string type;
        while (!m_xml.atEnd()) {
            const auto token = next();
            if (token == XmlScanner::EndElement && m_xml.name() == "sheetData")
                break;   // what follows the cells (merges, print settings) is not needed
            if (token != XmlScanner::StartElement)
                continue;
            if (m_xml.name() == "row") {
                const int r = toInt(m_xml.attribute("r"));
                row = r > 0 ? r : row + 1;
                column = 0;
                if (row > TExcelSheet::MaxRows)
                    return fail(error, rowRange());
                continue;
            }
            if (m_xml.name() != "c")
                continue;
            int r = row, c = column + 1;
            const QByteArrayView ref = m_xml.attribute("r");
            if (!ref.isEmpty() && !parseRef(ref, &r, &c))
                return fail(error, u"单元格地址不正确:"_s + QString::fromUtf8(ref));
            if (r < 1 || r > TExcelSheet::MaxRows)
                return fail(error, rowRange());
            row = r;
            column = c;
            const QByteArrayView t = m_xml.attribute("t");
            type.assign(t.data(), size_t(t.size()));
            value.clear();
            bool hasValue = false;
            // The children of <c>: <v>, <f>, <is>.
            int depth = 1;
            while (depth > 0 && !m_xml.atEnd()) {
                const auto k = next();
                if (k == XmlScanner::EndElement) {
                    --depth;
                } else if (k == XmlScanner::StartElement) {
                    if (m_xml.name() == "v") {
                        value.clear();
                        elementText(value);
                        hasValue = true;
                    } else if (m_xml.name() == "is") {
                        richText(value);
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

    bool storeCell(int row, int column, QByteArrayView type, const std::string &value)
    {
        const QByteArrayView raw(value.data(), qsizetype(value.size()));
        if (type == "s") {
            bool ok = false;
            const int i = toInt(raw, &ok, true);
            if (ok && i >= 0 && size_t(i) < m_strings.size())
                return m_sheet->storeCell(row, column, m_strings[size_t(i)].first, m_strings[size_t(i)].second, false);
            return m_sheet->setCell(row, column, QString());
        }
        // A whole number of up to 15 digits (no leading zero) reads as its own digits: no
        // text to convert there and back.
        if (type != "inlineStr" && type != "str" && type != "e" && type != "d" && type != "b" && !raw.isEmpty()
            && raw.size() <= 15 && (raw.size() == 1 || raw.front() != '0')
            && std::all_of(raw.cbegin(), raw.cend(), [](char c) { return c >= '0' && c <= '9'; })) {
            char16_t digits[15];
            std::copy(raw.cbegin(), raw.cend(), digits);
            return m_sheet->setCell(row, column, QStringView(digits, raw.size()), true);
        }
        const QString text = QString::fromUtf8(raw);
        if (type == "inlineStr" || type == "str" || type == "e" || type == "d")
            return m_sheet->setCell(row, column, text);
        if (type == "b")
            return m_sheet->setCell(row, column, text.trimmed() == u"1" ? u"TRUE"_s : u"FALSE"_s);
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        return m_sheet->setCell(row, column, ok ? TExcelSheet::numberText(v) : text, ok);
    }

    TExcelSheet *m_sheet;
    zip_t *m_zip = nullptr;
    std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> m_file {nullptr, zip_fclose};
    XmlScanner m_xml;
    int m_depth = 0;           // elements open in the part
    qint64 m_partSize = 0;     // unpacked, as the archive states it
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
        return sheet->stopped() ? fail(error, TExcelSheet::stoppedReason()) : false;
    }
    return true;
}

bool TExcelSheet::loadXlsx(const QString &path, QString *error, const StopCheck &stop)
{
    beginLoad(stop);
    const auto dropStop = qScopeGuard([this] { m_stop = {}; });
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
    beginLoad({});
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t *src = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &e);
    const bool ok = src ? readArchive(this, src, &e, error) : fail(error, u"无法打开工作簿"_s);
    zip_error_fini(&e);
    return ok;
}
