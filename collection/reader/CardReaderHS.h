// Reader type "1": the kit libtermb.so in <program folder>Lib/HSDLL/.
//
// Creating the reader makes the kit folder the process's current folder for the rest of
// the run (the kit writes wz.txt and zp.bmp into the current folder). The kit's own
// results of OpenPort, FindCard and ClosePort are returned unchanged (1 = done).
#pragma once

#include "CardInfo.h"

#include <QLibrary>

class THSICCardFunction : public TIdCard
{
public:
    // The port is not used by this kit at creation.
    explicit THSICCardFunction(int port);
    THSICCardFunction(int port, const TCardKitEnv &env);
    ~THSICCardFunction() override;

    int OpenPort(int port, int baud) override;
    int FindCard(int port) override;
    int ReadCard(int port, TCardInfo &card) override;
    int ClosePort(int port) override;

    static QString LibraryName() { return QStringLiteral("libtermb.so"); }

    // Reads the kit's text file (wz.txt as bytes) into card; PhotoFile is left alone.
    // False when the number is refused (logged by the number check) or a line is missing
    // (the reason in *error). Touches no file, kit or database; safe from any thread.
    static bool ParseCardText(const QByteArray &text, TCardInfo &card,
                              const TRegionLookup &regionName,
                              QString *error = nullptr);

private:
    using IntFn = int (*)(int);
    using VoidFn = int (*)();
    using TextFn = int (*)(char *, int *);

    void Bind();
    bool GetIDCardInfo(TCardInfo &card);

    TCardKitEnv m_env;
    QString m_exePath;   // program folder, trailing '/'
    QString m_kitPath;   // Lib/HSDLL/ under it
    QLibrary m_lib;

    IntFn CVR_InitComm = nullptr;
    VoidFn CVR_Authenticate = nullptr;
    IntFn CVR_Read_Content = nullptr;
    VoidFn CVR_CloseComm = nullptr;
    // Bound with the others; the text file carries everything the program takes.
    TextFn GetPeopleName = nullptr;
    TextFn GetPeopleSex = nullptr;
    TextFn GetPeopleNation = nullptr;
    TextFn GetPeopleBirthday = nullptr;
    TextFn GetPeopleAddress = nullptr;
    TextFn GetPeopleIDCode = nullptr;
    TextFn GetDepartment = nullptr;
};
