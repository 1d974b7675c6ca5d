// TQueryZdryInterface: asks the remote key-person service whether a card number belongs
// to a key person.
//
// One object serves one comparison (TOnlineCompare creates it per run, nothing is cached).
// Use it on the thread that stores the person (the GUI thread at the station).
//
// The request is one form POST of validate=<JSON>&params=<JSON>&queryip=<local address>,
// each value percent-encoded, to the address in item S0051. It runs on a short-lived worker
// thread with its own network manager, and the calling thread waits for that thread without
// an event loop: the window does not answer while the service is asked (at most the read
// time-out, 30 s without a byte moving), but no card, timer or message can run through the
// half-stored person meanwhile. Redirects are followed only to the same scheme, host and
// port, so the account cannot be carried to another host. The account's password is never
// written to the log.
#pragma once

#include <QByteArray>
#include <QString>

struct TLPersonInfo;

// What the request carries besides the card number. The station takes it from TDM_Config
// (item S0050 in five parts, item S0051) and the station identity (CompanyType);
// OrvoManual fills it from its own data module and command line.
struct TZdryQueryAccount {
    QString Url;            // S0051
    QString Uid;            // S0050 part 1
    QString Pwd;            // S0050 part 2 (secret: never logged)
    QString UserCardId;     // S0050 part 3
    QString UserName;       // S0050 part 4
    QString UserDept;       // S0050 part 5
    QString Hcly;           // CompanyType of the station

    // From TDM_Config::instance() and TDM_Main::instance(); empty fields when they are missing.
    static TZdryQueryAccount fromStation();
};

class TQueryZdryInterface
{
public:
    static constexpr int DefaultReadTimeoutMs = 30000;

    // account: who asks and where; the default is the station's (TZdryQueryAccount::fromStation()).
    TQueryZdryInterface();
    explicit TQueryZdryInterface(const TZdryQueryAccount &account);
    ~TQueryZdryInterface();

    TQueryZdryInterface(const TQueryZdryInterface &) = delete;
    TQueryZdryInterface &operator=(const TQueryZdryInterface &) = delete;

    // person.CardNum must be set. True when the service found a key person; then the
    // answer is in person's Name, Sex, Nation, BirthDay, Region, Address, Field1 (key-person
    // number), Field2 (type list "code name,code name"), Field3 (height) and Field6 (owning
    // organisation). Failures are logged and give false.
    bool QueryKeyPerson(TLPersonInfo &person);

    // Reads one answer text into person. True when code was "1" and result was read.
    bool ParseKeyPersonResult(const QString &answer, TLPersonInfo &person);

    // The two JSON texts and the form body exactly as QueryKeyPerson sends them (members in
    // the service's order, indented, every non-ASCII character escaped).
    QString ValidateJson() const;
    QString ParamsJson(const QString &cardNum) const;
    QByteArray FormBody(const QString &cardNum, const QString &localIp) const;

    // OrvoManual's build reads "code" as a whole number instead of a text.
    bool CodeAsInteger = false;

    // Read time-out of every request in this process; tests shorten it. <= 0 restores 30 s.
    static void SetReadTimeoutMs(int ms);
    static int ReadTimeoutMs();

private:
    TZdryQueryAccount m_account;
};
