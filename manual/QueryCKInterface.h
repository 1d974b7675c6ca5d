// TQueryCKInterface: the resident-population query, which looks a resident ID number up in
// the national register over HTTP (item S0046).
//
// One object per query, on the GUI thread (the wait panel creates it and frees it). The
// request is one form POST of CardId, password, regionid and queryip, each value
// percent-encoded; the answer is a JSON object. The post blocks the calling thread for at
// most the read time-out (HttpFormPost: no event loop runs meanwhile), and redirects are
// followed only within the same scheme, host and port: the password in the body never
// reaches another host. The password is never written to the log.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

struct TLPersonInfo;

class TQueryCKInterface
{
public:
    static constexpr int DefaultReadTimeoutMs = 30000;

    // url: item S0046; password: item S0047 (or its default); regionId: the first four
    // characters of CompanyId; regionName: code -> name of T_REGION (Field4 of the answer).
    TQueryCKInterface(const QString &url, const QString &password, const QString &regionId,
                      std::function<QString(const QString &code)> regionName = {});

    // person.CardNum must be set. True when the register found the person; then the answer
    // is in person (see ParseQueryResult). Failures are logged and give false.
    bool QueryPersonInfo(TLPersonInfo &person);

    // Reads one answer into person. IsSuccess true: Name, Sex, Nation, BirthDay, Region,
    // Address and Field1 (photo, Base64), Field2 (nation's name), Field3 (birth date as
    // written), Field4 (region's name); true. Otherwise Field10 := Msg; false.
    bool ParseQueryResult(const QString &answer, TLPersonInfo &person);

    // The form body as QueryPersonInfo posts it.
    QByteArray FormBody(const QString &cardId, const QString &localIp) const;

    // Read time-out of every query in this process; tests shorten it. <= 0 restores 30 s.
    static void SetReadTimeoutMs(int ms);
    static int ReadTimeoutMs();

private:
    QString m_url;
    QString m_password;
    QString m_regionId;
    std::function<QString(const QString &)> m_regionName;
};
