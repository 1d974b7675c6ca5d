// TUnZipUpgrade: restores a companion program from its password-protected backup zip.
//
// The zip uses traditional PKWARE encryption (what the site's archivers write). Extraction
// is all or nothing, in three steps:
//  1. check: every entry name stays inside the destination ("../x", "/etc/x", "C:\x" are
//     refused), is not too long, does not begin with a name of the staging folder's kind
//     (".unzip-..."), names no link or special file, appears once, and is not both a file
//     and a folder; with a password, every file is encrypted; the sizes the zip declares
//     stay within the bound. In the destination no link lies on the way of any entry, no
//     folder stands where a file goes and no file where a folder goes, and every existing
//     folder on the way really is inside it.
//  2. stage: every file is decrypted and unpacked into a staging folder ".unzip-XXXXXX"
//     inside the destination (same file system; locked while the restore runs, so that the
//     next restore removes one that a killed restore left behind, and only such a one),
//     counted against the bound as it comes
//     out, and must come out whole (right password, intact data, the declared size);
//     nothing is written past the size a file declares, past the bound, or past the
//     process's file-size limit, and a write the disk refuses ends the restore with the
//     system's reason ("No space left on device"). Then step 1's checks of the destination
//     run again.
//  3. move: the staged files are moved into place one by one, folders made one name at a
//     time without following a link; a replaced file is kept aside until the end. When a
//     move fails, everything moved is put back and every folder made is removed again; a
//     folder that cannot be made is named with the system's reason.
// A refused zip therefore leaves the destination as it was and creates nothing outside it.
// Unix permissions stored in the zip are kept (without set-id bits).
//
// The only setting is the bound of the unpacked size (MaxUnpackedBytes); create one around
// one call, in any thread. Test seam: SetMoveHook runs before each entry of the last step
// (with the entry's path relative to the destination), so a test can change the
// destination under a running restore; {} removes it.
//
// BackupZip::Write makes such a zip (the demo's backup files, the tests' fixtures).
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class TUnZipUpgrade
{
public:
    // Far above the real terminals' backups (tens of megabytes).
    static constexpr qint64 DefaultMaxUnpackedBytes = qint64(1024) * 1024 * 1024;

    // What the files may unpack to at most, all together. Every file and folder made (the
    // folders on the way included) counts in whole blocks of 4 KiB, as the disk keeps them,
    // so a zip of countless empty entries or deep folders is bounded too.
    qint64 MaxUnpackedBytes = DefaultMaxUnpackedBytes;

    // True when every entry was extracted into destFolder. On failure the daily log gets
    // "解压缩文件" + zip path + "失败,错误:" + the reason, which also goes to *error.
    bool UnZip(const QString &zipPath, const QString &destFolder, const QString &password,
               QString *error = nullptr);

    static void SetMoveHook(std::function<void(const QString &relative)> hook);
};

namespace BackupZip {

// (name inside the zip, file on disk) pairs; the names are written as given.
using Entries = QList<QPair<QString, QString>>;

// Creates or replaces zipPath with the files, each encrypted with the password (traditional
// PKWARE; no encryption when the password is empty) and carrying its Unix permissions.
bool Write(const QString &zipPath, const Entries &entries, const QString &password,
           QString *error = nullptr);

} // namespace BackupZip
