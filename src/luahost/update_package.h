#pragma once
// Update packages: the files of an update, one entry after another from the
// first byte to the end, with no header and no trailer. Each entry is
//
//   name length     2 ASCII hex digits (either case), N = 0..255
//   name            N bytes of UTF-8, a relative "/"-separated path
//   content length  8 ASCII hex digits (either case), L = 0..2147483647
//   content         L bytes
//
// An unpack is all or nothing. Every entry is first written to a new file
// in a staging folder inside the target folder (".gs-update-*"), its size
// checked and the file flushed to disk; only when the whole package has
// been read that way is a commit record written (atomically: a temporary
// file renamed into place). From that moment the update counts as
// installed: each staged file is renamed over its target, which replaces
// the directory entry and never writes into an existing file, so a bundle
// that is open (memory-mapped) keeps its old bytes. When the process dies
// before the commit record exists, the target folder still holds the old
// files and the staging folder is removed by the next RecoverUpdates; when
// it dies after, RecoverUpdates finishes the renames. A start that runs
// RecoverUpdates first therefore sees the complete old or the complete new
// version, never a mix.
//
// Nothing is written outside the target folder: names that could leave it
// are refused (see IsSafeEntryName), and no link inside the target folder
// is followed (a folder on the way that is a symbolic link refuses the
// entry; a file name that is a link or a hard link is replaced, never
// written through). A refused name, a length that is not hex text, an
// entry that runs past the end of the package, a write that fails (a full
// disk) and a target that is a folder stop the unpacking with
// UpdatePackageError naming the entry; the target folder is left exactly as
// it was.
#include <cstdint>
#include <functional>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gs {

class UpdatePackageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A name that may be written below the target folder: not empty, not
// absolute, no empty or ".." segment, no backslash and no NUL, and not
// inside a staging folder (a first segment starting with ".gs-update-").
bool IsSafeEntryName(std::string_view name);

// The bytes of one entry (used by the package writer and by tests).
std::string EncodeUpdateEntry(std::string_view name, std::string_view content);

// Unpacks `size` bytes of `in`. Returns the number of files written.
size_t UnpackUpdateStream(std::istream& in, uint64_t size, const std::string& targetDir);
// Unpacks the package file. The package itself is left in place.
size_t UnpackUpdatePackage(const std::string& packagePath, const std::string& targetDir);

// Settles what an interrupted unpack into `targetDir` left behind: a
// committed update is finished, an uncommitted one is removed (with a log
// line each). Returns the number of updates finished. A missing folder is
// nothing to do. Runs at every start on the persistent data folder and
// before every unpack on its target folder.
size_t RecoverUpdates(const std::string& targetDir);

// Test hook: called at named points of an unpack ("entry staged", "staged",
// "committed", "entry switched", "switched"), so that a test can stop the
// process there.
void SetUnpackHookForTesting(std::function<void(std::string_view point)> hook);

}  // namespace gs
