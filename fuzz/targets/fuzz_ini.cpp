// The ini reader/writer over any file content (Config.ini and the other files in Config/,
// written by people and by peers on Windows): reading every entry, writing back unchanged,
// and setting a value from outside (the service telephone) that must read back as set.
// Input: file content, then the value, cut at the part marker.
#include "FuzzSupport.h"
#include "Gbk.h"
#include "IniFile.h"

using namespace Qt::StringLiterals;

namespace {

struct Entry {
    QString section, key, value;
    bool operator==(const Entry &) const = default;
};

QList<Entry> entries(const GbkIniFile &ini)
{
    QList<Entry> out;
    const QStringList sections = ini.sections();
    for (const QString &section : sections) {
        const QStringList keys = ini.keys(section);
        for (const QString &key : keys)
            out.append({section, key, ini.value(section, key)});
    }
    return out;
}

// What the reader gives back for a value: blanks and tabs around it dropped, then one pair
// of matching quotes.
QString readBack(const QString &value)
{
    QString v = value;
    while (!v.isEmpty() && (v.front() == u' ' || v.front() == u'\t'))
        v.remove(0, 1);
    while (!v.isEmpty() && (v.back() == u' ' || v.back() == u'\t'))
        v.chop(1);
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OrvoFuzz::setUp();
    const QList<QByteArray> in = OrvoFuzz::parts(OrvoFuzz::bytes(data, size), 2);

    GbkIniFile ini(QString{});
    ini.loadBytes(in.at(0));
    const QList<Entry> before = entries(ini);

    // Written back, the file reads as it did.
    GbkIniFile again(QString{});
    again.loadBytes(ini.bytes());
    ORVO_FUZZ_CHECK(entries(again) == before);

    // A value from outside: either refused or read back as set, in memory and from the file.
    const QString value = Gbk::decode(Gbk::encode(QString::fromUtf8(in.at(1))));
    if (ini.setValue(u"SysInfo"_s, u"CompanyTel"_s, value)) {
        ORVO_FUZZ_CHECK(ini.value(u"SysInfo"_s, u"CompanyTel"_s) == readBack(value));
        GbkIniFile written(QString{});
        written.loadBytes(ini.bytes());
        ORVO_FUZZ_CHECK(written.value(u"SysInfo"_s, u"CompanyTel"_s) == readBack(value));
    } else {
        ORVO_FUZZ_CHECK(value.contains(u'\r') || value.contains(u'\n'));
    }
    return 0;
}
