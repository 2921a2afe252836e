/*
 * Reads relation text line by line and adds one map entry per asset path, with the bundle name as
 * its value. The text before a line's first bar is split at commas into paths, and the text up to
 * a second bar or the line's end is the bundle. Bad lines and repeated paths are logged and
 * skipped, so one fault does not stop the read.
 */
#include "assets/relate_data.h"

#include "platform/core/log.h"

namespace gs {

// Entries already in the map stay unless this text lists the same path, so a caller that wants
// only the new data must clear the map first.
void ParseRelateDataInto(const std::string& text, std::unordered_map<std::string, std::string>& dictAbName) {
    if (text.find('\r') != std::string::npos)
        Log::Warning(std::string("AssetRelateData.txt") + " contains carriage returns; they stay part of the bundle names");
    // Entries of this read: a path listed twice keeps its first bundle.
    std::unordered_map<std::string, bool> seen;
    // A damaged file can repeat a fault millions of times: the first few of
    // each kind are logged, then one count.
    constexpr size_t kWarnings = 10;
    size_t noBar = 0;
    size_t twice = 0;
    size_t lineNo = 0;
    size_t start = 0;
    // The <= lets the last line be read without a newline: end becomes text.size(), start goes one
    // past it and the loop ends. Empty text gives one empty line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        size_t bar = line.find('|');
        if (bar == std::string::npos) {
            // Empty lines, such as the one after a final newline, are neither counted nor logged.
            // The counter goes on past the limit because the summary below needs the full number.
            if (!line.empty() && ++noBar <= kWarnings)
                Log::Warning(std::string("AssetRelateData.txt") + " line " + std::to_string(lineNo) +
                             " has no \"|\" and was skipped");
            continue;
        }
        size_t bar2 = line.find('|', bar + 1);
        // For "a,b|x|y" bar is 3 and bar2 is 5, so the bundle is the one character from 4, "x",
        // and the paths are "a,b". Anything after the second bar is ignored.
        std::string bundle = line.substr(bar + 1, bar2 == std::string::npos ? std::string::npos : bar2 - bar - 1);
        std::string paths = line.substr(0, bar);
        size_t p = 0;
        while (p <= paths.size()) {
            size_t comma = paths.find(',', p);
            if (comma == std::string::npos) comma = paths.size();
            std::string entry = paths.substr(p, comma - p);
            p = comma + 1;
            // Doubled, leading or trailing commas give empty entries, which must not become keys.
            if (entry.empty()) continue;
            if (seen.count(entry)) {
                if (++twice <= kWarnings)
                    Log::Warning(std::string("AssetRelateData.txt") + " lists " + entry +
                                 " twice; the first bundle is kept");
                continue;
            }
            seen[entry] = true;
            dictAbName[entry] = bundle;  // a newer read replaces an older entry
        }
    }
    if (noBar > kWarnings)
        Log::Warning(std::string("AssetRelateData.txt") + ": " + std::to_string(noBar) +
                     " lines without \"|\" were skipped in all (only the first " + std::to_string(kWarnings) +
                     " are listed)");
    if (twice > kWarnings)
        Log::Warning(std::string("AssetRelateData.txt") + ": " + std::to_string(twice) +
                     " asset paths were listed more than once in all (only the first " + std::to_string(kWarnings) +
                     " are listed)");
}

}  // namespace gs
