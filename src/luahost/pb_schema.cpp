#include "luahost/pb_schema.h"

#include <google/protobuf/descriptor.pb.h>

#include <map>
#include <set>
#include <vector>

namespace gs::pb {

namespace gp = google::protobuf;

namespace {

// Keeps the first error the pool reports for a file (later ones tend to
// follow from it).
class FirstError : public gp::DescriptorPool::ErrorCollector {
public:
    void AddError(const std::string& filename, const std::string& element, const gp::Message*, ErrorLocation,
                  const std::string& message) override {
        if (!m_text.empty()) return;
        m_text = filename;
        if (!element.empty() && element != filename) m_text += ": " + element;
        m_text += ": " + message;
    }
    const std::string& text() const { return m_text; }
    void Reset() { m_text.clear(); }

private:
    std::string m_text;
};

void DropJsonNames(gp::DescriptorProto& m) {
    for (auto& f : *m.mutable_field()) f.clear_json_name();
    for (auto& f : *m.mutable_extension()) f.clear_json_name();
    for (auto& nested : *m.mutable_nested_type()) DropJsonNames(nested);
}

// A file's schema without what tools add or leave out at will (source
// locations, JSON names), to know the same file written by another protoc
// run.
std::string Schema(const gp::FileDescriptorProto& f) {
    gp::FileDescriptorProto copy = f;
    copy.clear_source_code_info();
    for (auto& m : *copy.mutable_message_type()) DropJsonNames(m);
    for (auto& e : *copy.mutable_extension()) e.clear_json_name();
    return copy.SerializeAsString();
}

std::string_view WithoutDot(std::string_view name) {
    if (!name.empty() && name.front() == '.') name.remove_prefix(1);
    return name;
}

}  // namespace

PbSchema::PbSchema() : m_factory(&m_pool) {}
PbSchema::~PbSchema() = default;

// The first field marked weak in a file, as "Message.field"; empty when
// none is. Messages of such fields cannot be parsed by the library (it
// stops the process), so such a schema is refused.
static std::string WeakField(const gp::FileDescriptorProto& f) {
    for (const gp::FieldDescriptorProto& x : f.extension())
        if (x.options().weak()) return x.name();
    std::vector<std::pair<std::string, const gp::DescriptorProto*>> todo;
    for (const gp::DescriptorProto& m : f.message_type()) todo.emplace_back(m.name(), &m);
    while (!todo.empty()) {
        auto [path, m] = todo.back();
        todo.pop_back();
        for (const gp::FieldDescriptorProto& x : m->field())
            if (x.options().weak()) return path + "." + x.name();
        for (const gp::FieldDescriptorProto& x : m->extension())
            if (x.options().weak()) return path + "." + x.name();
        for (const gp::DescriptorProto& n : m->nested_type()) todo.emplace_back(path + "." + n.name(), &n);
    }
    return {};
}

std::string PbSchema::Load(const void* data, size_t size) {
    gp::FileDescriptorSet set;
    if (size > static_cast<size_t>(INT32_MAX) || !set.ParseFromArray(data, static_cast<int>(size)))
        return "the bytes are not a serialised FileDescriptorSet";
    if (set.file_size() == 0) return "the descriptor set holds no files";

    // The files of this set by name; a name twice must mean the same file.
    std::map<std::string, const gp::FileDescriptorProto*> byName;
    std::vector<const gp::FileDescriptorProto*> files;
    for (const gp::FileDescriptorProto& f : set.file()) {
        if (f.name().empty()) return "a file in the descriptor set has no name";
        if (const std::string weak = WeakField(f); !weak.empty())
            return f.name() + ": field " + weak + " is marked weak, which is not supported";
        auto [it, added] = byName.emplace(f.name(), &f);
        if (!added) {
            if (Schema(*it->second) != Schema(f))
                return f.name() + ": the descriptor set holds two different files of this name";
            continue;
        }
        files.push_back(&f);
    }

    FirstError errors;
    // Files already loaded: the same content is harmless (the pool returns
    // the file it has), other content is refused before anything is added.
    std::vector<const gp::FileDescriptorProto*> fresh;
    for (const gp::FileDescriptorProto* f : files) {
        if (!m_pool.FindFileByName(f->name())) {
            fresh.push_back(f);
            continue;
        }
        auto loaded = m_loaded.find(f->name());
        if (loaded != m_loaded.end() && loaded->second == Schema(*f)) continue;
        errors.Reset();
        if (!m_pool.BuildFileCollectingErrors(*f, &errors))
            return errors.text().empty() ? f->name() + ": conflicts with the file of this name loaded before"
                                         : errors.text();
    }

    // Dependency order: a file after the files of this set it imports. An
    // import that is neither here nor loaded is left for the pool to report.
    // The walk keeps its own stack (a chain of imports can be as long as the
    // set), each entry a file and the next of its imports to look at.
    std::vector<const gp::FileDescriptorProto*> order;
    order.reserve(fresh.size());
    std::set<std::string_view> placed;
    std::set<std::string_view> visiting;
    std::vector<std::pair<const gp::FileDescriptorProto*, int>> stack;
    for (const gp::FileDescriptorProto* root : fresh) {
        if (placed.count(root->name())) continue;
        visiting.insert(root->name());
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            auto& [f, next] = stack.back();
            if (next == f->dependency_size()) {
                visiting.erase(f->name());
                placed.insert(f->name());
                order.push_back(f);
                stack.pop_back();
                continue;
            }
            const std::string& dep = f->dependency(next++);
            auto it = byName.find(dep);
            if (it == byName.end() || m_pool.FindFileByName(dep) || placed.count(dep)) continue;
            if (!visiting.insert(dep).second)
                return dep + ": the files of the descriptor set import each other in a cycle";
            stack.emplace_back(it->second, 0);
        }
    }

    // A trial run in a pool layered over this one, so that a failure leaves
    // this pool as it was; then the same files for real.
    {
        gp::DescriptorPool trial(&m_pool);
        for (const gp::FileDescriptorProto* f : order) {
            errors.Reset();
            if (!trial.BuildFileCollectingErrors(*f, &errors))
                return errors.text().empty() ? f->name() + ": cannot be built" : errors.text();
        }
    }
    for (const gp::FileDescriptorProto* f : order) {
        errors.Reset();
        if (!m_pool.BuildFileCollectingErrors(*f, &errors))
            return errors.text().empty() ? f->name() + ": cannot be built" : errors.text();
        m_loaded[f->name()] = Schema(*f);
    }
    return {};
}

const gp::Descriptor* PbSchema::FindMessage(std::string_view name) const {
    return m_pool.FindMessageTypeByName(std::string(WithoutDot(name)));
}

const gp::EnumDescriptor* PbSchema::FindEnum(std::string_view name) const {
    return m_pool.FindEnumTypeByName(std::string(WithoutDot(name)));
}

PbSchema::Lease::Lease(PbSchema& schema, const gp::Descriptor* type) {
    Kept& kept = schema.m_kept[type];
    if (kept.busy) {
        m_own = schema.New(type);
        m_msg = m_own.get();
        return;
    }
    if (!kept.msg) kept.msg = schema.New(type);
    kept.busy = true;
    m_busy = &kept.busy;
    m_msg = kept.msg.get();
}

PbSchema::Lease::~Lease() {
    if (m_busy) *m_busy = false;
}

std::unique_ptr<gp::Message> PbSchema::New(const gp::Descriptor* type) {
    return std::unique_ptr<gp::Message>(m_factory.GetPrototype(type)->New());
}

}  // namespace gs::pb
