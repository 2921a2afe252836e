// Loading arbitrary bytes as a descriptor set. A load fails with a message
// or succeeds; a set that loads loads again, and every message type it holds
// makes a message that can parse the same bytes (or refuse them) safely.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <google/protobuf/descriptor.pb.h>

#include "luahost/pb_schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gs::pb::PbSchema schema;
    const std::string error = schema.Load(data, size);
    if (!error.empty()) return 0;
    if (!schema.Load(data, size).empty()) std::abort();  // loading twice is harmless
    google::protobuf::FileDescriptorSet set;
    if (!set.ParseFromArray(data, static_cast<int>(size))) std::abort();
    for (const auto& file : set.file()) {
        const google::protobuf::FileDescriptor* f = schema.pool().FindFileByName(file.name());
        if (!f) std::abort();
        for (int i = 0; i < f->message_type_count(); ++i) {
            auto msg = schema.New(f->message_type(i));
            if (msg->ParsePartialFromArray(data, static_cast<int>(size))) {
                std::string out;
                msg->SerializePartialToString(&out);
            }
        }
    }
    return 0;
}
