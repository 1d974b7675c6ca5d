// TUnZipUpgrade: restores a companion program from its password-protected backup zip.
//
// The zip uses traditional PKWARE encryption (what the site's archivers write). Extraction
// is all or nothing: every entry is first read and checked into a staging folder inside the
// destination, and only when all of them came out whole (right password, intact data) are
// they moved into place, replacing same-named files. A zip that names anything outside the
// destination ("../x", "/etc/x", "C:\x", a folder reached through a link) or holds a link
// is refused before a single file is written. Unix permissions stored in the zip are kept
// (without set-id bits).
//
// No state: create one around one call, in any thread.
//
// BackupZip::Write makes such a zip (the demo's backup files, the tests' fixtures).
#pragma once

#include <QList>
#include <QPair>
#include <QString>

class TUnZipUpgrade
{
public:
    // True when every entry was extracted into destFolder. On failure the daily log gets
    // "解压缩文件" + zip path + "失败,错误:" + the reason, which also goes to *error.
    bool UnZip(const QString &zipPath, const QString &destFolder, const QString &password,
               QString *error = nullptr);
};

namespace BackupZip {

// (name inside the zip, file on disk) pairs; the names are written as given.
using Entries = QList<QPair<QString, QString>>;

// Creates or replaces zipPath with the files, each encrypted with the password (traditional
// PKWARE; no encryption when the password is empty) and carrying its Unix permissions.
bool Write(const QString &zipPath, const Entries &entries, const QString &password,
           QString *error = nullptr);

} // namespace BackupZip
