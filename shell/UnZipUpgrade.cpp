#include "UnZipUpgrade.h"

#include "Gbk.h"
#include "ZARNPublic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <zip.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int ReadChunk = 64 * 1024;
constexpr qint64 BlockSize = 4096;
constexpr qsizetype MaxNameBytes = 255;
constexpr qsizetype MaxPathBytes = 4095;
// The staging folder inside the destination: this, then six random characters.
constexpr auto StagingPrefix = QLatin1StringView(".unzip-");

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

// What a size takes on disk, in whole blocks; an empty file or a folder takes one.
qint64 blocksOf(qint64 size)
{
    return std::max<qint64>(1, (size + BlockSize - 1) / BlockSize) * BlockSize;
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

struct Entry {
    zip_uint64_t index = 0;
    QString name;          // as the zip has it, for messages
    QString relative;
    bool isDir = false;
    zip_uint64_t size = 0; // as declared
    QFile::Permissions permissions;
    QString staged;        // file name in the staging folder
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

// Every path a zip makes, as a tree of names: a deep path costs its length once, however
// many entries lie below it.
class PathTree
{
public:
    enum Kind : char { Folder, File };
    // The node of `name` below `parent` (-1: the destination itself); -1 when there is none.
    int find(int parent, const QString &name) const { return m_nodes.value({parent, name}, -1); }
    int add(int parent, const QString &name, Kind kind)
    {
        const int id = int(m_kinds.size());
        m_nodes.insert({parent, name}, id);
        m_kinds.append(kind);
        return id;
    }
    Kind kind(int node) const { return m_kinds.at(node); }
    int size() const { return int(m_kinds.size()); }

private:
    QHash<QPair<int, QString>, int> m_nodes;
    QList<Kind> m_kinds;
};

// Reads every entry's name, kind and size and checks the zip on its own: names inside the
// destination, plain files and folders only, no name twice, no name both a file and a
// folder, every file encrypted when there is a password, the declared sizes within bound.
bool listEntries(zip_t *za, bool encrypted, qint64 bound, QList<Entry> *entries, PathTree *tree, QString *error)
{
    const zip_int64_t count = zip_get_num_entries(za, 0);
    QSet<QString> names;
    qint64 total = 0;
    bool anyFile = false;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        zip_stat_t st;
        zip_stat_init(&st);
        if (!raw || zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0) {
            *error = archiveErrorText(za);
            return false;
        }
        Entry e;
        e.index = zip_uint64_t(i);
        e.name = QString::fromUtf8(raw);
        e.relative = safeRelativePath(e.name);
        e.isDir = e.name.endsWith(u'/') || e.name.endsWith(u'\\');
        e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        // A folder entry "./" names the destination itself: harmless, nothing to make.
        const bool selfFolder = e.isDir && safeRelativePath(e.name + u"x"_s) == u"x"_s;
        if (e.relative.isEmpty() && !selfFolder) {
            *error = u"压缩包中的文件名超出目标文件夹:"_s + e.name;
            return false;
        }
        bool tooLong = QFile::encodeName(e.relative).size() > MaxPathBytes;
        for (const QString &part : e.relative.split(u'/', Qt::SkipEmptyParts))
            tooLong = tooLong || QFile::encodeName(part).size() > MaxNameBytes;
        if (tooLong) {
            *error = u"压缩包中的文件名过长:"_s + e.name;
            return false;
        }
        // The staging folder gets its random name only after this check, and one left by a
        // restore that was cut off may lie beside it: such names belong to the restore.
        if (e.relative.section(u'/', 0, 0).startsWith(StagingPrefix)) {
            *error = u"压缩包中的文件名与解压临时文件夹冲突:"_s + e.name;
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
                *error = u"压缩包中的项目不是普通文件:"_s + e.name;
                return false;
            }
            if (type == S_IFDIR)
                e.isDir = true;
        }
        e.permissions = toPermissions(mode);
        if (!e.isDir && encrypted) {
            const bool isEncrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
            if (!isEncrypted) {
                *error = u"压缩包中的文件未加密:"_s + e.name;
                return false;
            }
        }
        total += e.isDir ? 0 : blocksOf(qint64(std::min<zip_uint64_t>(e.size, zip_uint64_t(bound) + 1))) - BlockSize;
        if (!e.relative.isEmpty()) {
            if (names.contains(e.relative)) {
                *error = u"压缩包中的文件名重复:"_s + e.name;
                return false;
            }
            names.insert(e.relative);
            // Each folder and file made takes its block, the folders between included.
            const QStringList parts = e.relative.split(u'/');
            int node = -1;
            for (qsizetype k = 0; k < parts.size(); ++k) {
                const PathTree::Kind kind = k + 1 < parts.size() || e.isDir ? PathTree::Folder : PathTree::File;
                const int known = tree->find(node, parts.at(k));
                if (known >= 0 && tree->kind(known) != kind) {
                    *error = u"压缩包中的文件与文件夹同名:"_s + parts.mid(0, k + 1).join(u'/');
                    return false;
                }
                if (known < 0)
                    total += BlockSize;
                node = known >= 0 ? known : tree->add(node, parts.at(k), kind);
            }
        }
        if (total > bound) {
            *error = u"压缩包解压后超过上限"_s + megabytes(bound) + u"MB"_s;
            return false;
        }
        if (e.relative.isEmpty())
            continue;
        anyFile = anyFile || !e.isDir;
        entries->append(e);
    }
    // With a password, only what it opens may come in: a zip of bare folders proves nothing.
    if (encrypted && !anyFile) {
        *error = u"压缩包中没有加密的文件"_s;
        return false;
    }
    return true;
}

// What lies at a path, looked at without following a link at its end.
enum class Kind { Missing, File, Folder, Link, Other };

Kind kindAt(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? Kind::Missing : Kind::Other;
    if (S_ISLNK(st.st_mode))
        return Kind::Link;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    return S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
}

// Checks the destination against what the zip makes there: no link on the way of any entry
// or in its place, no file or other thing where a folder goes, no folder where a file goes,
// and every existing folder on the way really inside the destination.
bool checkDestination(const QList<Entry> &entries, const PathTree &tree, const QString &root, QString *error)
{
    enum Seen : char { Unseen, Fine, LinkThere, FileThere };
    QList<Seen> seen(tree.size(), Unseen);   // by node of the tree, for its folders
    for (const Entry &e : entries) {
        const QStringList parts = e.relative.split(u'/');
        QString path = root;
        int node = -1;
        for (qsizetype k = 0; k < parts.size(); ++k) {
            path += u'/' + parts.at(k);
            node = tree.find(node, parts.at(k));
            if (tree.kind(node) == PathTree::File)
                break;
            if (seen.at(node) == Unseen) {
                const Kind kind = kindAt(path);
                seen[node] = kind == Kind::Link                                                      ? LinkThere
                             : kind == Kind::Folder && !isInside(QFileInfo(path).canonicalFilePath(), root) ? LinkThere
                             : kind == Kind::Folder || kind == Kind::Missing                          ? Fine
                                                                                                      : FileThere;
            }
            if (seen.at(node) == LinkThere) {
                *error = u"目标文件夹中有链接:"_s + path;
                return false;
            }
            if (seen.at(node) == FileThere) {
                *error = u"同名文件已存在:"_s + path;
                return false;
            }
        }
        if (e.isDir)
            continue;
        switch (kindAt(path)) {
        case Kind::Missing:
        case Kind::File:
            break;
        case Kind::Folder:
            *error = u"同名文件夹已存在:"_s + path;
            return false;
        case Kind::Link:
            *error = u"目标文件夹中有链接:"_s + path;
            return false;
        case Kind::Other:
            *error = u"目标位置不是普通文件:"_s + path;
            return false;
        }
    }
    return true;
}

// The most this process may write into one file. A write past it makes the kernel end the
// process (SIGXFSZ) before the staging folder could be removed, so it is never made.
qint64 fileSizeLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
        || limit.rlim_cur > rlim_t(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return qint64(limit.rlim_cur);
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes all of data, or returns false with errno set. After a write that the disk took only
// in part QFile knows no cause ("Unknown error"); the system's own says "disk full".
bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Decrypts and decompresses one entry into a file of the staging folder. Nothing goes to
// the disk beyond the size the zip declares, nor beyond the bound (counted beyond the
// file's first block, which was counted with the names), so an entry that inflates to far
// more than it claims costs no more than its claim; and it must come out whole.
bool stageEntry(zip_t *za, Entry &e, const QString &stagingDir, qint64 bound, qint64 *used, QString *error)
{
    e.staged = stagingDir + u'/' + QString::number(e.index);
    zip_file_t *zf = zip_fopen_index(za, e.index, 0);
    if (!zf) {
        *error = e.relative + u":"_s + archiveErrorText(za);
        return false;
    }
    // Unbuffered, written through its descriptor: a write the disk refuses fails here, not
    // unseen when the file is closed.
    QFile out(e.staged);
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    if (!ok)
        *error = e.relative + u":"_s + out.errorString();
    QByteArray buffer(ReadChunk, Qt::Uninitialized);
    qint64 written = 0;
    const qint64 before = *used;
    const qint64 sizeLimit = fileSizeLimit();
    const QString sizeMismatch = u"压缩包中的文件大小与记录不符:"_s + e.name;
    while (ok) {
        const zip_int64_t n = zip_fread(zf, buffer.data(), zip_uint64_t(buffer.size()));
        if (n < 0) {
            *error = e.relative + u":"_s + QString::fromUtf8(zip_file_strerror(zf));
            ok = false;
        } else if (n == 0) {
            break;
        } else if (zip_uint64_t(written + n) > e.size) {
            *error = sizeMismatch;
            ok = false;
        } else if (before + blocksOf(written + n) - BlockSize > bound) {
            *error = u"压缩包解压后超过上限"_s + megabytes(bound) + u"MB"_s;
            ok = false;
        } else if (written + n > sizeLimit) {
            *error = e.relative + u":"_s + systemError(EFBIG);
            ok = false;
        } else if (!writeAll(out.handle(), buffer.constData(), n)) {
            *error = e.relative + u":"_s + systemError(errno);
            ok = false;
        } else {
            written += n;
        }
    }
    const int closeCode = zip_fclose(zf);
    if (ok && closeCode != 0) {
        *error = e.relative + u":"_s + zipErrorText(closeCode);
        ok = false;
    }
    if (ok && zip_uint64_t(written) != e.size) {
        *error = sizeMismatch;
        ok = false;
    }
    out.close();
    *used = before + blocksOf(written) - BlockSize;
    return ok && QFile::setPermissions(e.staged, e.permissions);
}

// The file descriptor of a folder, closed with the object.
class FolderHandle
{
public:
    explicit FolderHandle(int fd = -1) : m_fd(fd) {}
    ~FolderHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;
    FolderHandle(FolderHandle &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FolderHandle &operator=(FolderHandle &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int fd() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

FolderHandle openFolderAt(int parent, const QString &name)
{
    return FolderHandle(::openat(parent, QFile::encodeName(name).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::function<void(const QString &)> &moveHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// The moves of the last step, kept so that a failure can undo them.
struct Journal {
    QStringList madeFolders;                   // relative, in the order made
    QList<QPair<QString, QString>> placed;     // relative target, its old file in the staging
                                               // folder ("" when there was none)
};

// Opens the folder `relative` below the root one name at a time, never through a link,
// making the missing ones (noted in the journal). When it cannot, *failure is the system's
// error code (taken before any handle is closed).
FolderHandle openFolder(int rootFd, const QString &relative, Journal *journal, int *failure)
{
    FolderHandle current(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    if (!current.isValid()) {
        *failure = errno;
        return FolderHandle();
    }
    QString walked;
    for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts)) {
        walked = walked.isEmpty() ? part : walked + u'/' + part;
        FolderHandle next = openFolderAt(current.fd(), part);
        if (!next.isValid() && errno == ENOENT) {
            if (::mkdirat(current.fd(), QFile::encodeName(part).constData(), 0755) != 0) {
                *failure = errno;
                return FolderHandle();
            }
            journal->madeFolders.append(walked);
            next = openFolderAt(current.fd(), part);
        }
        if (!next.isValid()) {
            *failure = errno;
            return FolderHandle();
        }
        current = std::move(next);
    }
    return current;
}

// Moves the staged files into place, making the zip's folders; a replaced file goes into
// the staging folder under "old-<index>".
bool placeEntries(const QList<Entry> &entries, const QString &root, const QString &staging, Journal *journal,
                  QString *error)
{
    const FolderHandle rootFd(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const FolderHandle stagingFd(::open(QFile::encodeName(staging).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!rootFd.isValid() || !stagingFd.isValid()) {
        *error = u"无法打开目标文件夹:"_s + root;
        return false;
    }
    for (const Entry &e : entries) {
        if (moveHook())
            moveHook()(e.relative);
        const qsizetype slash = e.relative.lastIndexOf(u'/');
        const QString folder = e.isDir ? e.relative : e.relative.left(std::max<qsizetype>(slash, 0));
        int failure = 0;
        const FolderHandle dir = openFolder(rootFd.fd(), folder, journal, &failure);
        if (!dir.isValid()) {
            *error = u"无法建立文件夹:"_s + root + u'/' + folder + u':' + systemError(failure);
            return false;
        }
        if (e.isDir)
            continue;
        const QByteArray name = QFile::encodeName(e.relative.mid(slash + 1));
        const QByteArray staged = QFile::encodeName(QFileInfo(e.staged).fileName());
        const QString target = root + u'/' + e.relative;
        struct stat st {};
        QString old;
        if (::fstatat(dir.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(st.st_mode)) {
                *error = u"无法写入文件:"_s + target;
                return false;
            }
            old = u"old-"_s + QString::number(e.index);
            if (::renameat2(dir.fd(), name.constData(), stagingFd.fd(), QFile::encodeName(old).constData(),
                            RENAME_NOREPLACE) != 0) {
                *error = u"无法写入文件:"_s + target;
                return false;
            }
        }
        if (::renameat2(stagingFd.fd(), staged.constData(), dir.fd(), name.constData(), RENAME_NOREPLACE) != 0) {
            if (!old.isEmpty())
                ::renameat(stagingFd.fd(), QFile::encodeName(old).constData(), dir.fd(), name.constData());
            *error = u"无法写入文件:"_s + target;
            return false;
        }
        journal->placed.append({e.relative, old});
    }
    return true;
}

// Removes the staging folders of restores that were killed part-way (the process gone, its
// lock on the folder gone with it). A running restore holds the lock on its own, which
// therefore stays. Only folders of the staging folder's exact form count; links are never
// followed.
void removeStagingLeftovers(const QString &root)
{
    const FolderHandle rootFd(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd.isValid())
        return;
    const qsizetype length = StagingPrefix.size() + 6;
    const QStringList names = QDir(root).entryList(QStringList{StagingPrefix + u'*'},
                                                   QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name.size() != length)
            continue;
        const FolderHandle folder = openFolderAt(rootFd.fd(), name);
        if (!folder.isValid() || ::flock(folder.fd(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (!QDir(root + u'/' + name).removeRecursively())
            TFileOper::WriteLog(u"无法删除解压临时文件夹:"_s + root + u'/' + name);
    }
}

// Puts back what placeEntries moved, last first, and removes the folders it made.
void undo(const Journal &journal, const QString &root, const QString &staging)
{
    for (auto it = journal.placed.crbegin(); it != journal.placed.crend(); ++it) {
        const QByteArray target = QFile::encodeName(root + u'/' + it->first);
        if (it->second.isEmpty())
            ::unlink(target.constData());
        else
            ::rename(QFile::encodeName(staging + u'/' + it->second).constData(), target.constData());
    }
    for (auto it = journal.madeFolders.crbegin(); it != journal.madeFolders.crend(); ++it)
        ::rmdir(QFile::encodeName(root + u'/' + *it).constData());
}

bool extract(const QString &zipPath, const QString &destFolder, const QString &password, qint64 bound,
             QString *error)
{
    const QString root = QDir(destFolder).canonicalPath();
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        *error = u"目标文件夹不存在:"_s + destFolder;
        return false;
    }
    removeStagingLeftovers(root);
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za) {
        // The consistency check finds a name twice before we see any.
        *error = code == ZIP_ER_EXISTS ? u"压缩包中的文件名重复"_s : zipErrorText(code);
        return false;
    }
    const auto closeZip = qScopeGuard([za] { zip_discard(za); });
    const QByteArray secret = passwordBytes(password);
    zip_set_default_password(za, secret.isEmpty() ? nullptr : secret.constData());

    // 1. check
    QList<Entry> entries;
    PathTree tree;
    if (!listEntries(za, !secret.isEmpty(), bound, &entries, &tree, error)
        || !checkDestination(entries, tree, root, error))
        return false;

    // 2. stage; the folder is locked for as long as it exists (removeStagingLeftovers)
    FolderHandle stagingLock;
    QTemporaryDir staging(root + u'/' + StagingPrefix + u"XXXXXX"_s);
    if (!staging.isValid()) {
        *error = staging.errorString();
        return false;
    }
    stagingLock = openFolderAt(AT_FDCWD, staging.path());
    if (!stagingLock.isValid() || ::flock(stagingLock.fd(), LOCK_EX | LOCK_NB) != 0) {
        *error = staging.path() + u':' + systemError(errno);
        return false;
    }
    // Every file's and folder's first block was counted with the names.
    qint64 used = qint64(tree.size()) * BlockSize;
    for (Entry &e : entries) {
        if (!e.isDir && !stageEntry(za, e, staging.path(), bound, &used, error))
            return false;
    }
    // The destination may have changed while the files came out.
    if (!checkDestination(entries, tree, root, error))
        return false;

    // 3. move
    Journal journal;
    if (placeEntries(entries, root, staging.path(), &journal, error))
        return true;
    undo(journal, root, staging.path());
    return false;
}

} // namespace

void TUnZipUpgrade::SetMoveHook(std::function<void(const QString &)> hook)
{
    moveHook() = std::move(hook);
}

bool TUnZipUpgrade::UnZip(const QString &zipPath, const QString &destFolder, const QString &password,
                          QString *error)
{
    QString reason;
    bool ok = false;
    try {
        // Kept far from overflow whatever the setting says.
        const qint64 bound = std::clamp<qint64>(MaxUnpackedBytes, 0, qint64(1) << 50);
        ok = extract(zipPath, destFolder, password, bound, &reason);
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
