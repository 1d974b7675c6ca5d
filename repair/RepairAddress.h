// The fault-report page address of this station: the configured page address followed by
// the station's identity values, exactly as the fault-report server reads them:
//
//   <page>?id=B(CompanyId)&name=U(CompanyName)&type=B(CompanyType)&dog=B(SerialNo)
//         &other=U(OtherInfo)&version=U(version)
//
// - Every value is trimmed first. The page address is used as decoded from RepairURL: not
//   trimmed, and a "?" already in it is not looked for.
// - B(x): Base64 of x's GBK bytes as TStrOper::EncodeBase64 writes it, put in as it is: "+",
//   "/" and "=" are not escaped, and a value of 57 bytes or more carries the CR LF the coder
//   puts after every 76 output characters. The server decodes these values itself.
// - U(x): UTF-8 bytes; A-Z a-z 0-9 and ! $ ' ( ) * - . @ _ stay, a blank becomes "+",
//   every other byte "%XX" (upper-case hex).
// The finished address is handed to the browser as an already encoded URL (QUrl::TolerantMode
// would re-encode the CR LF and the "+", so callers use QUrl::fromEncoded).
//
// Stateless; any thread.
#pragma once

#include "StationIdentity.h"

#include <QByteArray>
#include <QString>

namespace RepairAddress {

// The five values the address carries.
struct TRepairIdentity {
    QString CompanyType;
    QString CompanyId;
    QString CompanyName;
    QString SerialNo;
    QString OtherInfo;
};

// The values taken from the station identity with the launcher's rules: a company type
// "R02" is sent as "R01" and then, when UploadUser is longer than 12 characters, its
// characters 4 to 13 replace the company id; an empty company name is sent as "无".
TRepairIdentity FromStation(const TStationIdentity &station);

QString EncodeB(const QString &value);
QString EncodeU(const QString &value);

QString Build(const QString &pageAddress, const TRepairIdentity &identity, const QString &version);

} // namespace RepairAddress
