// Session recordings of arbitrary bytes: reading either gives records or
// throws SessionFormatError, never crashes; what was read writes back to the
// same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "devtools/replay/session_file.h"

using gs::devtools::ReadSession;
using gs::devtools::SessionFormatError;
using gs::devtools::SessionRecord;
using gs::devtools::SessionWriter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Most inputs get the header, so the records themselves are explored.
    std::vector<uint8_t> file = {'G', 'S', 'R', 0x1a, 1};
    if (size > 0 && data[0] == 0) file.clear();
    file.insert(file.end(), data, data + size);
    std::vector<SessionRecord> records;
    try {
        records = ReadSession(file);
    } catch (const SessionFormatError&) {
        return 0;
    }
    SessionWriter writer;
    for (const SessionRecord& r : records) writer.Add(r);
    std::vector<SessionRecord> again = ReadSession(writer.bytes());
    if (again.size() != records.size()) std::abort();
    for (size_t i = 0; i < records.size(); ++i)
        if (again[i].type != records[i].type || again[i].frame != records[i].frame || again[i].bytes != records[i].bytes ||
            again[i].text1 != records[i].text1)
            std::abort();
    return 0;
}
