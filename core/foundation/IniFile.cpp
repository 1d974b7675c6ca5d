/*
 * Keeps an ini file as a list of lines, each holding its raw bytes and its GBK-decoded text. load
 * reads the file through loadBytes, and each query parses the texts again on every call. setValue
 * changes or inserts single lines and re-encodes their bytes, while save writes all raw bytes back
 * through bytes(). sectionRange and findKey are the shared look-ups: a section is the span from
 * its first matching header to the next header.
 */
#include "IniFile.h"

#include "Gbk.h"

#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

GbkIniFile::GbkIniFile(const QString &filePath)
    : m_path(filePath)
{
}

bool GbkIniFile::load(QString *error)
{
    // Clearing first means a missing file leaves an empty object with fileExisted false.
    m_lines.clear();
    m_existed = false;
    QFile file(m_path);
    // Nothing is read here; a later save creates the file.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    m_existed = true;
    loadBytes(file.readAll());
    return true;
}

void GbkIniFile::loadBytes(const QByteArray &all)
{
    m_lines.clear();
    if (all.isEmpty())
        return;
    QList<QByteArray> parts = all.split('\n');
    // "a\r\nb\r\n" splits into "a\r", "b\r" and "", so this gives two lines and no blank third
    // one.
    if (parts.last().isEmpty())
        parts.removeLast(); // the file ended with a line end
    for (QByteArray &p : parts) {
        // Lines that end with LF alone are read as well; save writes every line back with CR LF.
        if (p.endsWith('\r'))
            p.chop(1);
        // The raw bytes are kept, so lines that never change are written back byte for byte, even
        // when they do not decode.
        m_lines.append({p, Gbk::decode(p)});
    }
    // A UTF-8 byte-order mark written by some editor must not hide the first section.
    if (!m_lines.isEmpty() && m_lines.first().text.startsWith(QChar(0xFEFF)))
        m_lines.first().text.remove(0, 1);
}

QByteArray GbkIniFile::bytes() const
{
    QByteArray out;
    for (const Line &line : std::as_const(m_lines)) {
        // The last line gets CR LF as well, so a file without a final line end gains one.
        out += line.raw;
        out += "\r\n";
    }
    return out;
}

bool GbkIniFile::save(QString *error)
{
    const QByteArray out = bytes();
    // QSaveFile writes to a temporary file and commit() renames it; when any step fails, the old
    // file stays as it was.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // After a save that worked, fileExisted reports true even for a file that was just created.
    m_existed = true;
    return true;
}

// Leading and trailing blanks and tabs, as the Windows profile functions drop them.
static QString trimBlanks(const QString &s)
{
    qsizetype b = 0, e = s.size();
    // Only spaces and tabs are dropped; other whitespace stays part of the name or value.
    while (b < e && (s.at(b) == u' ' || s.at(b) == u'\t'))
        ++b;
    while (e > b && (s.at(e - 1) == u' ' || s.at(e - 1) == u'\t'))
        --e;
    return s.mid(b, e - b);
}

bool GbkIniFile::sectionName(const QString &line, QString &name)
{
    const QString t = trimBlanks(line);
    if (!t.startsWith(u'['))
        return false;
    // The first ']' closes the name and anything after it is ignored: "[Main] ; note" gives
    // "Main".
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return false;
    name = trimBlanks(t.mid(1, close - 1));
    return true;
}

bool GbkIniFile::keyName(const QString &line, QString &name, QString *rawValue)
{
    const QString t = trimBlanks(line);
    // A header line, even "[x" without ']', is never taken as a key.
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'['))
        return false;
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0)
        return false;
    // The split is at the first '=', so "url = a=b" gives the name "url" and the raw value " a=b".
    name = trimBlanks(t.left(eq));
    if (rawValue)
        *rawValue = t.mid(eq + 1);
    return true;
}

void GbkIniFile::sectionRange(const QString &section, int &header, int &end) const
{
    header = -1;
    end = -1;
    const QString wanted = trimBlanks(section);
    for (int i = 0; i < m_lines.size(); ++i) {
        QString name;
        if (!sectionName(m_lines.at(i).text, name))
            continue;
        // Once the section is found, the next header of any name ends it; a later header with the
        // same name is never searched.
        if (header >= 0) {
            end = i;
            return;
        }
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            header = i;
    }
    // The last section runs to the end of the file.
    if (header >= 0)
        end = int(m_lines.size());
}

int GbkIniFile::findKey(int begin, int end, const QString &key) const
{
    const QString wanted = trimBlanks(key);
    for (int i = begin; i < end; ++i) {
        QString name;
        // When a key appears twice, the first line wins.
        if (keyName(m_lines.at(i).text, name) && name.compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool GbkIniFile::hasSection(const QString &section) const
{
    int header, end;
    sectionRange(section, header, end);
    return header >= 0;
}

bool GbkIniFile::hasKey(const QString &section, const QString &key) const
{
    int header, end;
    sectionRange(section, header, end);
    return header >= 0 && findKey(header + 1, end, key) >= 0;
}

QString GbkIniFile::value(const QString &section, const QString &key, const QString &defaultValue) const
{
    int header, end;
    sectionRange(section, header, end);
    if (header < 0)
        return defaultValue;
    const int at = findKey(header + 1, end, key);
    if (at < 0)
        return defaultValue;
    QString name, raw;
    keyName(m_lines.at(at).text, name, &raw);
    QString v = trimBlanks(raw);
    // Quotes are removed only when both ends match: 'x' gives x, while "x' stays as it is.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

bool GbkIniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    auto breaksLine = [](const QString &s) { return s.contains(u'\r') || s.contains(u'\n'); };
    // An empty key is refused, but an empty value is allowed.
    if (breaksLine(section) || breaksLine(key) || breaksLine(value) || trimBlanks(key).isEmpty())
        return false;

    int header, end;
    sectionRange(section, header, end);
    if (header < 0) {
        // Keep a blank line between the last section and the new one for the human reader.
        if (!m_lines.isEmpty() && !trimBlanks(m_lines.last().text).isEmpty())
            m_lines.append({QByteArray(), QString()});
        const QString head = u'[' + trimBlanks(section) + u']';
        m_lines.append({Gbk::encode(head), head});
        header = int(m_lines.size()) - 1;
        end = int(m_lines.size());
    }
    const int at = findKey(header + 1, end, key);
    if (at >= 0) {
        QString name;
        // The key keeps the spelling the file has, but blanks around '=' are lost: "Port = 80" set
        // to 8080 becomes "Port=8080".
        keyName(m_lines.at(at).text, name);
        const QString text = name + u'=' + value;
        m_lines[at] = {Gbk::encode(text), text};
        return true;
    }
    // New key: after the section's last entry, before the blank lines that end it.
    int insertAt = end;
    // With the lines [A], a=1, a blank line and [B], end points at [B]; stepping back over the
    // blank line puts the new key right after a=1.
    while (insertAt > header + 1 && trimBlanks(m_lines.at(insertAt - 1).text).isEmpty())
        --insertAt;
    const QString text = trimBlanks(key) + u'=' + value;
    m_lines.insert(insertAt, {Gbk::encode(text), text});
    return true;
}

QStringList GbkIniFile::sections() const
{
    QStringList out;
    // A section that appears twice is listed twice.
    for (const Line &line : m_lines) {
        QString name;
        if (sectionName(line.text, name))
            out.append(name);
    }
    return out;
}

QStringList GbkIniFile::keys(const QString &section) const
{
    QStringList out;
    int header, end;
    sectionRange(section, header, end);
    if (header < 0)
        return out;
    // Only the keys after the first header that matches are listed.
    for (int i = header + 1; i < end; ++i) {
        QString name;
        if (keyName(m_lines.at(i).text, name))
            out.append(name);
    }
    return out;
}
