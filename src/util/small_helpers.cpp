/*
 * Hashes files through OpenSSL, changes single axes of a node's transform, finds or adds
 * components by type name, and hands out the waits that frame routines await. The axis setters are
 * stamped out by a macro over one read, change and write-back template. What outlives a call is
 * the shared end-of-frame wait and a map that gains one game-time wait per new duration.
 */
#include "util/small_helpers.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/core/utf8.h"
#include "platform/scene/component_registry.h"

namespace gs {

std::string Utils::md5file(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("md5file() fail, error:Could not find file '" + file + "': " + std::strerror(errno));
    // The deleter frees the context on the throwing paths as well as on the normal return.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        throw std::runtime_error("md5file() fail, error:MD5 is not available");
    char buf[65536];
    while (in) {
        in.read(buf, sizeof buf);
        // The last read usually comes up short and puts the stream in a failed state, yet its
        // bytes still count, so gcount decides here and not the stream. An empty file adds no
        // bytes.
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(in.gcount()));
    }
    // Reaching the end sets the eof and fail bits but not the bad bit, which is left to mean a
    // real read error.
    if (in.bad()) throw std::runtime_error("md5file() fail, error:read error on '" + file + "'");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        // High four bits first: the byte 0xA7 becomes "a7", so the 16 bytes of an MD5 give 32
        // digits.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::vector<uint8_t> Utils::StringToByteArray(const std::string& str) { return {str.begin(), str.end()}; }

std::string Utils::ByteToString(const std::vector<uint8_t>& b) { return utf8::Sanitize(b.data(), b.size()); }

namespace {
SceneNode* Need(SceneNode* t, const char* op) {
    if (!t) throw std::invalid_argument(std::string(op) + ": the transform is null");
    return t;
}
// Reads the whole vector, changes one component and writes all three back. Adding 2 on axis 1 to
// (1, 5, 0) writes (1, 7, 0). Need throws on a null node before the member pointer is applied to
// it.
template <class Get, class Set>
void Axis(SceneNode* t, const char* op, int axis, float v, bool add, Get get, Set set) {
    Vector3 p = (Need(t, op)->*get)();
    float* c = axis == 0 ? &p.x : axis == 1 ? &p.y : &p.z;
    *c = add ? *c + v : v;
    (t->*set)(p);
}
}  // namespace

// The stringized name is what a null-node error reports, so the message tells which setter was
// called.
#define GS_AXIS(Name, axis, add, Get, Set) \
    void SceneNodeExtension::Name(SceneNode* t, float v) { Axis(t, #Name, axis, v, add, &SceneNode::Get, &SceneNode::Set); }
GS_AXIS(SetPositionX, 0, false, position, SetPosition)
GS_AXIS(SetPositionY, 1, false, position, SetPosition)
GS_AXIS(SetPositionZ, 2, false, position, SetPosition)
GS_AXIS(AddPositionX, 0, true, position, SetPosition)
GS_AXIS(AddPositionY, 1, true, position, SetPosition)
GS_AXIS(AddPositionZ, 2, true, position, SetPosition)
GS_AXIS(SetLocalPositionX, 0, false, localPosition, SetLocalPosition)
GS_AXIS(SetLocalPositionY, 1, false, localPosition, SetLocalPosition)
GS_AXIS(SetLocalPositionZ, 2, false, localPosition, SetLocalPosition)
GS_AXIS(AddLocalPositionX, 0, true, localPosition, SetLocalPosition)
GS_AXIS(AddLocalPositionY, 1, true, localPosition, SetLocalPosition)
GS_AXIS(AddLocalPositionZ, 2, true, localPosition, SetLocalPosition)
GS_AXIS(SetLocalScaleX, 0, false, localScale, SetLocalScale)
GS_AXIS(SetLocalScaleY, 1, false, localScale, SetLocalScale)
GS_AXIS(SetLocalScaleZ, 2, false, localScale, SetLocalScale)
GS_AXIS(AddLocalScaleX, 0, true, localScale, SetLocalScale)
GS_AXIS(AddLocalScaleY, 1, true, localScale, SetLocalScale)
GS_AXIS(AddLocalScaleZ, 2, true, localScale, SetLocalScale)
#undef GS_AXIS

Component* SceneNodeExtension::GetOrAddComponent(SceneNode* node, const std::string& typeName) {
    if (!node) throw std::invalid_argument("GetOrAddComponent: the node is null");
    const scene::ComponentType* type = scene::ComponentRegistry::Instance().Find(typeName);
    if (!type) {
        // An unregistered name can still match a component already on the node, but cannot be
        // added, since the add function comes from the registry entry.
        if (Component* c = node->GetComponentByTypeName(typeName)) return c;
        throw std::invalid_argument("GetOrAddComponent: unknown component type " + typeName);
    }
    // A component of a derived type is one of this type too, as for the
    // typed form.
    for (Component* c : node->GetComponents<Component>())
        if (type->isInstance(*c)) return c;
    return type->add(*node);
}

const WaitForEndOfFrame& WaitForUtils::WaitFrame() {
    static const WaitForEndOfFrame wait{};
    return wait;
}

namespace {
std::map<float, std::shared_ptr<const WaitForSeconds>>& Times() {
    static std::map<float, std::shared_ptr<const WaitForSeconds>> times;
    return times;
}
}  // namespace

std::shared_ptr<const WaitForSeconds> WaitForUtils::WaitForSecond(float time) {
    // NaN equals no duration (and breaks the cache's ordering): refused.
    if (std::isnan(time)) throw std::invalid_argument("WaitForSecond: the time is not a number");
    auto& times = Times();
    auto it = times.find(time);
    // Equal durations get the same object: asking for 0.5 twice returns one pointer. 0.0 and -0.0
    // compare equal and share an entry too.
    if (it != times.end()) return it->second;
    auto wait = std::make_shared<const WaitForSeconds>(WaitForSeconds{time});
    times.emplace(time, wait);
    return wait;
}

std::shared_ptr<const gs::WaitForSecondsRealtime> WaitForUtils::WaitForSecondsRealtime(float time) {
    return std::make_shared<const gs::WaitForSecondsRealtime>(gs::WaitForSecondsRealtime{time});
}

size_t WaitForUtils::CachedWaitCount() { return Times().size(); }

}  // namespace gs
