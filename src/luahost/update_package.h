#pragma once
// Update packages: the files of an update, one entry after another from the
// first byte to the end, with no header and no trailer. Each entry is
//
//   name length     2 ASCII hex digits (either case), N = 0..255
//   name            N bytes of UTF-8, a relative "/"-separated path
//   content length  8 ASCII hex digits (either case), L = 0..2147483647
//   content         L bytes
//
// Unpacking writes the files in package order below a target folder (a
// later entry with the same name overwrites an earlier one) and writes
// nothing outside it: names that could leave it are refused (see
// IsSafeEntryName), and so is a name whose path runs through a symbolic
// link that leads out of the target folder. A refused name,
// a length that is not hex text and an entry that runs past the end of the
// package stop the unpacking with UpdatePackageError naming the entry;
// entries written before stay written, and the bad entry writes nothing.
#include <cstdint>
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
// absolute, no empty or ".." segment, no backslash and no NUL.
bool IsSafeEntryName(std::string_view name);

// The bytes of one entry (used by the package writer and by tests).
std::string EncodeUpdateEntry(std::string_view name, std::string_view content);

// Unpacks `size` bytes of `in`. Returns the number of files written.
size_t UnpackUpdateStream(std::istream& in, uint64_t size, const std::string& targetDir);
// Unpacks the package file. The package itself is left in place.
size_t UnpackUpdatePackage(const std::string& packagePath, const std::string& targetDir);

}  // namespace gs
