#pragma once
// Files the runner's tests write into their projects and read from the
// source tree.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifndef GS_SOURCE_DIR
#error "GS_SOURCE_DIR must name the source tree"
#endif

namespace gs::test {

inline void WriteProjectFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline std::string ReadSourceFile(const std::string& relative) {
    std::ifstream in(std::string(GS_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace gs::test
