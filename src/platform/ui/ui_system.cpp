/*
 * Keeps the running engine's UI up to date and answers what to draw and what lies under a point.
 * Components report changes through the Mark, Add and Drop calls, which only queue work; the frame
 * step then drains the queues, sizing root canvases first, then layouts, then meshes. The drawing
 * order is not part of that step: it is rebuilt from the node tree on each DrawList or RaycastAll
 * call, which also writes depth, clip and culling into the graphics. Queues of nodes, canvases and
 * watchers hold weak handles, but graphics are held by raw pointer, so a graphic has to be dropped
 * before it dies.
 */
#include "platform/ui/ui_system.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "platform/core/log.h"
#include "platform/ui/canvas_scaler.h"
#include "platform/ui/event_system.h"
#include "platform/ui/layout.h"
#include "platform/ui/rect_mask.h"
#include "platform/ui/ui_rect.h"

namespace gs {

namespace {
UiSystem* g_ui = nullptr;
Engine* g_uiEngine = nullptr;

// Counts the node itself, so a node without a parent has depth 1 and null gives 0.
int NodeDepth(const SceneNode* n) {
    int d = 0;
    for (; n; n = n->parent()) ++d;
    return d;
}
}  // namespace

// The engine is compared too, so a system made for one engine is not handed out while another is
// current.
UiSystem* UiSystem::Find() {
    Engine* e = Engine::Current();
    return (g_ui && e && g_uiEngine == e) ? g_ui : nullptr;
}

UiSystem& UiSystem::Get() {
    if (UiSystem* s = Find()) return *s;
    Engine* e = Engine::Current();
    if (!e) throw std::logic_error("UI: no engine is running");
    auto* s = new UiSystem;
    // The globals are set before the event system is installed, so a call to Get during that step
    // finds this object instead of creating a second one.
    g_ui = s;
    g_uiEngine = e;
    e->AddCanvasHook([s] {
        // The hook holds a plain pointer, and this comparison keeps it from updating a system that
        // is no longer the registered one.
        if (g_ui == s) s->Update();
    });
    Engine::AddShutdownHook([s] {
        if (g_ui == s) {
            // Cleared before the delete, so that Find returns null to code that runs during
            // destruction.
            g_ui = nullptr;
            g_uiEngine = nullptr;
        }
        delete s;
    });
    s->m_events = std::make_unique<EventSystem>();
    s->m_events->Install();
    return *s;
}

UiSystem::~UiSystem() {
    // Graphics can outlive the system. Resetting their index matters because MarkGraphicDirty
    // ignores a graphic whose index is 0 or more, and a later system would then never queue it.
    for (UiGraphic* g : m_dirtyGraphics)
        if (g) g->m_dirtyIndex = -1;
}

EventSystem& UiSystem::events() { return *m_events; }

// m_dirtyIndex is the graphic's position in m_dirtyGraphics, or -1 when it is not queued. It makes
// both the duplicate test and the removal in DropGraphic constant-time.
void UiSystem::MarkGraphicDirty(UiGraphic* g) {
    if (g->m_dirtyIndex >= 0) return;
    g->m_dirtyIndex = static_cast<int>(m_dirtyGraphics.size());
    m_dirtyGraphics.push_back(g);
}

// Forgets a graphic in both raw-pointer lists. Entries are set to null instead of erased, so the
// indices stored in other graphics stay right and a loop over the list is not disturbed; readers
// of both lists must skip nulls.
void UiSystem::DropGraphic(UiGraphic* g) {
    if (g->m_dirtyIndex >= 0 && static_cast<size_t>(g->m_dirtyIndex) < m_dirtyGraphics.size() &&
        m_dirtyGraphics[static_cast<size_t>(g->m_dirtyIndex)] == g)
        m_dirtyGraphics[static_cast<size_t>(g->m_dirtyIndex)] = nullptr;
    g->m_dirtyIndex = -1;
    if (!m_drawList.empty()) std::replace(m_drawList.begin(), m_drawList.end(), g, static_cast<UiGraphic*>(nullptr));
}

void UiSystem::MarkLayoutDirty(SceneNode* node) {
    for (const auto& h : m_dirtyLayouts)
        if (h.Get() == node) return;
    m_dirtyLayouts.emplace_back(node);
}

void UiSystem::AddCanvas(Canvas* c) {
    for (const auto& h : m_canvases)
        if (h.Get() == c) return;
    m_canvases.emplace_back(c);
}

// Also sweeps out handles whose canvas is already gone.
void UiSystem::RemoveCanvas(Canvas* c) {
    m_canvases.erase(std::remove_if(m_canvases.begin(), m_canvases.end(),
                                    [c](const Handle<Canvas>& h) { return !h || h.Get() == c; }),
                     m_canvases.end());
}

void UiSystem::AddLayoutWatcher(Component* c) {
    for (const auto& w : m_watchers)
        if (w.component.Get() == c) return;
    // Signature 0 differs from the hash of a node without children, so even an empty group is laid
    // out on the first pass.
    m_watchers.push_back({Handle<Component>(c), 0});
}

void UiSystem::Update() {
    // A nested call, for example from a layout or mesh callback, returns at once instead of
    // starting a second pass over the same queues.
    if (m_inUpdate) return;
    m_inUpdate = true;
    try {
        SyncRootCanvases();
        RebuildLayouts();
        RebuildGraphics();
    } catch (...) {
        // Without this reset, one escaped exception would make every later Update return early.
        m_inUpdate = false;
        throw;
    }
    m_inUpdate = false;
}

void UiSystem::SyncRootCanvases() {
    float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    for (const auto& hc : m_canvases) {
        Canvas* c = hc.Get();
        if (!c || !c->isActiveAndEnabled() || !c->isRootCanvas()) continue;
        SceneNode* node = c->node();
        // An enabled scaler overwrites scaleFactor on each update; without one, the value set on
        // the canvas stays in force.
        if (UiCanvasScaler* scaler = node->GetComponent<UiCanvasScaler>(); scaler && scaler->enabled())
            c->scaleFactor = scaler->ComputeScaleFactor(w, h, Screen::dpi());
        // A NaN, infinite, zero, negative or tiny factor falls back to 1, which keeps the
        // divisions below finite.
        const float k = std::isfinite(c->scaleFactor) && c->scaleFactor > 1e-4f ? c->scaleFactor : 1.0f;
        UiRect* r = node->GetComponent<UiRect>();
        if (!r) r = node->AddComponent<UiRect>();
        r->SetAnchorMin({0, 0});
        r->SetAnchorMax({0, 0});
        r->SetPivot({0.5f, 0.5f});
        // The rect is measured in canvas units. A 1920 by 1080 screen with factor 2 gives 960 by
        // 540, and the node scale set below brings it back to full size.
        r->SetSizeDelta({w / k, h / k});
        Camera* cam = c->eventCamera();
        if (cam && cam->orthographicSize > 0 && cam->pixelHeight() > 0) {
            // World units per canvas unit, chosen so the canvas fills the view height. With
            // orthographicSize 5, pixelHeight 1080 and k = 2, s is 10 / 1080 * 2, about 0.0185,
            // and 540 canvas units span 10 world units.
            float s = 2.0f * cam->orthographicSize / static_cast<float>(cam->pixelHeight()) * k;
            Vector3 centre = cam->ScreenToWorldPoint({w * 0.5f, h * 0.5f, 1.0f});
            node->SetRotation(cam->node()->rotation());
            node->SetPosition(centre);
            node->SetLocalScale({s, s, s});
        } else {
            // With no usable camera, one world unit is one pixel. The pivot is the rect's middle,
            // so placing it at half the screen size makes the rect start at (0, 0).
            node->SetLocalPosition({w * 0.5f, h * 0.5f, 0});
            node->SetLocalRotation(Quaternion::Identity());
            node->SetLocalScale({k, k, k});
        }
    }
}

namespace {
// Which children a layout group lays out: count and identities of the
// active ones.
uint64_t ChildSignature(const SceneNode* n) {
    // Multiplying after each XOR makes the order count, so swapping two active children changes
    // the result as well as adding or removing one. Inactive children enter only through the final
    // child count.
    uint64_t sig = 1469598103934665603ull;
    for (size_t i = 0; i < n->childCount(); ++i) {
        const SceneNode* c = n->GetChild(i);
        if (!c->activeSelf()) continue;
        sig = (sig ^ c->GetInstanceID()) * 1099511628211ull;
    }
    return sig ^ n->childCount();
}
}  // namespace

void UiSystem::RebuildLayouts() {
    for (auto& w : m_watchers) {
        Component* c = w.component.Get();
        if (!c || !c->node()) continue;
        uint64_t sig = ChildSignature(c->node());
        if (sig != w.signature) {
            // Stored before marking, so an unchanged set of children does not trigger another
            // layout next frame.
            w.signature = sig;
            MarkLayoutDirty(c->node());
        }
    }
    m_watchers.erase(std::remove_if(m_watchers.begin(), m_watchers.end(), [](const Watched& w) { return !w.component; }),
                     m_watchers.end());
    // Controllers resize children, which can mark more nodes; a few rounds
    // settle any sane layout, the rest waits for the next frame.
    for (int round = 0; round < 4 && !m_dirtyLayouts.empty(); ++round) {
        std::vector<Handle<SceneNode>> nodes;
        // Taking the queue away first lets marks made during this round collect for the next one.
        // Nodes that are inactive now lose their mark.
        nodes.swap(m_dirtyLayouts);
        std::vector<std::pair<int, SceneNode*>> order;
        for (const auto& h : nodes)
            if (SceneNode* n = h.Get())
                if (n->activeInHierarchy()) order.emplace_back(NodeDepth(n), n);
        // Deepest nodes go first, so a child's size is settled before its parent's controllers use
        // it. Nodes of equal depth keep the order in which they were marked.
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [depth, n] : order) {
            std::vector<ILayoutController*> fitters, groups;
            for (Component* c : n->GetComponents<Component>())
                if (auto* lc = dynamic_cast<ILayoutController*>(c))
                    if (c->enabled()) (lc->sizesSelf() ? fitters : groups).push_back(lc);
            auto run = [](ILayoutController* lc) {
                try {
                    lc->SetLayoutHorizontal();
                    lc->SetLayoutVertical();
                } catch (const std::exception& e) {
                    Log::Exception(std::string("layout rebuild: ") + e.what());
                }
            };
            // Controllers that size their own node run before those that arrange children, so the
            // groups work with the node's new size.
            for (auto* lc : fitters) run(lc);
            for (auto* lc : groups) run(lc);
        }
        // A node's own controllers changing its children re-mark it; that
        // is settled already.
        for (const auto& [depth, n] : order)
            m_dirtyLayouts.erase(std::remove_if(m_dirtyLayouts.begin(), m_dirtyLayouts.end(),
                                                [n = n](const Handle<SceneNode>& h) { return h.Get() == n; }),
                                 m_dirtyLayouts.end());
    }
}

void UiSystem::RebuildGraphics() {
    // Index loop: a rebuild may mark more graphics dirty.
    for (size_t i = 0; i < m_dirtyGraphics.size(); ++i) {
        UiGraphic* g = m_dirtyGraphics[i];
        if (!g) continue;
        // The slot and the index are released before Rebuild, so a graphic marked again during its
        // own rebuild is appended and handled later in this same loop.
        m_dirtyGraphics[i] = nullptr;
        g->m_dirtyIndex = -1;
        if (!g->isActiveAndEnabled()) continue;  // enabling marks it again
        try {
            g->Rebuild();
            // Counts only rebuilds that finished; one that throws is logged and the loop goes on
            // with the next graphic.
            ++m_meshRebuilds;
        } catch (const std::exception& e) {
            Log::Exception(std::string(g->TypeName()) + " mesh rebuild: " + e.what());
        }
    }
    m_dirtyGraphics.clear();
}

namespace {
// Graphics that sort as one block: those below a root canvas, or below a nested canvas that
// overrides sorting.
struct DrawGroup {
    const Canvas* canvas;
    int layer, order;
    size_t rootIndex;  // hierarchy order of the group's canvas
    std::vector<UiGraphic*> graphics;
};

// Rects that do not overlap give a zero size, never a negative one: x spans 0..10 and 20..30 give
// x0 = 20, x1 = 10 and width 0.
Rect Intersect(const Rect& a, const Rect& b) {
    float x0 = std::max(a.xMin(), b.xMin()), y0 = std::max(a.yMin(), b.yMin());
    float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
    return Rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
}

// Axis-aligned box around the four corners, so for a rotated rect it is larger than the rect
// itself.
Rect WorldBounds(const UiRect& r) {
    auto c = r.GetWorldCorners();
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (const Vector3& v : c) {
        x0 = std::min(x0, v.x);
        x1 = std::max(x1, v.x);
        y0 = std::min(y0, v.y);
        y1 = std::max(y1, v.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}
}  // namespace

void UiSystem::BuildDrawList() {
    std::vector<DrawGroup> groups;
    size_t counter = 0;
    // Group, clip flag and clip rect are passed by value, so a change made at one node reaches its
    // descendants but not its siblings. The group is an index because adding to the vector may
    // move its elements.
    std::function<void(SceneNode*, size_t, bool, Rect)> walk = [&](SceneNode* n, size_t group, bool clipped, Rect clip) {
        if (!n->activeInHierarchy()) return;
        if (Canvas* c = n->GetComponent<Canvas>(); c && c->enabled() && (c->isRootCanvas() || c->overrideSorting)) {
            groups.push_back({c, SortingLayers::OrderOf(c->sortingLayerName), c->sortingOrder, counter++, {}});
            group = groups.size() - 1;
        }
        if (RectMask2D* m = n->GetComponent<RectMask2D>(); m && m->enabled()) {
            Rect r = m->worldRect();
            clip = clipped ? Intersect(clip, r) : r;
            clipped = true;
        }
        if (UiGraphic* g = n->GetComponent<UiGraphic>(); g && g->enabled()) {
            g->m_hasClip = clipped;
            g->m_clipRect = clip;
            g->m_culled = false;
            if (clipped)
                if (UiRect* r = n->GetComponent<UiRect>()) {
                    Rect b = WorldBounds(*r);
                    // Strict comparisons: a graphic that just touches the clip edge is kept.
                    // Culled graphics still enter the list and get a depth, so readers have to
                    // test the flag.
                    g->m_culled = b.xMax() < clip.xMin() || b.xMin() > clip.xMax() || b.yMax() < clip.yMin() ||
                                  b.yMin() > clip.yMax();
                }
            groups[group].graphics.push_back(g);
        }
        for (size_t i = 0; i < n->childCount(); ++i) walk(n->GetChild(i), group, clipped, clip);
    };
    // Root canvases in hierarchy order: scenes, then roots, then depth first.
    std::vector<Canvas*> roots;
    for (const auto& hc : m_canvases)
        if (Canvas* c = hc.Get(); c && c->isActiveAndEnabled() && c->isRootCanvas()) roots.push_back(c);
    if (Engine* e = Engine::Current()) {
        std::vector<Canvas*> ordered;
        e->ForEachNode([&](SceneNode* n) {
            for (Canvas* c : roots)
                if (c->node() == n) ordered.push_back(c);
        });
        roots = std::move(ordered);
    }
    // Group 0 is only a placeholder, since each root passed the same checks as in walk and opens
    // its own group there.
    for (Canvas* c : roots) walk(c->node(), 0, false, Rect());
    // Sorting layer decides first, then order, then hierarchy position. On a full tie a nested
    // canvas draws after the one around it, because walk numbers parents first.
    std::stable_sort(groups.begin(), groups.end(), [](const DrawGroup& a, const DrawGroup& b) {
        if (a.layer != b.layer) return a.layer < b.layer;
        if (a.order != b.order) return a.order < b.order;
        return a.rootIndex < b.rootIndex;
    });
    // Graphics from the last list go back to depth -1, so one that is no longer drawn does not
    // keep an old position.
    for (UiGraphic* g : m_drawList)
        if (g) g->m_depth = -1;
    m_drawList.clear();
    for (const DrawGroup& grp : groups)
        for (UiGraphic* g : grp.graphics) {
            g->m_depth = static_cast<int>(m_drawList.size());
            m_drawList.push_back(g);
        }
}

const std::vector<UiGraphic*>& UiSystem::DrawList() {
    BuildDrawList();
    return m_drawList;
}

std::vector<RaycastResult> UiSystem::RaycastAll(Vector2 screen) {
    // Rebuilt here so that depths, clipping and culling match the tree as it is now.
    BuildDrawList();
    std::vector<RaycastResult> hits;
    // The list runs back to front, so reading it in reverse yields the topmost hit first.
    for (auto it = m_drawList.rbegin(); it != m_drawList.rend(); ++it) {
        UiGraphic* g = *it;
        if (!g || !g->raycastTarget() || g->culled()) continue;
        Canvas* canvas = g->canvas();
        if (!canvas) continue;
        const Canvas* sorting = canvas->sortingCanvas();
        if (!g->Raycast(screen, canvas->eventCamera())) continue;
        RaycastResult r;
        r.graphic = g;
        r.node = g->node();
        r.canvas = canvas;
        r.screenPosition = screen;
        r.depth = g->depth();
        // Layer and order come from the canvas that decides sorting, which can differ from the
        // graphic's own canvas stored in the result.
        r.sortingLayer = SortingLayers::OrderOf(sorting->sortingLayerName);
        r.sortingOrder = sorting->sortingOrder;
        hits.push_back(r);
    }
    return hits;
}

}  // namespace gs
