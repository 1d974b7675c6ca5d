// GBK ("ANSI" code page of the site's Windows peers) conversion, in one place.
// Everything that works on bytes (Base64, DES, ini files, the daily log, card-kit text)
// converts here; inside the programs text is QString. Safe from any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace Gbk {

// QString -> GBK bytes. Characters GBK cannot hold become '?'.
QByteArray encode(const QString &text);

// GBK bytes -> QString. Invalid sequences become U+FFFD.
QString decode(const QByteArray &bytes);

} // namespace Gbk
