#pragma once
// The schemas behind the "pb" module: one descriptor pool per Lua state,
// filled from serialised FileDescriptorSets, and the dynamic messages made
// from it. No Lua in here.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace gs::pb {

class PbSchema {
public:
    PbSchema();
    ~PbSchema();
    PbSchema(const PbSchema&) = delete;
    PbSchema& operator=(const PbSchema&) = delete;

    // Adds the files of a serialised FileDescriptorSet. All or nothing: on
    // failure nothing of this set is added and the result says why; an
    // empty result means success. Files already loaded with the same
    // content are skipped; imports resolve against the set and against
    // everything loaded before.
    std::string Load(const void* data, size_t size);

    // By full name, with or without the leading dot; nullptr when unknown.
    const google::protobuf::Descriptor* FindMessage(std::string_view name) const;
    const google::protobuf::EnumDescriptor* FindEnum(std::string_view name) const;

    // A message of the type for one encode or decode, holding whatever the
    // last user left (Clear it, or parse, which clears). The message of each
    // type is kept and reused; a second lease of a type while the first
    // is held (a finalizer that decodes in the middle of a decode) gets a
    // message of its own.
    class Lease {
    public:
        Lease(PbSchema& schema, const google::protobuf::Descriptor* type);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        google::protobuf::Message& operator*() const { return *m_msg; }
        google::protobuf::Message* operator->() const { return m_msg; }

    private:
        bool* m_busy = nullptr;
        std::unique_ptr<google::protobuf::Message> m_own;
        google::protobuf::Message* m_msg = nullptr;
    };
    // A new message of the type.
    std::unique_ptr<google::protobuf::Message> New(const google::protobuf::Descriptor* type);

    const google::protobuf::DescriptorPool& pool() const { return m_pool; }

    bool useDefaultValues = false;

private:
    google::protobuf::DescriptorPool m_pool;
    google::protobuf::DynamicMessageFactory m_factory;
    struct Kept {
        std::unique_ptr<google::protobuf::Message> msg;
        bool busy = false;
    };
    std::unordered_map<const google::protobuf::Descriptor*, Kept> m_kept;
    // Each file's schema as it was built, to know a repeated load at once.
    std::unordered_map<std::string, std::string> m_loaded;
};

}  // namespace gs::pb
