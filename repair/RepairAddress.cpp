/*
 * Derives the five address values from the station identity, then encodes and joins them.
 * FromStation applies the launcher's rules, EncodeB and EncodeU encode single values, and Build
 * joins them in a fixed order.
 */
#include "RepairAddress.h"

#include "ZARNPublic.h"

using namespace Qt::StringLiterals;

namespace RepairAddress {

TRepairIdentity FromStation(const TStationIdentity &station)
{
    TRepairIdentity id{station.CompanyType, station.CompanyId, station.CompanyName, station.SerialNo,
                       station.OtherInfo};
    // Example: a type "R02" with UploadUser "ABC1234567890" (13 characters) is sent as "R01" with
    // id "1234567890". If UploadUser is 12 characters or fewer, the id is kept.
    if (TStrOper::TrimStr(id.CompanyType) == u"R02"_s) {
        id.CompanyType = u"R01"_s;
        if (station.UploadUser.size() > 12)
            id.CompanyId = station.UploadUser.mid(3, 10);
    }
    if (TStrOper::TrimStr(id.CompanyName).isEmpty())
        id.CompanyName = u"无"_s;
    return id;
}

QString EncodeB(const QString &value)
{
    return TStrOper::EncodeBase64(TStrOper::TrimStr(value));
}

// Example: "A b&" becomes "A+b%26". Every byte of a multi-byte character is escaped separately,
// and a byte below 0x10 is padded, so 0x0A becomes "%0A".
QString EncodeU(const QString &value)
{
    static const QByteArray kept = QByteArrayLiteral("!$'()*-.@_");
    QString out;
    for (const char c : TStrOper::TrimStr(value).toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || kept.contains(c))
            out += QLatin1Char(c);
        else if (b == ' ')
            out += u'+';
        else
            out += u'%' + QString::number(b, 16).toUpper().rightJustified(2, u'0');
    }
    return out;
}

QString Build(const QString &pageAddress, const TRepairIdentity &identity, const QString &version)
{
    return pageAddress + u"?id="_s + EncodeB(identity.CompanyId) + u"&name="_s + EncodeU(identity.CompanyName)
        + u"&type="_s + EncodeB(identity.CompanyType) + u"&dog="_s + EncodeB(identity.SerialNo)
        + u"&other="_s + EncodeU(identity.OtherInfo) + u"&version="_s + EncodeU(version);
}

} // namespace RepairAddress
