#pragma once
// Watches a source project for saves: every folder below PROJECT/assets and
// the file PROJECT/bundles.json, through inotify. Editors that save by
// rewriting a file and editors that write a new file and rename it over the
// old one are both seen; a burst of events counts as one change once no new
// event has come for the quiet period. Nothing runs in the background: Poll
// reads what the kernel queued, without blocking.
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace gs::devtools {

class FileWatcher {
public:
    using Clock = std::chrono::steady_clock;

    // Throws std::runtime_error when inotify cannot be used.
    explicit FileWatcher(const std::filesystem::path& project,
                         std::chrono::milliseconds quiet = std::chrono::milliseconds(50));
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // The files changed by the last burst, relative to the project and
    // "/"-separated ("assets/ui/bg.png", "bundles.json"), once the burst has
    // been quiet for the quiet period; empty otherwise (and while it lasts).
    std::vector<std::string> Poll(Clock::time_point now = Clock::now());
    // When the first event of the burst being collected arrived.
    Clock::time_point BurstStart() const { return m_burstStart; }
    size_t WatchedFolders() const { return m_folders.size(); }

private:
    void WatchTree(const std::filesystem::path& folder, bool reportFiles);
    void Drain(Clock::time_point now);

    std::filesystem::path m_project;
    std::chrono::milliseconds m_quiet;
    int m_fd = -1;
    int m_projectWatch = -1;
    std::unordered_map<int, std::string> m_folders;  // watch -> folder relative to the project
    std::set<std::string> m_pending;
    Clock::time_point m_burstStart{};
    Clock::time_point m_lastEvent{};
};

}  // namespace gs::devtools
