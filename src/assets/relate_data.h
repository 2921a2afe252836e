#pragma once
// The relation-data reader: "path,path|bundle" lines into an asset path ->
// bundle name map (see docs/boot.md for lines the format excludes).
#include <string>
#include <unordered_map>

namespace gs {
void ParseRelateDataInto(const std::string& text, std::unordered_map<std::string, std::string>& dictAbName);
}  // namespace gs
