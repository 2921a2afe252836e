#pragma once
// Replacing a file's contents whole: the bytes go to a new file beside the
// old one, which is flushed to the disk and then renamed over it. A crash, a
// kill or a full disk at any moment leaves either the old file or the new
// one complete, never a cut one; a mapping of the old file (an open bundle)
// keeps the old bytes. A symbolic link is followed: the link stays and its
// target is replaced. An existing file's permission bits are kept; a new
// one gets 0666 less the umask, as creating it in place would.
#include <string>
#include <string_view>

namespace gs {

// 0 on success, else the errno of the step that failed (nothing is changed
// then, and the new file is removed).
int ReplaceFileWhole(const std::string& path, std::string_view bytes);

}  // namespace gs
