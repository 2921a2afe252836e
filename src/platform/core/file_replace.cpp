/*
 * Puts new contents in place through a temporary sibling. Links are resolved first, so the
 * temporary is made in the real target's folder and the closing rename stays within one directory.
 * Once the temporary exists, the first error is kept in one variable, which skips the remaining
 * steps and leads to a single cleanup.
 */
#include "platform/core/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

namespace gs {

namespace {

namespace fs = std::filesystem;

// Where the bytes go: `path`, or the file its chain of links ends at.
std::string Target(const std::string& path) {
    fs::path p = path;
    // The cap ends a loop of links as well. A relative link counts from the folder of the link
    // itself: /a/b pointing to c gives /a/c.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(p, ec)) break;
        fs::path link = fs::read_symlink(p, ec);
        if (ec) break;
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    return p.string();
}

}  // namespace

int ReplaceFileWhole(const std::string& path, std::string_view bytes) {
    const std::string target = Target(path);
    const fs::path parent = fs::path(target).parent_path();
    static std::atomic<unsigned> serial{0};
    const std::string temp = (parent.empty() ? fs::path(".") : parent).string() + "/." +
                             fs::path(target).filename().string() + ".gs-write-" + std::to_string(::getpid()) + "-" +
                             std::to_string(serial.fetch_add(1));
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed && S_ISDIR(old.st_mode)) return EISDIR;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int err = 0;
    // The umask has already cut the mode given to open, so the old bits are set explicitly.
    if (existed && ::fchmod(fd, old.st_mode & 07777) != 0) err = errno;
    for (size_t done = 0; !err && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno != EINTR) err = errno;
            continue;
        }
        done += static_cast<size_t>(n);
    }
    if (!err && ::fdatasync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp.c_str());
        return err;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is no failure: the new contents are already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

}  // namespace gs
