#include "Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace Gbk {

QByteArray encode(const QString &text)
{
    QStringEncoder encoder("GBK");
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

QString decode(const QByteArray &bytes)
{
    QStringDecoder decoder("GBK");
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    // The decoder keeps a cut-off sequence at the end (a lead byte without its second
    // byte) for a next call that never comes, and the byte would vanish. A line end fed
    // after it turns it into U+FFFD, then comes out itself and is dropped again.
    QString text = decoder.decode(bytes);
    text += decoder.decode(QByteArrayView("\n", 1));
    text.chop(1);
    return text;
}

} // namespace Gbk
