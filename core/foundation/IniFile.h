// Reader/writer for the ini files the programs share with their peers on Windows: GBK
// bytes, "[section]" headers, "key=value" lines, ";" comments, CR LF line ends. Section and
// key names are matched without regard to case. Updating a key rewrites only that line;
// every other line (comments, blank lines, unknown entries, bytes that are not valid GBK)
// is written back exactly as it was read.
//
// One object per use; not shared between threads. The file is replaced atomically on save,
// so a reader in another process sees either the old or the new file.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class GbkIniFile
{
public:
    explicit GbkIniFile(const QString &filePath);

    // Reads the file. A missing file is not an error: it reads as empty.
    bool load(QString *error = nullptr);
    // Writes the lines back with CR LF ends (creating the file when needed).
    bool save(QString *error = nullptr);
    // The same reading and writing on bytes in memory (load() and save() use them).
    void loadBytes(const QByteArray &bytes);
    QByteArray bytes() const;

    bool fileExisted() const { return m_existed; }
    QString filePath() const { return m_path; }

    bool hasSection(const QString &section) const;
    bool hasKey(const QString &section, const QString &key) const;
    // Surrounding blanks and one pair of matching quotes ("..." or '...') are removed.
    QString value(const QString &section, const QString &key,
                  const QString &defaultValue = QString()) const;
    // Adds the section at the end and the key at the end of its section when missing.
    // Names and values holding CR or LF would break the file: refused (false).
    bool setValue(const QString &section, const QString &key, const QString &value);

    QStringList sections() const;
    QStringList keys(const QString &section) const;

private:
    struct Line
    {
        QByteArray raw;  // as read, without its line end
        QString text;    // decoded
    };
    // Index range [begin, end) of the lines after the first header matching section;
    // begin = -1 when there is none.
    void sectionRange(const QString &section, int &header, int &end) const;
    int findKey(int begin, int end, const QString &key) const;
    static bool sectionName(const QString &line, QString &name);
    static bool keyName(const QString &line, QString &name, QString *rawValue = nullptr);

    QString m_path;
    QList<Line> m_lines;
    bool m_existed = false;
};
