/*
 * Draws text with clickable links and inline pictures, and a mask with a rectangular hole. Marking
 * the text's vertices dirty rewrites link markup into coloured labels, finds the picture tags and
 * assigns each a pooled child image. The mesh build then uses the stored vertex indices to place
 * the images, hide the tag quads and compute the link boxes, which a click is tested against, so
 * the dirty step has to run before the build. The mask turns a target's corners into a box in its
 * own space, draws only the frame around it and lets pointer hits on its targets through. The last
 * part registers both components with their scene properties.
 */
#include "ui/graphics/link_image_text.h"

// Must stand before the include: pcre2.h needs the unit width to map its generic names. With 8,
// patterns and texts are byte strings and match offsets are byte offsets.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "assets/asset_manager.h"
#include "platform/core/log.h"
#include "platform/scene/component_registry.h"
#include "platform/ui/canvas.h"

namespace gs {

// Shared by all texts. While it is empty, UpdateQuadImage takes sprites from CAssetManager
// instead.
std::function<Sprite*(const std::string& name)> LinkImageText::funLoadSprite;

namespace {

// A pattern compiled once, with its match data (main thread only, like all
// UI work). Single-line mode: '.' also matches a line feed.
class Pattern {
public:
    explicit Pattern(const char* pattern) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // PCRE2_UTF makes '.' consume whole code points, so a captured name or label never ends
        // inside a character.
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_DOTALL | PCRE2_UTF,
                               &error, &offset, nullptr);
        if (!m_code) throw std::logic_error(std::string("link text pattern does not compile: ") + pattern);
        // Sized from the pattern, so there is room for every group and pcre2_match does not return
        // 0 for lack of space.
        m_data = pcre2_match_data_create_from_pattern(m_code, nullptr);
    }
    ~Pattern() {
        pcre2_match_data_free(m_data);
        pcre2_code_free(m_code);
    }
    // The object owns both PCRE2 pointers; a copy would free them a second time.
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // Calls fn(groups) for every match from the start, in order; groups[0]
    // is the whole match, as byte offset and length into `s`. Text that is
    // not valid UTF-8 has no matches.
    template <class F>
    void ForEach(const std::string& s, F&& fn) const {
        PCRE2_SIZE start = 0;
        while (start <= s.size()) {
            // The match data belongs to the pattern and is read again after fn returns, so fn must
            // not run ForEach on the same Pattern.
            const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), start, 0, m_data, nullptr);
            // Negative results stand for no match as well as for errors; either ends the scan
            // without a message.
            if (rc <= 0) return;
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m_data);
            std::vector<std::pair<size_t, size_t>> groups;
            // PCRE2 reports start and end offsets; a group from 5 to 12 is passed on as offset 5,
            // length 7.
            for (int g = 0; g < rc; ++g) groups.emplace_back(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
            fn(groups);
            // Both patterns are never empty: the next search starts at the end.
            start = ov[1] > ov[0] ? ov[1] : ov[0] + 1;
        }
    }

private:
    pcre2_code* m_code = nullptr;
    pcre2_match_data* m_data = nullptr;
};

// Groups: name, size, width. The attributes must come in this order with single spaces between
// them. The name is matched lazily up to the first " size=" that lets the rest fit, so it may
// contain spaces. Sizes such as 24, .5 and 50% all match; PlainNumber later sorts out the
// percentages.
const Pattern& ImageRegex() {
    static const Pattern p(R"(<quad name=(.+?) size=(\d*\.?\d+%?) width=(\d*\.?\d+%?) />)");
    return p;
}

// Groups: link target, label, closing tag. The target ends at the first white space or '>'. The
// label may be empty or run over several lines and stops at the first closing tag, so links do not
// nest.
const Pattern& HrefRegex() {
    static const Pattern p(R"(<a href=([^>\n\s]+)>(.*?)(</a>))");
    return p;
}

// Characters (code points) of UTF-8 text: the text mesh has one quad each.
size_t CodePoints(const char* p, size_t n) {
    size_t count = 0;
    // UTF-8 continuation bytes have the top bits 10, and every other byte starts a character. An
    // "a" followed by a two-byte letter is 3 bytes and counts as 2.
    for (size_t i = 0; i < n; ++i)
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) ++count;
    return count;
}

// A plain decimal number ("12", "0.5", ".5"); nullopt for anything else.
std::optional<float> PlainNumber(const std::string& s) {
    if (s.empty() || s.back() == '%') return std::nullopt;
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    // Text left over after the number is refused, and so is a digit string too long for a float,
    // which strtof turns into infinity.
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// One buffer reused by all texts. Its content lasts only until the next GetOutputText, which
// therefore returns a copy.
std::string& TextBuilder() {
    static std::string s_TextBuilder;
    return s_TextBuilder;
}

}  // namespace

// ----------------------------------------------------------- LinkImageText

void LinkImageText::SetVerticesDirty() {
    UiText::SetVerticesDirty();
    // Child images are created under the node, so without one the markup is not processed.
    if (node()) UpdateQuadImage();
}

// Replaces each link by its label in blue and records which vertices the label takes, at four per
// character. The colour tags are counted too. Example: 3 characters, then a link labelled "Shop":
// the label starts at character 3 + 12 = 15, so startIndex is 60 and endIndex is (15 + 4) * 4 - 1
// = 75.
std::string LinkImageText::GetOutputText(const std::string& outputText) {
    std::string& builder = TextBuilder();
    builder.clear();
    m_HrefInfos.clear();
    size_t last = 0;
    size_t builderChars = 0;  // characters in the builder
    HrefRegex().ForEach(outputText, [&](const std::vector<std::pair<size_t, size_t>>& g) {
        builder.append(outputText, last, g[0].first - last);
        builder += "<color=blue>";
        // 12 is the length of the opening colour tag, and the 8 below that of the closing one;
        // change them together with the strings or all later link positions shift.
        builderChars += CodePoints(outputText.data() + last, g[0].first - last) + 12;
        const auto [labelAt, labelLen] = g[2];
        const size_t labelChars = CodePoints(outputText.data() + labelAt, labelLen);
        HrefInfo info;
        info.startIndex = static_cast<int32_t>(builderChars * 4);
        // Inclusive index of the label's last vertex; for an empty label it is one less than
        // startIndex.
        info.endIndex = static_cast<int32_t>((builderChars + labelChars) * 4 - 1);
        info.name = outputText.substr(g[1].first, g[1].second);
        m_HrefInfos.push_back(std::move(info));
        builder.append(outputText, labelAt, labelLen);
        builder += "</color>";
        builderChars += labelChars + 8;
        last = g[0].first + g[0].second;
    });
    // The text after the last link, or the whole text when there is none.
    builder.append(outputText, last, std::string::npos);
    return builder;
}

// Skips destroyed images, so a position in the result need not be the slot in m_ImagesPool.
std::vector<UiImage*> LinkImageText::imagesPool() const {
    std::vector<UiImage*> out;
    for (const auto& h : m_ImagesPool)
        if (UiImage* i = h.Get()) out.push_back(i);
    return out;
}

// Expects the text after link replacement, because positions must count the inserted colour tags.
std::vector<LinkImageText::ImageTag> LinkImageText::FindImageTags(const std::string& outputText) {
    std::vector<ImageTag> tags;
    ImageRegex().ForEach(outputText, [&](const std::vector<std::pair<size_t, size_t>>& g) {
        ImageTag tag;
        // The fourth vertex of the tag's first character: with 5 characters before the tag this is
        // 5 * 4 + 3 = 23, the end of the quad 20 to 23.
        tag.vertexIndex = static_cast<int32_t>(CodePoints(outputText.data(), g[0].first) * 4 + 3);
        tag.name = outputText.substr(g[1].first, g[1].second);
        tag.size = outputText.substr(g[2].first, g[2].second);
        tags.push_back(std::move(tag));
    });
    return tags;
}

// Pool slot i serves the i-th picture tag, so images are reused from one text to the next. The
// vertex indices collected here wait for OnPopulateMesh, which places the images.
void LinkImageText::UpdateQuadImage() {
    m_OutputText = GetOutputText(text());
    m_ImagesVertexIndex.clear();
    for (const ImageTag& tag : FindImageTags(m_OutputText)) {
        m_ImagesVertexIndex.push_back(tag.vertexIndex);

        // Handles of destroyed images go first, so that the slot taken below refers to a live
        // image; those behind a removed one move up.
        std::erase_if(m_ImagesPool, [](const Handle<UiImage>& h) { return !h.Get(); });
        // An empty pool first adopts the active images already below this node, leaving out any on
        // the node itself, before new ones are created.
        if (m_ImagesPool.empty()) {
            node()->Walk([&](SceneNode* n) {
                if (n == node() || !n->activeInHierarchy()) return;
                for (UiImage* img : n->GetComponents<UiImage>()) m_ImagesPool.emplace_back(img);
            });
        }
        // Each round adds one index, so one new image fills the gap: the third tag with a pool of
        // two creates the third.
        if (m_ImagesVertexIndex.size() > m_ImagesPool.size()) {
            SceneNode* child = SceneNode::Create("Image", node());
            child->SetLayer(node()->layer());
            child->AddComponent<UiRect>();
            child->SetLocalPosition({0, 0, 0});
            child->SetLocalRotation(Quaternion::Identity());
            child->SetLocalScale({1, 1, 1});
            m_ImagesPool.emplace_back(child->AddComponent<UiImage>());
        }

        UiImage* img = m_ImagesPool[m_ImagesVertexIndex.size() - 1].Get();
        Sprite* current = img->sprite();
        // The sprite is loaded only when its name differs from the tag's, as this runs on every
        // dirtying. After a failed load there is no sprite, so the next run tries again.
        if (!current || current->GetName() != tag.name) {
            // A sprite that cannot be loaded leaves the image without one.
            Sprite* s = nullptr;
            // The loader may be script code or fail on an unknown name; catching here lets the
            // remaining tags still be handled.
            try {
                s = funLoadSprite ? funLoadSprite(tag.name) : CAssetManager::GetAssetSprite(tag.name, kEmojiSheet);
            } catch (const std::exception& e) {
                Log::Error("LinkImageText: sprite " + tag.name + ": " + e.what());
            }
            img->SetSprite(s);
        }
        const std::optional<float> size = PlainNumber(tag.size);
        if (!size) {
            // A size such as "50%" matches the markup but is no number: the
            // image keeps its slot and stays hidden.
            Log::Warning("LinkImageText: image size is not a number: " + tag.size);
            img->SetEnabled(false);
            continue;
        }
        // The picture is square: size sets both sides and the tag's width is not used.
        if (UiRect* rt = img->uiRect()) rt->SetSizeDelta({*size, *size});
        img->SetEnabled(true);
        // The picture must not take pointer hits that are meant for the text's links.
        img->SetRaycastTarget(false);
    }
    // Surplus images are disabled, not destroyed, and wait for a longer text. With 5 in the pool
    // and 2 tags, slots 2 to 4 are switched off; with no tags, all are.
    for (size_t i = m_ImagesVertexIndex.size(); i < m_ImagesPool.size(); ++i)
        if (UiImage* img = m_ImagesPool[i].Get()) img->SetEnabled(false);
}

// Builds the mesh from m_OutputText, not from the raw text, so the indices stored by
// UpdateQuadImage fit it.
void LinkImageText::OnPopulateMesh(MeshBuilder& vh) {
    PopulateTextMesh(m_OutputText, vh);
    const int count = vh.currentVertCount();
    // The indices count 4 vertices per code point; a character of several
    // code points or glyphs (accents, scripts other than Latin and CJK,
    // emoji) takes a different number, so they are looked up in the layout.
    const text::TextLayout& laid = layout();
    // The layout can translate indices only if it describes exactly the vertices in this mesh;
    // otherwise the nominal index is used as it is.
    const bool mapped = static_cast<int>(laid.vertices.size()) == count;
    // Splits an index into character and corner: 23 is corner 3 of character 5 and becomes
    // FirstVertexOf(5) + 3.
    auto first = [&](int nominal) { return mapped ? laid.FirstVertexOf(nominal / 4) + nominal % 4 : nominal; };
    auto last = [&](int nominal) { return mapped ? laid.LastVertexOf(nominal / 4) : nominal; };
    for (size_t i = 0; i < m_ImagesVertexIndex.size() && i < m_ImagesPool.size(); ++i) {
        const int e = first(m_ImagesVertexIndex[i]);
        UiImage* img = m_ImagesPool[i].Get();
        UiRect* rt = img ? img->uiRect() : nullptr;
        // The tag may lie beyond the vertices produced, and an index below 3 would make e - 3
        // negative.
        if (e >= count || e < 3) continue;
        if (rt) {
            const Vector2 s = rt->sizeDelta();
            const Vector3 p = vh.PopulateUiVertex(e).position;
            // Moves from the quad's fourth vertex right by half the picture's width and up by a
            // quarter of its height. For size 24 and a vertex at (100, -20) this gives (112, -14).
            // It has to be read before the quad is collapsed below.
            rt->SetAnchoredPosition({p.x + s.x * 0.5f, p.y + s.y * 0.25f});
        }
        const Vector3 q = vh.PopulateUiVertex(e - 3).position;
        // Puts the other three vertices onto the first, so the tag's quad has no area and its
        // glyph is not seen behind the picture.
        for (int k = e - 2; k <= e; ++k) {
            UiVertex v = vh.PopulateUiVertex(k);
            v.position = q;
            vh.SetUiVertex(v, k);
        }
    }
    // The indices serve one build; UpdateQuadImage has to fill them again before pictures are
    // placed anew.
    m_ImagesVertexIndex.clear();

    for (HrefInfo& info : m_HrefInfos) {
        info.boxes.clear();
        const int startIndex = first(info.startIndex), endIndex = last(info.endIndex);
        // A link that starts beyond the last vertex gets no box and so cannot be clicked.
        if (startIndex >= count) continue;
        Vector3 p = vh.PopulateUiVertex(startIndex).position;
        float minX = p.x, minY = p.y, maxX = p.x, maxY = p.y;
        // endIndex itself is left out; the other three corners of a rectangular quad already span
        // the same box.
        for (int i = startIndex; i < endIndex && i < count; ++i) {
            p = vh.PopulateUiVertex(i).position;
            // A vertex left of the current box means the label went on to a new line: the box is
            // closed and another begins there. If the box covers x 80 to 120 and the next vertex
            // is at 0, a box at 80 with width 40 is stored.
            if (p.x < minX) {
                info.boxes.emplace_back(minX, minY, maxX - minX, maxY - minY);
                minX = maxX = p.x;
                minY = maxY = p.y;
            } else {
                minX = std::min(minX, p.x);
                minY = std::min(minY, p.y);
                maxX = std::max(maxX, p.x);
                maxY = std::max(maxY, p.y);
            }
        }
        // The loop stores a box only at a line change, so the last or only one is added here.
        info.boxes.emplace_back(minX, minY, maxX - minX, maxY - minY);
    }
}

void LinkImageText::OnPointerClick(PointerEventData& eventData) {
    UiRect* rt = uiRect();
    if (!rt) return;
    Canvas* c = canvas();
    Vector2 lp;
    // The boxes are in the text's local space, so the screen point is converted first; without a
    // canvas a null camera is passed.
    if (!rt->ScreenPointToLocalPoint(eventData.position, c ? c->eventCamera() : nullptr, lp)) return;
    for (const HrefInfo& info : m_HrefInfos)
        for (const Rect& b : info.boxes)
            if (lp.x >= b.x && lp.x < b.x + b.width && lp.y >= b.y && lp.y < b.y + b.height) {
                // The handler receives the link's target, not its label. The first box hit in text
                // order wins, and the click ends there even when no handler is set.
                if (m_OnHrefClick) m_OnHrefClick(info.name);
                return;
            }
}

// ------------------------------------------------------------ HollowOutMask

namespace {
// Compares the squared distance with 1e-10, so points closer than 0.00001 count as equal.
bool Approximately(Vector3 a, Vector3 b) {
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z < 1e-10f;
}
}  // namespace

void HollowOutMask::Awake() { _cacheTrans = Handle<UiRect>(uiRect()); }

// Adds the target unless it is already held, and refreshes in either case, so calling it again for
// a target that has moved updates the hole. _canRefresh must be set first, or _RefreshView returns
// at once.
void HollowOutMask::SetTarget(UiRect* target) {
    _canRefresh = true;
    bool held = false;
    for (const auto& h : _targetList) held = held || h.Get() == target;
    if (!held) _targetList.emplace_back(target);
    _RefreshView();
}

// Rebuilds the mesh only when the box has really changed from the stored one.
void HollowOutMask::_SetTarget(Vector3 tarMin, Vector3 tarMax) {
    if (Approximately(tarMin, _targetMin) && Approximately(tarMax, _targetMax)) return;
    _targetMin = tarMin;
    _targetMax = tarMax;
    SetAllDirty();
}

// Runs once per raised _canRefresh. Each target overwrites the same box, so with several the last
// one processed shapes the hole, while IsRaycastLocationValid considers them all.
void HollowOutMask::_RefreshView() {
    if (!_canRefresh) return;
    _canRefresh = false;
    for (const auto& h : _targetList) {
        UiRect* target = h.Get();
        if (!target) {
            // An all-zero box means no hole to OnPopulateMesh. _SetTarget does nothing if the box
            // was already zero, hence the separate SetAllDirty.
            _SetTarget({0, 0, 0}, {0, 0, 0});
            SetAllDirty();
            continue;
        }
        if (!_cacheTrans.Get()) _cacheTrans = Handle<UiRect>(uiRect());
        UiRect* own = _cacheTrans.Get();
        if (!own) continue;
        // The target's corners in the mask's local space.
        Vector3 mn{0, 0, 0}, mx{0, 0, 0};
        bool first = true;
        for (const Vector3& w : target->GetWorldCorners()) {
            const Vector3 p = own->node()->InverseTransformPoint(w);
            // The first corner seeds both bounds; starting from zero would stretch the box to the
            // mask's origin. A rotated target yields the upright box around its corners.
            if (first) {
                mn = mx = p;
                first = false;
            }
            mn = {std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z)};
            mx = {std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z)};
        }
        _SetTarget(mn, mx);
    }
}

// False lets the hit pass through the mask. Targets are tested at their present place, not by the
// stored box; destroyed ones are skipped, and with no targets the mask blocks everywhere.
bool HollowOutMask::IsRaycastLocationValid(Vector2 screen, const Camera* camera) const {
    for (const auto& h : _targetList)
        if (UiRect* t = h.Get())
            if (t->ContainsScreenPoint(screen, camera)) return false;
    return true;
}

void HollowOutMask::OnPopulateMesh(MeshBuilder& vh) {
    const Vector3 zero{0, 0, 0};
    if (_targetMin == zero && _targetMax == zero) {
        UiGraphic::OnPopulateMesh(vh);
        return;
    }
    vh.Clear();
    UiRect* r = uiRect();
    const Vector2 pivot = r ? r->pivot() : Vector2{0.5f, 0.5f};
    const float W = r ? r->width() : 0, H = r ? r->height() : 0;
    // Edges in local space, with the pivot at the origin: a width of 200 and pivot 0.5 give -100
    // to 100, pivot 0 gives 0 to 200.
    const float x0 = -pivot.x * W, x1 = (1 - pivot.x) * W, y0 = -pivot.y * H, y1 = (1 - pivot.y) * H;
    const Color32 c = Color32::From(color());
    // Indices 0 to 3 are the outer corners and 4 to 7 the hole's, both from the top left in the
    // same direction; the triangle table relies on this order.
    const Vector3 corners[8] = {{x0, y1, 0},
                                {x1, y1, 0},
                                {x1, y0, 0},
                                {x0, y0, 0},
                                {_targetMin.x, _targetMax.y, 0},
                                {_targetMax.x, _targetMax.y, 0},
                                {_targetMax.x, _targetMin.y, 0},
                                {_targetMin.x, _targetMin.y, 0}};
    for (const Vector3& p : corners) vh.AddVert(p, c, {0, 0});
    // Two triangles for each side of the frame. None covers 4, 5, 6, 7 alone, which leaves the
    // hole open.
    static const int kTriangles[8][3] = {{4, 0, 1}, {4, 1, 5}, {5, 1, 2}, {5, 2, 6},
                                         {6, 2, 3}, {6, 3, 7}, {7, 3, 0}, {7, 0, 4}};
    for (const auto& t : kTriangles) vh.AddTriangle(t[0], t[1], t[2]);
}

// ---------------------------------------------------------------- registry

void RegisterLinkTextComponents() {
    auto& registry = scene::ComponentRegistry::Instance();
    // The setters go through the component's own Set methods instead of writing members. Font and
    // material arrive as handles and are passed on as whatever pointer Get yields.
    registry.Register<LinkImageText>("LinkImageText")
        .Property<Color>(
            "color", [](const LinkImageText& g) { return g.color(); },
            [](LinkImageText& g, const Color& c) { g.SetColor(c); })
        .Property<bool>(
            "raycastTarget", [](const LinkImageText& g) { return g.raycastTarget(); },
            [](LinkImageText& g, const bool& v) { g.SetRaycastTarget(v); })
        .Property<std::string>(
            "text", [](const LinkImageText& t) { return t.text(); },
            [](LinkImageText& t, const std::string& v) { t.SetText(v); })
        .Property<Handle<Font>>(
            "font", [](const LinkImageText& t) { return Handle<Font>(t.font()); },
            [](LinkImageText& t, const Handle<Font>& f) { t.SetFont(f.Get()); })
        .Property<int>(
            "fontSize", [](const LinkImageText& t) { return t.fontSize(); },
            [](LinkImageText& t, const int& v) { t.SetFontSize(v); })
        .Property<float>(
            "lineSpacing", [](const LinkImageText& t) { return t.lineSpacing(); },
            [](LinkImageText& t, const float& v) { t.SetLineSpacing(v); })
        .Property<int>(
            "fontStyle", [](const LinkImageText& t) { return static_cast<int>(t.fontStyle()); },
            [](LinkImageText& t, const int& v) {
                // The enum settings arrive as plain integers and are checked before the cast, so a
                // number out of range throws and the old value stays.
                if (v < 0 || v > 3) throw scene::FieldError("font style 0 to 3 expected");
                t.SetFontStyle(static_cast<UiText::FontStyle>(v));
            })
        .Property<bool>(
            "supportRichText", [](const LinkImageText& t) { return t.supportRichText(); },
            [](LinkImageText& t, const bool& v) { t.SetSupportRichText(v); })
        .Property<int>(
            "alignment", [](const LinkImageText& t) { return static_cast<int>(t.alignment()); },
            [](LinkImageText& t, const int& v) {
                if (v < 0 || v > 8) throw scene::FieldError("alignment 0 to 8 expected");
                t.SetAlignment(static_cast<UiText::TextAnchor>(v));
            })
        .Property<int>(
            "horizontalOverflow", [](const LinkImageText& t) { return static_cast<int>(t.horizontalOverflow()); },
            [](LinkImageText& t, const int& v) {
                if (v != 0 && v != 1) throw scene::FieldError("horizontal overflow 0 (wrap) or 1 (overflow) expected");
                t.SetHorizontalOverflow(static_cast<UiText::HorizontalWrapMode>(v));
            })
        .Property<int>(
            "verticalOverflow", [](const LinkImageText& t) { return static_cast<int>(t.verticalOverflow()); },
            [](LinkImageText& t, const int& v) {
                if (v != 0 && v != 1) throw scene::FieldError("vertical overflow 0 (truncate) or 1 (overflow) expected");
                t.SetVerticalOverflow(static_cast<UiText::VerticalWrapMode>(v));
            })
        .Property<Handle<Material>>(
            "material", [](const LinkImageText& g) { return Handle<Material>(g.material()); },
            [](LinkImageText& g, const Handle<Material>& m) { g.SetMaterial(m.Get()); });
    // _targetList is bound by member pointer, so filling it this way bypasses SetTarget and its
    // test for targets already held.
    registry.Register<HollowOutMask>("HollowOutMask")
        .Property<Color>(
            "color", [](const HollowOutMask& g) { return g.color(); },
            [](HollowOutMask& g, const Color& c) { g.SetColor(c); })
        .Property<bool>(
            "raycastTarget", [](const HollowOutMask& g) { return g.raycastTarget(); },
            [](HollowOutMask& g, const bool& v) { g.SetRaycastTarget(v); })
        .Field("_targetList", &HollowOutMask::_targetList);
}

}  // namespace gs
