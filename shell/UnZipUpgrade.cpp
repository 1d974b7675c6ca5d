#include "UnZipUpgrade.h"

#include "Gbk.h"
#include "ZARNPublic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/stat.h>
#include <zip.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int ReadChunk = 64 * 1024;

// Passwords are taken as the site's Windows archivers take them: in the system code page.
QByteArray passwordBytes(const QString &password)
{
    return Gbk::encode(password);
}

QString zipErrorText(int code)
{
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&err));
    zip_error_fini(&err);
    return text;
}

QString archiveErrorText(zip_t *za)
{
    return QString::fromUtf8(zip_strerror(za));
}

// The entry name as a path relative to the destination, or empty when it would leave it.
// Backslashes count as separators (zips made on Windows); "." parts are dropped.
QString safeRelativePath(const QString &entryName)
{
    QString name = entryName;
    name.replace(u'\\', u'/');
    if (name.isEmpty() || name.startsWith(u'/') || (name.size() >= 2 && name.at(1) == u':'))
        return {};
    QStringList parts;
    for (const QString &part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".."_s)
            return {};
        if (part != u"."_s)
            parts.append(part);
    }
    return parts.join(u'/');
}

struct Entry {
    zip_uint64_t index = 0;
    QString relative;
    bool isDir = false;
    QFile::Permissions permissions;
    QString staged;
};

QFile::Permissions toPermissions(mode_t mode)
{
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    if (mode & S_IXUSR)
        p |= QFile::ExeOwner | QFile::ExeUser;
    if (mode & S_IRGRP)
        p |= QFile::ReadGroup;
    if (mode & S_IXGRP)
        p |= QFile::ExeGroup;
    if (mode & S_IROTH)
        p |= QFile::ReadOther;
    if (mode & S_IXOTH)
        p |= QFile::ExeOther;
    return p;
}

bool isInside(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root + u'/');
}

// Reads every entry's name and kind; refuses the zip when one would land outside the
// destination or is not a plain file or folder.
bool listEntries(zip_t *za, QList<Entry> *entries, QString *error)
{
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw) {
            *error = archiveErrorText(za);
            return false;
        }
        const QString name = QString::fromUtf8(raw);
        Entry e;
        e.index = zip_uint64_t(i);
        e.relative = safeRelativePath(name);
        e.isDir = name.endsWith(u'/') || name.endsWith(u'\\');
        // A folder entry "./" names the destination itself: harmless, nothing to make.
        const bool selfFolder = e.isDir && safeRelativePath(name + u"x"_s) == u"x"_s;
        if (e.relative.isEmpty() && !selfFolder) {
            *error = u"压缩包中的文件名超出目标文件夹:"_s + name;
            return false;
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        mode_t mode = 0644;
        if (zip_file_get_external_attributes(za, e.index, 0, &opsys, &attributes) == 0
            && opsys == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) {
            mode = mode_t(attributes >> 16);
            const mode_t type = mode & S_IFMT;
            if (type != 0 && type != S_IFREG && type != S_IFDIR) {
                *error = u"压缩包中的项目不是普通文件:"_s + name;
                return false;
            }
            if (type == S_IFDIR)
                e.isDir = true;
        }
        e.permissions = toPermissions(mode);
        if (!e.relative.isEmpty())
            entries->append(e);
    }
    return true;
}

// Decrypts and decompresses one entry into a file of the staging folder.
bool stageEntry(zip_t *za, Entry &e, const QString &stagingDir, QString *error)
{
    e.staged = stagingDir + u'/' + QString::number(e.index);
    zip_file_t *zf = zip_fopen_index(za, e.index, 0);
    if (!zf) {
        *error = e.relative + u":"_s + archiveErrorText(za);
        return false;
    }
    QFile out(e.staged);
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!ok)
        *error = e.relative + u":"_s + out.errorString();
    QByteArray buffer(ReadChunk, Qt::Uninitialized);
    while (ok) {
        const zip_int64_t n = zip_fread(zf, buffer.data(), zip_uint64_t(buffer.size()));
        if (n < 0) {
            *error = e.relative + u":"_s + QString::fromUtf8(zip_file_strerror(zf));
            ok = false;
        } else if (n == 0) {
            break;
        } else if (out.write(buffer.constData(), n) != n) {
            *error = e.relative + u":"_s + out.errorString();
            ok = false;
        }
    }
    const int closeCode = zip_fclose(zf);
    if (ok && closeCode != 0) {
        *error = e.relative + u":"_s + zipErrorText(closeCode);
        ok = false;
    }
    out.close();
    return ok && QFile::setPermissions(e.staged, e.permissions);
}

// Moves the staged files into place (replacing same-named files), making the zip's folders.
bool placeEntries(const QList<Entry> &entries, const QString &root, QString *error)
{
    QDir dir(root);
    for (const Entry &e : entries) {
        const QString target = root + u'/' + e.relative;
        const QString folder = e.isDir ? target : QFileInfo(target).absolutePath();
        if (!dir.mkpath(folder) || !isInside(QFileInfo(folder).canonicalFilePath(), root)) {
            *error = u"无法建立文件夹:"_s + folder;
            return false;
        }
        if (e.isDir)
            continue;
        if (QFileInfo(target).isDir()) {
            *error = u"同名文件夹已存在:"_s + target;
            return false;
        }
        if (std::rename(QFile::encodeName(e.staged).constData(), QFile::encodeName(target).constData()) != 0) {
            *error = u"无法写入文件:"_s + target;
            return false;
        }
    }
    return true;
}

bool extract(const QString &zipPath, const QString &destFolder, const QString &password, QString *error)
{
    const QString root = QDir(destFolder).canonicalPath();
    if (root.isEmpty()) {
        *error = u"目标文件夹不存在:"_s + destFolder;
        return false;
    }
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &code);
    if (!za) {
        *error = zipErrorText(code);
        return false;
    }
    const QByteArray secret = passwordBytes(password);
    zip_set_default_password(za, secret.isEmpty() ? nullptr : secret.constData());

    QList<Entry> entries;
    bool ok = listEntries(za, &entries, error);
    QTemporaryDir staging(root + u"/.unzip-XXXXXX"_s);
    if (ok && !staging.isValid()) {
        *error = staging.errorString();
        ok = false;
    }
    for (qsizetype i = 0; ok && i < entries.size(); ++i) {
        if (!entries[i].isDir)
            ok = stageEntry(za, entries[i], staging.path(), error);
    }
    zip_discard(za);
    return ok && placeEntries(entries, root, error);
}

} // namespace

bool TUnZipUpgrade::UnZip(const QString &zipPath, const QString &destFolder, const QString &password,
                          QString *error)
{
    QString reason;
    bool ok = false;
    try {
        ok = extract(zipPath, destFolder, password, &reason);
    } catch (const std::exception &e) {
        reason = QString::fromLocal8Bit(e.what());
    }
    if (!ok) {
        TFileOper::WriteLog(u"解压缩文件"_s + zipPath + u"失败,错误:"_s + reason);
        if (error)
            *error = reason;
    }
    return ok;
}

namespace BackupZip {

bool Write(const QString &zipPath, const Entries &entries, const QString &password, QString *error)
{
    QString reason;
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) {
        if (error)
            *error = zipErrorText(code);
        return false;
    }
    const QByteArray secret = passwordBytes(password);
    for (const auto &[name, file] : entries) {
        zip_source_t *src = zip_source_file(za, QFile::encodeName(file).constData(), 0, 0);
        const zip_int64_t index = src ? zip_file_add(za, name.toUtf8().constData(), src,
                                                     ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8)
                                      : -1;
        if (index < 0) {
            if (src)
                zip_source_free(src);
            reason = file + u":"_s + archiveErrorText(za);
            break;
        }
        struct stat st {};
        const mode_t mode = ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_mode : (S_IFREG | 0644);
        if (zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(mode) << 16) != 0
            || (!secret.isEmpty()
                && zip_file_set_encryption(za, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, secret.constData()) != 0)) {
            reason = name + u":"_s + archiveErrorText(za);
            break;
        }
    }
    if (reason.isEmpty() && zip_close(za) == 0)
        return true;
    if (reason.isEmpty())
        reason = archiveErrorText(za);
    zip_discard(za);
    if (error)
        *error = reason;
    return false;
}

} // namespace BackupZip
