// Reader type "3": the kit libSynIDCardAPI.so (with libWltRS.so and libsdtapi.so), kept
// in <program folder>Lib/XZXDLL/ and loaded from the program folder.
//
// Creation copies the kit's licence and libraries into place, binds the kit and sets its
// options; a refused option shows the application's box "提示" (so create the reader on
// the GUI thread) and the outcome is kept in the ReaderReady flag of the environment.
// OpenPort answers 0 without touching the kit while that flag is false.
#pragma once

#include "CardInfo.h"

#include <QByteArray>
#include <QLibrary>

// The fixed record the kit fills on a read: offsets and widths in bytes.
namespace XZXCardRecord {
constexpr int Size = 547;
struct Field { int offset; int width; };
constexpr Field Name{0, 32};
constexpr Field Sex{32, 6};
constexpr Field Nation{38, 20};
constexpr Field Birth{58, 18};
constexpr Field Address{76, 72};
constexpr Field CardNo{148, 38};
constexpr Field IssueOrg{186, 32};
constexpr Field Photo{292, 255};
// The bytes of a field up to its first zero byte, trimmed, as text.
QString Text(const QByteArray &record, Field field);
// The fields of a record into card; PhotoFile is the record's file name as written (the
// caller converts the picture). False when the number is refused (logged by the number
// check). Touches no file, kit or database; safe from any thread.
bool Parse(const QByteArray &record, TCardInfo &card,
           const TRegionLookup &regionName);
} // namespace XZXCardRecord

class TXZXIDCardFunction : public TIdCard
{
public:
    explicit TXZXIDCardFunction(int port);
    TXZXIDCardFunction(int port, const TCardKitEnv &env);
    ~TXZXIDCardFunction() override;

    int OpenPort(int port, int baud) override;
    int FindCard(int port) override;
    int ReadCard(int port, TCardInfo &card) override;
    int ClosePort(int port) override;

    static QString LibraryName() { return QStringLiteral("libSynIDCardAPI.so"); }
    // The kit's files copied into the program folder when missing there.
    static QStringList KitLibraries();

private:
    using IntFn = int (*)(int);
    using PathFn = int (*)(int, char *);
    using RFByteFn = int (*)(int, unsigned char, int);
    using BufferFn = int (*)(int, unsigned char *, int);
    using ReadFn = int (*)(int, int, unsigned char *);

    void Create(int port);
    bool Bind();
    // True for a bitmap that lies in the kit folder or the program folder (the kit's
    // current folder), symbolic links resolved: the only files ReadCard converts and deletes.
    bool IsKitPhoto(const QString &file) const;
    bool SetReaderOptions(int port);
    // Removes the converted picture and the photo the last record named, when it lies in
    // the folder the kit was told to write its photo to (the current folder).
    void removeStalePhoto();

    TCardKitEnv m_env;
    QString m_exePath;
    QString m_kitPath;
    QString m_lastPhotoFile;
    QLibrary m_lib;

    PathFn Syn_SetPhotoPath = nullptr;
    IntFn Syn_SetPhotoType = nullptr;
    IntFn Syn_SetPhotoName = nullptr;
    IntFn Syn_SetNationType = nullptr;
    IntFn Syn_SetSexType = nullptr;
    IntFn Syn_SetBornType = nullptr;
    RFByteFn Syn_SetMaxRFByte = nullptr;
    IntFn Syn_OpenPort = nullptr;
    BufferFn Syn_StartFindIDCard = nullptr;
    BufferFn Syn_SelectIDCard = nullptr;
    ReadFn Syn_ReadMsg = nullptr;
    IntFn Syn_ClosePort = nullptr;
};
