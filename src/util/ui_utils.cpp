/*
 * Arranges UI nodes, converts screen points to canvas space, makes resampled, rotated and captured
 * textures, and shares one grey material. The scaling functions validate their input and go
 * through Resample to Bilinear, which works on plain bytes; resampled, rotated and captured
 * textures are registered through Keep. A delayed capture runs from PrintScreenNextFrame, which
 * checks the size, to PrintScreenAc, which waits for the end of the frame before it reads pixels.
 * The grey material sits in one static record that a shutdown hook clears, so it can be made again
 * for a later engine.
 */
#include "util/ui_utils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/camera.h"
#include "platform/render/frame_renderer.h"
#include "platform/render/render_texture.h"
#include "platform/render/runtime_objects.h"
#include "platform/render/screen_read.h"
#include "platform/render/shader.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_raw_image.h"
#include "platform/ui/ui_rect.h"
#include "util/log_utils.h"
#include "util/small_helpers.h"

namespace gs {

namespace {

// The longest side accepted for scaled and captured textures. At four bytes a texel a full 16384 x
// 16384 image is 2^30 bytes, which still fits an int.
constexpr int kMaxTextureSide = 16384;

// What the helpers make is the caller's; whatever the caller has not
// destroyed when the engine shuts down goes with it.
template <class T>
T* Keep(T* object) {
    return KeepUntilShutdown(object);
}

// The grey material and the engine it was made for.
struct Gray {
    // Held by handle, so a material destroyed elsewhere reads as null and GetGrayMat makes
    // another.
    Handle<Material> material;
    // True once the shutdown hook is registered; it stops a remade material from adding a second
    // hook.
    bool hooked = false;
};
Gray& TheGray() {
    static Gray gray;
    return gray;
}

// Gate for the functions that read source pixels: it runs before GetPixels, and `fn` puts the
// caller's name into the error.
const Texture2D& Readable(const Texture2D* t, const char* fn) {
    if (!t) throw std::invalid_argument(std::string(fn) + ": the texture is null");
    if (t->isRenderTarget())
        throw std::invalid_argument(std::string(fn) + ": '" + t->GetName() +
                                    "' is a render texture; its pixels are not readable");
    return *t;
}

int TargetSide(float v, const char* fn) {
    // Rounding up comes before the range test, so 0.2 is accepted as 1 and 16384.5 is refused as
    // 16385. The test is made on the float because converting NaN or an out-of-range value to int
    // is undefined.
    float c = std::ceil(v);
    if (!std::isfinite(c) || c < 1 || c > static_cast<float>(kMaxTextureSide))
        throw std::invalid_argument(std::string(fn) + ": the resulting size must be 1 to " +
                                    std::to_string(kMaxTextureSide) + " texels a side");
    return static_cast<int>(c);
}

// `rx` and `ry` are the source texels to advance per destination texel. The new texture must have
// its tw x th storage before Bilinear writes into it.
Texture2D* Resample(const Texture2D& src, int tw, int th, float rx, float ry) {
    auto* out = new Texture2D(tw, th, TextureFormat::ARGB32, true);
    UIUtils::Bilinear(src.GetPixels().data(), src.GetWidth(), src.GetHeight(), out->MutablePixels().data(), tw, th, rx,
                      ry);
    out->Apply();
    return Keep(out);
}

// Round half away from zero of 0 ... 255, as std::lround, without the call:
// x - r is exact for these values.
inline uint8_t RoundByte(float x) {
    // The argument must already lie in 0 ... 255. 127.5 gives r = 127 and a remainder of 0.5,
    // hence 128; 255 has no remainder and cannot wrap to 0.
    const int r = static_cast<int>(x);
    return static_cast<uint8_t>(r + static_cast<int>(x - static_cast<float>(r) >= 0.5f));  // no branch to mispredict
}

// A truncated float coordinate that cannot overflow an int.
int Trunc(float v) { return static_cast<int>(std::clamp(v, -2.0e9f, 2.0e9f)); }

}  // namespace

// ---------------------------------------------------------------- nodes

SceneNode* UIUtils::CreateSceneItem(SceneNode* parent, const std::optional<std::string>& name, Vector3 localPosition,
                                    Vector3 localEulerAngles) {
    // An absent name takes the default, while an empty string that is present is passed on as it
    // is.
    SceneNode* node = SceneNode::Create(name ? *name : std::string("SceneNode"));
    if (parent) node->SetParent(parent, false);
    node->SetLocalPosition(localPosition);
    node->SetLocalEulerAngles(localEulerAngles);
    return node;
}

void UIUtils::AttachAndReset(SceneNode* go, SceneNode* parent, SceneNode* templateNode) {
    UiRect* rect = go ? go->GetComponent<UiRect>() : nullptr;
    // A null `go` or one without a UiRect leaves before anything is changed, its parent included.
    if (!rect) return;
    go->SetParent(parent, true);
    go->SetLocalPosition({});
    go->SetLocalScale(Vector3::One());
    if (!templateNode) {
        rect->SetSizeDelta({});
        go->SetLocalPosition({});
        rect->SetOffsetMax({});
        rect->SetOffsetMin({});
        return;
    }
    // With a template that lacks a UiRect, the node keeps the zero position and unit scale set
    // above, and its size delta and offsets are not written.
    if (UiRect* t = templateNode->GetComponent<UiRect>()) {
        rect->SetSizeDelta(t->sizeDelta());
        go->SetLocalPosition(templateNode->localPosition());
        rect->SetOffsetMax(t->offsetMax());
        rect->SetOffsetMin(t->offsetMin());
    }
}

void UIUtils::DestroyChildren(SceneNode* parent) {
    if (!parent) return;
    // The index is tested and then decremented, so three children are visited as 2, 1, 0, and with
    // none the unsigned counter does not enter the loop. Going backwards keeps the remaining
    // indices valid whether or not a child leaves the list at once.
    for (size_t i = parent->childCount(); i-- > 0;) Object::Destroy(parent->GetChild(i));
}

void UIUtils::SetAllChildrenActive(SceneNode* node, bool active) {
    if (!node) return;
    // Activation hooks may change the children: go by a list taken first.
    std::vector<Handle<SceneNode>> children;
    // Handles, not raw pointers: a child destroyed by an earlier child's hook reads as null and is
    // skipped. Children added during the second loop are not visited.
    for (size_t i = 0; i < node->childCount(); ++i) children.emplace_back(node->GetChild(i));
    for (auto& c : children)
        if (SceneNode* n = c.Get()) n->SetActive(active);
}

void UIUtils::SetAllChildrenLayer(SceneNode* node, int layer) {
    if (!node) return;
    node->SetLayer(layer);
    for (size_t i = 0; i < node->childCount(); ++i) node->GetChild(i)->SetLayer(layer);
}

void UIUtils::SetActive(SceneNode* node, bool active) {
    if (node) node->SetActive(active);
}

UiImage* UIUtils::AddImage(SceneNode* node, Sprite* sprite) {
    if (!node) throw std::invalid_argument("AddImage: the node is null");
    node->SetActive(false);
    UiImage* image = node->GetComponent<UiImage>();
    if (!image) image = node->AddComponent<UiImage>();
    // The sprite has to be set before SetNativeSize, which takes its size from it.
    image->SetSprite(sprite);
    image->SetNativeSize();
    // The node ends up active even if it was inactive when passed in.
    node->SetActive(true);
    return image;
}

// ---------------------------------------------------------------- UI coordinates

Rect UIUtils::GetRectInCanvas(const Canvas* canvas, const UiRect* rect) {
    if (!canvas) throw std::invalid_argument("GetRectInCanvas: the canvas is null");
    if (!rect) throw std::invalid_argument("GetRectInCanvas: the rect is null");
    // A canvas without a node or without a UiRect leaves this null and ends in the same error as a
    // point that cannot be mapped.
    const UiRect* canvasRect = canvas->node() ? canvas->node()->GetComponent<UiRect>() : nullptr;
    Vector3 world = rect->node()->position();
    Vector2 p;
    if (!canvasRect || !canvasRect->ScreenPointToLocalPoint({world.x, world.y}, canvas->worldCamera.Get(), p))
        throw std::runtime_error(kRectInCanvasError);
    const float w = rect->width(), h = rect->height();
    const Vector2 pivot = rect->pivot();
    // `p` is where the pivot lands, so the lower-left corner is found by stepping back. With p
    // (10, 20), pivot (0.5, 0.5) and size 100 x 40 the result is (-40, 0, 100, 40).
    return {p.x - pivot.x * w, p.y - pivot.y * h, w, h};
}

Vector2 UIUtils::ScreenPointToLocalPoint(const Canvas* canvas, Vector3 screenPosition) {
    // Unlike GetRectInCanvas, a null canvas is no error here. The (0, 0) returned for a failure is
    // also a possible real position, so the caller cannot tell the two apart.
    const UiRect* canvasRect = canvas && canvas->node() ? canvas->node()->GetComponent<UiRect>() : nullptr;
    Vector2 p;
    if (!canvasRect ||
        !canvasRect->ScreenPointToLocalPoint({screenPosition.x, screenPosition.y}, canvas->worldCamera.Get(), p))
        return {0, 0};
    return p;
}

Vector2 UIUtils::AngleToVector2D(float angle) {
    const float a = angle * 0.017453292f;
    const float x = std::cos(a), y = std::sin(a);
    const float m = std::sqrt(x * x + y * y);
    // Written as a negated comparison so that NaN is caught too: an infinite angle makes the sine
    // and cosine NaN and returns (0, 0).
    if (!(m > 1e-5f)) return {0, 0};
    return {x / m, y / m};
}

// Takes the size of the angle from the dot product and its sign from the cross product. From (1,
// 0) to (0, 1) the dot is 0, giving 90, and the cross is 1, so the result is -90.
float UIUtils::VectorAngle(Vector2 from, Vector2 to) {
    const float denominator = std::sqrt((from.x * from.x + from.y * from.y) * (to.x * to.x + to.y * to.y));
    float angle = 0;
    // With a zero-length vector there is no direction to compare; the angle stays 0 and the
    // division is skipped.
    if (denominator >= 1e-15f) {
        // Rounding can push the quotient of parallel vectors just past 1, where acos would return
        // NaN.
        const float dot = std::clamp((from.x * to.x + from.y * to.y) / denominator, -1.0f, 1.0f);
        angle = std::acos(dot) * 57.29578f;
    }
    // The z of (from, 0) x (to, 0).
    if (from.x * to.y - from.y * to.x > 0) angle = -angle;
    return angle;
}

// ---------------------------------------------------------------- textures

void UIUtils::Bilinear(const uint8_t* src, int w, int h, uint8_t* dst, int tw, int th, float rx, float ry) {
    if (w <= 0 || h <= 0 || tw <= 0 || th <= 0) return;
    // Per column: the two source columns and the weight of the right one.
    struct Tap {
        size_t i0, i1;  // byte offsets within a row
        float f;
    };
    // The column taps are the same for all rows, so they are worked out once. Upscaling two
    // columns to four with rx = 0.5 gives X = 0, 0.5, 1, 1.5; the second blends columns 0 and 1
    // equally.
    std::vector<Tap> cols(static_cast<size_t>(tw));
    for (int x = 0; x < tw; ++x) {
        const float X = rx * static_cast<float>(x);
        // Just the upper end is clamped, so `rx` and `ry` must not be negative. Past the last
        // column both taps name it, and since their weights add up to 1 the edge colour is
        // repeated.
        const int x0 = std::min(w - 1, static_cast<int>(std::floor(X)));
        const int x1 = std::min(w - 1, x0 + 1);
        cols[static_cast<size_t>(x)] = {static_cast<size_t>(x0) * 4, static_cast<size_t>(x1) * 4,
                                        X - static_cast<float>(x0)};
    }
    const size_t srcRow = static_cast<size_t>(w) * 4;
    // Channel bytes as floats 0 ... 1, the same values as byte * (1 / 255).
    static const auto unit = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<float>(i) * (1.0f / 255.0f);
        return t;
    }();
    for (int y = 0; y < th; ++y) {
        const float Y = ry * static_cast<float>(y);
        const int y0 = std::min(h - 1, static_cast<int>(std::floor(Y)));
        const int y1 = std::min(h - 1, y0 + 1);
        const float fy = Y - static_cast<float>(y0);
        const uint8_t* r0 = src + static_cast<size_t>(y0) * srcRow;
        const uint8_t* r1 = src + static_cast<size_t>(y1) * srcRow;
        uint8_t* out = dst + static_cast<size_t>(y) * static_cast<size_t>(tw) * 4;
        for (const Tap& t : cols) {
            const float fx = t.f;
            // First digit is the column, second the row: w10 is the right texel of row y0. The
            // four add up to 1; fx = 0.5 and fy = 0.25 give 0.375, 0.375, 0.125 and 0.125.
            const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
            const uint8_t *a = r0 + t.i0, *b = r0 + t.i1, *c = r1 + t.i0, *d = r1 + t.i1;
            for (int ch = 0; ch < 4; ++ch) {
                float v = unit[a[ch]] * w00 + unit[b[ch]] * w10 + unit[c[ch]] * w01 + unit[d[ch]] * w11;
                // Float rounding may carry the sum slightly outside 0 ... 1, and RoundByte relies
                // on staying within 0 ... 255.
                v = v < 0 ? 0 : v > 1 ? 1 : v;
                out[ch] = RoundByte(v * 255.0f);
            }
            out += 4;
        }
    }
}

Texture2D* UIUtils::ScaleTextureBilinear(const Texture2D* originalTexture, float scaleFactor) {
    const Texture2D& src = Readable(originalTexture, "ScaleTextureBilinear");
    // The negated comparison refuses NaN along with zero and negative factors.
    if (!(scaleFactor > 0) || !std::isfinite(scaleFactor))
        throw std::invalid_argument("ScaleTextureBilinear: the scale factor must be a positive number");
    const int tw = TargetSide(static_cast<float>(src.GetWidth()) * scaleFactor, "ScaleTextureBilinear");
    const int th = TargetSide(static_cast<float>(src.GetHeight()) * scaleFactor, "ScaleTextureBilinear");
    // The step follows the factor, not the rounded-up size: five columns at 0.5 make ceil(2.5) = 3
    // columns, with step 2, sampling columns 0, 2 and 4.
    const float r = 1.0f / scaleFactor;
    return Resample(src, tw, th, r, r);
}

Texture2D* UIUtils::SizeTextureBilinear(const Texture2D* originalTexture, Vector2 size) {
    const Texture2D& src = Readable(originalTexture, "SizeTextureBilinear");
    if (!(size.x > 0) || !(size.y > 0))
        throw std::invalid_argument("SizeTextureBilinear: the size must be positive");
    const int tw = TargetSide(size.x, "SizeTextureBilinear");
    const int th = TargetSide(size.y, "SizeTextureBilinear");
    // Divides by the requested size, not the rounded-up one: ten columns to 2.5 gives 3 columns at
    // step 4, sampling 0, 4 and 8. An infinite size has already been refused by TargetSide.
    return Resample(src, tw, th, static_cast<float>(src.GetWidth()) / size.x,
                    static_cast<float>(src.GetHeight()) / size.y);
}

Texture2D* UIUtils::RotateTexture(const Texture2D* texture, float eulerAngles) {
    const Texture2D& src = Readable(texture, "RotateTexture");
    if (!std::isfinite(eulerAngles)) throw std::invalid_argument("RotateTexture: the angle must be a finite number");
    const float a = eulerAngles / 57.295776f;
    const float s = std::sin(a), c = std::cos(a);
    const int w = src.GetWidth(), h = src.GetHeight();
    // Integer halves, so the centre of a side of 4 is texel 2.
    const int hw = w / 2, hh = h / 2;
    const std::vector<uint8_t>& from = src.GetPixels();
    auto* out = new Texture2D(w, h, TextureFormat::ARGB32, true);
    std::vector<uint8_t>& to = out->MutablePixels();
    // Texels whose source falls outside are skipped in the loop, so they must already hold zero
    // bytes to come out transparent.
    std::fill(to.begin(), to.end(), 0);
    for (int y = 0; y < h; ++y) {
        const float dy = static_cast<float>(y - hh);
        for (int x = 0; x < w; ++x) {
            const float dx = static_cast<float>(x - hw);
            // Goes backwards from destination to source, so the result has no holes. In a 4 x 4
            // texture turned by 45 degrees, (3, 2) has dx = 1 and dy = 0: sy = 2 - 0.707 gives 1,
            // sx = 2.707 gives 2. Truncation is towards zero, so a source coordinate of -0.83
            // becomes 0 and counts as inside.
            const int sy = Trunc(c * dy - s * dx + static_cast<float>(hh));
            const int sx = Trunc(s * dy + c * dx + static_cast<float>(hw));
            if (sx < 0 || sx >= w || sy < 0 || sy >= h) continue;
            const size_t si = (static_cast<size_t>(sy) * static_cast<size_t>(w) + static_cast<size_t>(sx)) * 4;
            const size_t di = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
            std::copy_n(from.begin() + static_cast<ptrdiff_t>(si), 4, to.begin() + static_cast<ptrdiff_t>(di));
        }
    }
    out->Apply();
    return Keep(out);
}

Sprite* UIUtils::TextureToSprite(Texture2D* texture) {
    if (!texture) return nullptr;
    SpriteRect r{0, 0, static_cast<float>(texture->GetWidth()), static_cast<float>(texture->GetHeight())};
    return Keep(new Sprite(texture->GetName(), Handle<Texture2D>(texture), r, 0.0f, 0.0f));
}

void UIUtils::GetCameraRawImage(UiRawImage*& img, Camera* camera, int depth, int format) {
    if (!img || !camera) {
        LogUtils::Log(kRawImageMissing, true);
        return;
    }
    const UiRect* r = img->uiRect();
    // A raw image without a UiRect is given size 0 and is refused by the same check as an empty
    // rect. A width of 640.9 becomes 640.
    const int w = r ? Trunc(r->width()) : 0, h = r ? Trunc(r->height()) : 0;
    if (w < 1 || h < 1)
        throw std::invalid_argument("GetCameraRawImage: the raw image's rect is " + std::to_string(w) + " x " +
                                    std::to_string(h) + "; a render texture needs at least 1 x 1");
    Texture2D* rt;
    try {
        rt = RenderTexture::GetTemporary(w, h, depth, format);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string("GetCameraRawImage: ") + e.what());
    }
    // The descriptor is adjusted between GetTemporary and Create, so that the settings are in
    // place when the texture is created.
    RenderTextureDescriptor* d = RenderTexture::DescriptorOf(rt);
    d->useMipMap = false;
    rt->filterMode = FilterMode::Bilinear;
    d->antiAliasing = 4;
    RenderTexture::Create(rt);
    camera->targetTexture = Handle<Texture2D>(rt);
    img->SetTexture(rt);
}

Material* UIUtils::GetGrayMat() {
    Gray& g = TheGray();
    if (Material* m = g.material.Get()) return m;
    // Nothing is stored on this path, so a later call looks for the shader again and succeeds once
    // it can be found.
    if (!Shader::Find(kGrayShaderName)) {
        Log::Info("null");
        return nullptr;
    }
    auto* m = new Material(kGrayShaderName);
    m->SetName(kGrayShaderName);
    g.material = Handle<Material>(m);
    if (!g.hooked) {
        g.hooked = true;  // the material lives as long as the engine
        Engine::AddShutdownHook([] {
            Gray& gray = TheGray();
            // The material may have been destroyed already, in which case just the record is
            // reset. Clearing `hooked` lets the next GetGrayMat register a hook again.
            if (Material* mat = gray.material.Get()) Object::DestroyImmediate(mat);
            gray.material = Handle<Material>();
            gray.hooked = false;
        });
    }
    return m;
}

void UIUtils::SetUIGray(UiImage* img) {
    if (!img) throw std::invalid_argument("SetUIGray: the image is null");
    // While the shader cannot be found this passes null, the same material that RecoveryUIFromGray
    // sets.
    img->SetMaterial(GetGrayMat());
    img->SetMaterialDirty();
}

void UIUtils::RecoveryUIFromGray(UiImage* img) {
    if (!img) throw std::invalid_argument("RecoveryUIFromGray: the image is null");
    img->SetMaterial(nullptr);
}

// ---------------------------------------------------------------- screen capture

namespace {
// The capture's size: the rectangle's, each side truncated.
std::pair<int, int> CaptureSize(const Rect& rect, const char* fn) {
    // A non-finite side is turned into -1 so that the range check below refuses it and Trunc does
    // not see it. A side of 0 is accepted.
    const int w = std::isfinite(rect.width) ? Trunc(rect.width) : -1;
    const int h = std::isfinite(rect.height) ? Trunc(rect.height) : -1;
    if (w < 0 || h < 0 || w > kMaxTextureSide || h > kMaxTextureSide)
        throw std::invalid_argument(std::string(fn) + ": the rectangle's size must be 0 to " +
                                    std::to_string(kMaxTextureSide) + " pixels a side");
    return {w, h};
}
Texture2D* NewCapture(const Rect& rect, const char* fn) {
    // The size is checked before the texture is allocated, so a refused rectangle leaves nothing
    // behind.
    auto [w, h] = CaptureSize(rect, fn);
    return Keep(new Texture2D(w, h, TextureFormat::RGB24, false));
}
}  // namespace

Texture2D* UIUtils::PrintScreen(Rect rect, Vector2 destination) {
    Texture2D* t = NewCapture(rect, "PrintScreen");
    // Reads immediately, without the wait for the end of the frame that PrintScreenAc makes.
    ReadScreenPixels(*t, rect, destination.x, destination.y);
    t->Apply();
    return t;
}

void UIUtils::PrintScreenNextFrame(Component* mono, TextureCallback callback, Rect rect, Vector2 destination) {
    if (!mono) throw std::invalid_argument("PrintScreenNextFrame: the component is null");
    // This substitution is made here alone: PrintScreenAc started directly with a zero rectangle
    // makes a 0 x 0 capture.
    if (rect == Rect(0, 0, 0, 0))
        rect = Rect(0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height()));
    CaptureSize(rect, "PrintScreenNextFrame");  // refused here, not inside the routine
    mono->StartRoutine(PrintScreenAc(rect, std::move(callback), destination));
}

// The arguments are by value because the routine outlives the call that made it. The texture is
// held by handle across the wait, and if it is gone afterwards the callback is not called.
FrameRoutine UIUtils::PrintScreenAc(Rect rect, TextureCallback callback, Vector2 destination) {
    Handle<Texture2D> texture(NewCapture(rect, "PrintScreenAc"));
    // The frame must be drawn for there to be pixels to copy.
    FrameRenderer::Get().RequestFrame();
    co_await WaitForUtils::WaitFrame();
    Texture2D* t = texture.Get();
    if (!t) co_return;  // destroyed by someone else meanwhile
    ReadScreenPixels(*t, rect, destination.x, destination.y);
    t->Apply();
    // Called after Apply, so the callback receives the finished capture; an empty callback is
    // allowed.
    if (callback) callback(t);
}

}  // namespace gs
