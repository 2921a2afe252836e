#pragma once
// The error raised by the bundle reader, the writer and the bundle API.
// Its message always starts with the file (or in-memory label) it concerns.
#include <stdexcept>
#include <string>

namespace gs {

class BundleError : public std::runtime_error {
public:
    BundleError(const std::string& file, const std::string& what);

    // The file path (or the label of an in-memory bundle) the error is about.
    const std::string& File() const { return m_file; }

private:
    std::string m_file;
};

}  // namespace gs
