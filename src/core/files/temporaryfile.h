#pragma once

#include "files/posixfile.h"
#include "files/signalcleanup.h"

#include <QByteArray>

#include <memory>
#include <sys/types.h>

// A hidden file beside a target, written in full before it takes the
// target's name.
//
// Its name is short (".tessaryn-" + 12 letters and digits + ".part"), so
// every target name the file system allows has room for a temporary beside
// it. It is created with mode 600, so a half-written picture is never
// readable by others, and it is written, measured, flushed and given its
// final mode only through the descriptor it was created with; nothing
// reopens it by name. While this process uses it, it is locked (flock) and
// listed for removal on SIGINT, SIGTERM and SIGHUP; it is removed when the
// object goes away unless it was published.
class TemporaryFile {
public:
    // Creates one in `folder`; null, with errno set, when it cannot.
    static std::unique_ptr<TemporaryFile> createIn(const QByteArray& folder);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return m_fd.get(); }
    const QByteArray& path() const { return m_path; }

    // Gives the file the name `target`, never replacing a file of that
    // name. Returns 0, EEXIST when the name is taken, or another errno
    // value (ESTALE when the temporary name no longer names this file).
    int publishAs(const QByteArray& target);
    // Removes the published file again, if `target` still names it.
    void unpublish(const QByteArray& target);

private:
    TemporaryFile() = default;
    // Whether `path` names this very file (not a link, not a replacement).
    bool isNamedBy(const QByteArray& path) const;

    Fd m_fd;
    QByteArray m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_published = false;
    RemoveOnSignal m_removeOnSignal;
};

// Whether a file name is one this program gives its temporary files (also
// the longer ".<target name>.part-XXXXXX" of earlier versions).
bool isTemporaryFileName(QByteArrayView name);

// Removes what runs ended by SIGKILL or a power cut left in a folder: only
// regular files with this program's temporary names, owned by the user, that
// no running copy of the program has locked.
void removeLeftoverTemporaryFiles(const QByteArray& folder);
