/*
 * Collects changes below a project's assets folder, and to its bundle list, from Linux inotify and
 * hands them over in batches. There is no thread or callback: the caller has to keep calling Poll,
 * which drains the queued events into a pending set and returns it once events have stopped for
 * the quiet time. inotify does not recurse, so each folder gets its own watch, and a map from
 * watch descriptor to project-relative path turns an event's bare name back into a path.
 */
#include "devtools/hotreload/file_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace gs::devtools {

namespace fs = std::filesystem;

namespace {
// What a save looks like: a file written and closed, renamed into place,
// created, removed or renamed away; folders coming and going.
constexpr uint32_t kFolderMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_MODIFY |
                                 IN_ATTRIB | IN_DELETE_SELF | IN_ONLYDIR;
constexpr const char* kBundleList = "bundles.json";

bool Hidden(const std::string& name) { return !name.empty() && name.front() == '.'; }
}  // namespace

FileWatcher::FileWatcher(const fs::path& project, std::chrono::milliseconds quiet)
    : m_project(project), m_quiet(quiet) {
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) throw std::runtime_error(std::string("cannot watch files: inotify: ") + std::strerror(errno));
    m_projectWatch = inotify_add_watch(m_fd, m_project.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                                                                    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ONLYDIR);
    if (m_projectWatch < 0) {
        // Saved first because close may overwrite errno; the close is done by hand because the
        // destructor does not run when a constructor throws.
        const int err = errno;
        ::close(m_fd);
        throw std::runtime_error("cannot watch " + m_project.string() + ": " + std::strerror(err));
    }
    // Files already there are not reported. A missing assets folder is no error: Drain starts
    // watching it when it appears.
    WatchTree(m_project / "assets", false);
}

FileWatcher::~FileWatcher() {
    if (m_fd >= 0) ::close(m_fd);
}

// The watch is added before the listing, so a file made in between shows up in one or the other.
// Watching a folder again yields the same descriptor, so after a rename inside the tree this
// replaces the old path.
void FileWatcher::WatchTree(const fs::path& folder, bool reportFiles) {
    const int wd = inotify_add_watch(m_fd, folder.c_str(), kFolderMask);
    if (wd < 0) return;  // gone already, or not a folder
    m_folders[wd] = fs::relative(folder, m_project).generic_string();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (Hidden(name)) continue;
        std::error_code typeError;
        if (it->is_directory(typeError))
            WatchTree(it->path(), reportFiles);
        else if (reportFiles)  // a folder copied or moved in: its files are new
            m_pending.insert(fs::relative(it->path(), m_project).generic_string());
    }
}

void FileWatcher::Drain(Clock::time_point now) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0) break;  // EAGAIN: nothing more queued
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // Advanced before any continue below can skip it. The length includes the name's null
            // padding: a 16-byte header with len 16 moves on 32 bytes.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            const std::string name = e->len ? std::string(e->name) : std::string();
            bool relevant = false;
            // Tested first, as an overflow event carries descriptor -1 and matches no watch.
            if (e->mask & IN_Q_OVERFLOW) {
                // Events were lost: say the bundle list changed, which makes
                // the re-pack look at every file.
                m_pending.insert(kBundleList);
                relevant = true;
            } else if (e->wd == m_projectWatch) {
                if (name == kBundleList) {
                    m_pending.insert(kBundleList);
                    relevant = true;
                } else if (name == "assets" && (e->mask & (IN_CREATE | IN_MOVED_TO))) {
                    WatchTree(m_project / "assets", true);
                    relevant = true;
                }
            } else if (auto folder = m_folders.find(e->wd); folder != m_folders.end()) {
                if (e->mask & (IN_DELETE_SELF | IN_IGNORED)) {
                    m_folders.erase(folder);
                    continue;
                }
                if (name.empty() || Hidden(name)) continue;
                const std::string rel = folder->second + "/" + name;
                // A folder is reported as well: whoever packs lists it again.
                if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO))) WatchTree(m_project / rel, true);
                m_pending.insert(rel);
                relevant = true;
            }
            if (relevant) {
                // The zero time point means no burst is running; Poll restores it on handing over
                // a batch.
                if (m_lastEvent == Clock::time_point{}) m_burstStart = now;
                m_lastEvent = now;
            }
        }
    }
}

std::vector<std::string> FileWatcher::Poll(Clock::time_point now) {
    Drain(now);
    // Each relevant event restarts the wait, timed by the Poll that read it. With a quiet time of
    // 200 ms and events read at 1000 and 1150, a Poll at 1300 returns nothing and one at 1350
    // returns both.
    if (m_pending.empty() || now - m_lastEvent < m_quiet) return {};
    std::vector<std::string> changed(m_pending.begin(), m_pending.end());
    m_pending.clear();
    m_lastEvent = Clock::time_point{};
    return changed;
}

}  // namespace gs::devtools
