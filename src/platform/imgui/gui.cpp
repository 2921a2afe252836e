/*
 * Wraps Dear ImGui in an immediate-mode interface whose calls share two records: the pass (tint,
 * text colour, open window, open rows, control counter) and a memory that carries drags, scroll
 * positions, measured heights and the skin on to later passes. Window sets the open window, runs
 * the caller's function and clears it again; controls refuse to run without it. A control asks for
 * its glyphs, calls Place, draws in the tinted colours, records itself and pops the ID that Place
 * pushed. ParseGuiRichText splits a label into styled runs, which Label draws side by side.
 */
#include "platform/imgui/gui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/imgui/gui_state.h"
#include "platform/imgui/gui_system.h"

namespace gs {

namespace {

using gui_detail::Pass;

Pass& NeedPass(const char* what) {
    Pass* p = gui_detail::CurrentPass();
    if (!p) throw std::logic_error(std::string(what) + ": called outside a GUI function");
    return *p;
}

void NeedWindow(Pass& p, const char* what) {
    if (!p.window) throw std::logic_error(std::string(what) + ": called outside a window");
}

ImVec4 Mul(const ImVec4& c, const Color& t) { return ImVec4(c.x * t.r, c.y * t.g, c.z * t.b, c.w * t.a); }
ImVec4 ToIm(const Color& c) { return ImVec4(c.r, c.g, c.b, c.a); }
Color Mul(const Color& a, const Color& b) { return Color(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a); }

// Pushes the skin's colours `cols` times the tint, and the text colour;
// pops them on destruction.
class Tinted {
public:
    // Each colour is read from the live style and then pushed over it. Nesting two of these for
    // the same colour would therefore apply the tint twice, so callers keep the scope tight around
    // a single ImGui call.
    Tinted(const Pass& p, std::initializer_list<ImGuiCol> cols) {
        const ImGuiStyle& style = ImGui::GetStyle();
        for (ImGuiCol c : cols) ImGui::PushStyleColor(c, Mul(style.Colors[c], p.tint));
        ImGui::PushStyleColor(ImGuiCol_Text, ToIm(Mul(p.content, p.tint)));
        // One more than the list, for the text colour; the destructor must pop exactly what was
        // pushed.
        m_count = static_cast<int>(cols.size()) + 1;
    }
    ~Tinted() { ImGui::PopStyleColor(m_count); }
    Tinted(const Tinted&) = delete;
    Tinted& operator=(const Tinted&) = delete;

private:
    int m_count = 0;
};

// Places the next control: beside the previous one inside a horizontal row.
void Place(Pass& p) {
    // rows.back() counts the controls already placed in the innermost row. The first one finds 0
    // and starts the line; later ones continue it.
    if (!p.rows.empty()) {
        if (p.rows.back() > 0) ImGui::SameLine();
        ++p.rows.back();
    }
    // Numbering controls in call order keeps two buttons with the same text apart. The ID stays
    // pushed: whoever calls Place must pop it once its items are submitted.
    ImGui::PushID(++p.controls);
}

struct Layout {
    float width = 0;
    float height = 0;
    bool expand = false;
};

// Options not given stay 0 or false, and when one is given twice the later value wins.
Layout ReadOptions(Gui::Options options) {
    Layout l;
    for (const GuiOption& o : options) {
        switch (o.kind) {
            case GuiOption::Kind::Width: l.width = o.value; break;
            case GuiOption::Kind::Height: l.height = o.value; break;
            case GuiOption::Kind::ExpandWidth: l.expand = o.value != 0; break;
        }
    }
    return l;
}

void Tooltip(const GuiContent& content) {
    // Hovering is tested on the last submitted item, so this must directly follow the item it
    // describes.
    if (!content.tooltip.empty() && ImGui::IsItemHovered()) {
        gui_detail::RequestGlyphs(content.tooltip);
        // Passing the text through "%s" keeps a '%' in it from being read as a format.
        ImGui::SetTooltip("%s", content.tooltip.c_str());
    }
}

bool NamedColor(std::string_view name, Color& out) {
    static const std::pair<const char*, Color> kNames[] = {
        {"red", Color(1, 0, 0)},           {"green", Color(0, 1, 0)},     {"blue", Color(0, 0, 1)},
        {"white", Color(1, 1, 1)},         {"black", Color(0, 0, 0)},     {"yellow", Color(1, 0.92f, 0.016f)},
        {"magenta", Color(1, 0, 1)},       {"cyan", Color(0, 1, 1)},      {"grey", Color(0.5f, 0.5f, 0.5f)},
        {"gray", Color(0.5f, 0.5f, 0.5f)}, {"orange", Color(1, 0.65f, 0)},
    };
    for (const auto& [n, c] : kNames) {
        if (name == n) {
            out = c;
            return true;
        }
    }
    // Seven characters are #RRGGBB and nine are #RRGGBBAA. This check also rules out an empty name
    // before name[0] is read.
    if (name.size() != 7 && name.size() != 9) return false;
    if (name[0] != '#') return false;
    // Alpha starts at 1 for the short form: "#FF8000" gives 1, 128/255 (about 0.502), 0 and 1.
    float ch[4] = {1, 1, 1, 1};
    for (size_t i = 1, k = 0; i < name.size(); i += 2, ++k) {
        char buf[3] = {name[i], name[i + 1], 0};
        char* end = nullptr;
        long v = std::strtol(buf, &end, 16);
        // Both characters must be consumed, so "G0" or "1x" rejects the whole colour and leaves
        // out untouched.
        if (end != buf + 2) return false;
        ch[k] = static_cast<float>(v) / 255.0f;
    }
    out = Color(ch[0], ch[1], ch[2], ch[3]);
    return true;
}

}  // namespace

std::vector<GuiTextRun> ParseGuiRichText(std::string_view text) {
    struct Open {
        std::string name;
        std::string tag;  // the tag as written, for an unclosed one
    };
    std::vector<GuiTextRun> runs;
    // The bottom entry is the plain style and each open tag adds one, so styles is always one
    // longer than open and back() is the style in force.
    std::vector<GuiTextRun> styles{GuiTextRun{}};
    std::vector<Open> open;
    std::string current;
    // Turns the text gathered so far into a run in the style in force, so it has to be called
    // before styles changes. A run that looks like the previous one is joined to it: "<b>x</b>y"
    // gives the single run "xy".
    auto flush = [&] {
        if (current.empty()) return;
        GuiTextRun r = styles.back();
        r.text = std::move(current);
        current.clear();
        if (!runs.empty() && runs.back().size == r.size && runs.back().hasColor == r.hasColor &&
            (!r.hasColor || runs.back().color == r.color))
            runs.back().text += r.text;
        else
            runs.push_back(std::move(r));
    };
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            size_t close = text.find('>', i + 1);
            if (close != std::string_view::npos) {
                std::string_view tag = text.substr(i + 1, close - i - 1);
                bool closing = !tag.empty() && tag[0] == '/';
                std::string_view body = closing ? tag.substr(1) : tag;
                std::string_view name = body.substr(0, body.find('='));
                std::string_view value = body.find('=') == std::string_view::npos ? std::string_view()
                                                                                   : body.substr(body.find('=') + 1);
                bool known = name == "size" || name == "color" || name == "b" || name == "i";
                // Only the innermost open tag can be closed. In "<b><i>x</b>" the "</b>" does not
                // match "i" and stays in the text.
                if (known && closing && value.empty() && !open.empty() && open.back().name == name) {
                    flush();
                    open.pop_back();
                    styles.pop_back();
                    i = close + 1;
                    continue;
                }
                if (known && !closing) {
                    // Starts from a copy of the enclosing style, so a colour inside a size keeps
                    // that size. The copy is dropped if the value proves bad.
                    GuiTextRun style = styles.back();
                    bool ok = true;
                    if (name == "size") {
                        char* end = nullptr;
                        std::string v(value);
                        double px = std::strtod(v.c_str(), &end);
                        // The whole value must be a positive number that is still finite as a
                        // float; "20px", "0" and "1e300" all leave the tag in the text.
                        ok = !v.empty() && end == v.c_str() + v.size() && px > 0 &&
                             std::isfinite(static_cast<float>(px));
                        if (ok) style.size = static_cast<float>(px);
                    } else if (name == "color") {
                        ok = NamedColor(value, style.color);
                        style.hasColor = ok;
                    } else {
                        ok = value.empty();
                    }
                    if (ok) {
                        flush();
                        styles.push_back(style);
                        open.push_back({std::string(name), std::string(text.substr(i, close - i + 1))});
                        i = close + 1;
                        continue;
                    }
                }
            }
        }
        // Only one character is taken, even from a rejected tag, so scanning resumes right after
        // the '<'. In "<x<b>y" the "<b>" is still found.
        current += text[i];
        ++i;
    }
    flush();
    return runs;
}

Rect Gui::Window(int id, const Rect& rect, const WindowFunction& fn, const std::string& title) {
    Pass& p = NeedPass("Gui.Window");
    if (p.window) throw std::logic_error("Gui.Window: windows do not nest");
    gui_detail::Memory& mem = gui_detail::CurrentMemory();
    gui_detail::RequestGlyphs(title);
    gui_detail::WindowFrame frame;
    frame.id = id;
    // The result starts as the caller's own rectangle, and DragWindow may replace its position.
    // Position and size are set anew in every pass, so a drag takes effect only if the caller
    // passes the returned rectangle back in.
    frame.result = rect;
    ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(std::max(rect.width, 1.0f), std::max(rect.height, 1.0f)), ImGuiCond_Always);
    // ImGui takes the window's identity from "###" onwards, so the title can change without it
    // becoming a new window.
    const std::string name = title + "###gui-window-" + std::to_string(id);
    {
        // The tint ends right after Begin, so it is not applied a second time to the colours of
        // controls drawn by fn.
        Tinted tint(p, {ImGuiCol_WindowBg, ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_Border});
        ImGui::Begin(name.c_str(), nullptr,
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                         ImGuiWindowFlags_NoScrollWithMouse);
    }
    frame.pos = ImGui::GetWindowPos();
    {
        ImVec2 size = ImGui::GetWindowSize();
        gui_detail::RecordControl("Window", title, Rect(frame.pos.x, frame.pos.y, size.x, size.y));
    }
    p.window = &frame;
    // p.window points at the local frame, so it must be cleared however the function is left,
    // including when fn throws.
    struct Ender {
        Pass& p;
        ~Ender() { p.window = nullptr; }
    } ender{p};
    fn(id);
    // What follows the scroll view, for the next pass's layout.
    if (frame.scrollEndY >= 0) mem.heightBelowScroll[id] = ImGui::GetCursorPosY() - frame.scrollEndY;
    ImGui::End();
    return frame.result;
}

void Gui::DragWindow(const Rect& area) {
    Pass& p = NeedPass("Gui.DragWindow");
    NeedWindow(p, "Gui.DragWindow");
    gui_detail::Memory& mem = gui_detail::CurrentMemory();
    gui_detail::WindowFrame& w = *p.window;
    ImGuiIO& io = ImGui::GetIO();
    // A drag under way follows the pointer even outside the area, until the button is released. A
    // window at (100, 50) pressed at (130, 60) has the offset (30, 10); with the pointer at (200,
    // 90) it goes to (170, 80).
    if (mem.dragWindow == w.id) {
        if (!io.MouseDown[0]) {
            mem.dragWindow = -1;
            return;
        }
        w.result.x = io.MousePos.x - mem.dragOffset.x;
        w.result.y = io.MousePos.y - mem.dragOffset.y;
        return;
    }
    // A control that took the press is already active by now, so pressing it does not start a
    // drag. This is why the call belongs after the controls.
    if (!ImGui::IsMouseClicked(0) || ImGui::IsAnyItemActive()) return;
    if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) return;
    ImVec2 size = ImGui::GetWindowSize();
    // Moves the area from window to screen coordinates and clips it to the window. For a 400 wide
    // window at x = 100, an area 10000 wide from 0 covers x from 100 up to, but not including,
    // 500.
    float x0 = w.pos.x + std::max(0.0f, area.x), y0 = w.pos.y + std::max(0.0f, area.y);
    float x1 = w.pos.x + std::min(size.x, area.x + area.width), y1 = w.pos.y + std::min(size.y, area.y + area.height);
    ImVec2 m = io.MousePos;
    if (m.x < x0 || m.x >= x1 || m.y < y0 || m.y >= y1) return;
    // Only notes the window and where it was gripped; the position first changes in the next pass.
    mem.dragWindow = w.id;
    mem.dragOffset = ImVec2(m.x - w.pos.x, m.y - w.pos.y);
}

Vector2 Gui::BeginScrollView(Vector2 scrollPosition, bool alwaysShowHorizontal, bool alwaysShowVertical) {
    Pass& p = NeedPass("Gui.BeginScrollView");
    NeedWindow(p, "Gui.BeginScrollView");
    gui_detail::Memory& mem = gui_detail::CurrentMemory();
    Place(p);
    const GuiSkin& skin = mem.skin;
    float bar = std::max({skin.verticalScrollbarWidth, skin.verticalScrollbarThumbWidth, skin.horizontalScrollbarHeight,
                          skin.horizontalScrollbarThumbHeight});
    // Stays pushed until EndScrollView, as does the ID from Place, so each begin needs its end.
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar > 0 ? bar : ImGui::GetStyle().ScrollbarSize);
    ImGuiWindowFlags flags = 0;
    if (alwaysShowVertical) flags |= ImGuiWindowFlags_AlwaysVerticalScrollbar;
    if (alwaysShowHorizontal) flags |= ImGuiWindowFlags_AlwaysHorizontalScrollbar | ImGuiWindowFlags_HorizontalScrollbar;
    float below = ImGui::GetFrameHeightWithSpacing();
    // Window stores this height after its function has run. If the view ended at y = 300 and the
    // contents at y = 340, the next pass leaves 40 free below it.
    if (auto it = mem.heightBelowScroll.find(p.window->id); it != mem.heightBelowScroll.end()) below = it->second;
    // Kept at 1 or more because BeginChild takes a zero or negative height as relative to the
    // space left.
    float height = std::max(1.0f, ImGui::GetContentRegionAvail().y - below);
    // Taken under the ID from Place, so each scroll view in a window has its own remembered
    // position.
    const ImGuiID id = ImGui::GetID("scroll");
    auto [it, fresh] = mem.scrolls.try_emplace(id);
    // Apply a position the caller changed (not the one given back last pass).
    if (fresh || it->second.returned.x != scrollPosition.x || it->second.returned.y != scrollPosition.y)
        ImGui::SetNextWindowScroll(ImVec2(std::max(0.0f, scrollPosition.x), std::max(0.0f, scrollPosition.y)));
    {
        Tinted tint(p, {ImGuiCol_ChildBg, ImGuiCol_ScrollbarBg, ImGuiCol_ScrollbarGrab, ImGuiCol_ScrollbarGrabHovered,
                        ImGuiCol_ScrollbarGrabActive});
        ImGui::BeginChild(id, ImVec2(0, height), false, flags);
    }
    {
        ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        gui_detail::RecordControl("ScrollView", "", Rect(pos.x, pos.y, size.x, size.y));
    }
    Vector2 now(ImGui::GetScrollX(), ImGui::GetScrollY());
    // Remembered for the comparison above: a caller that hands this value back leaves the
    // scrolling to ImGui, while any other value moves the view.
    it->second.returned = now;
    return now;
}

void Gui::EndScrollView() {
    Pass& p = NeedPass("Gui.EndScrollView");
    NeedWindow(p, "Gui.EndScrollView");
    // EndChild is valid only while a child window is current, so a stray call is stopped before it
    // reaches ImGui.
    if (!(ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_ChildWindow))
        throw std::logic_error("Gui.EndScrollView: no scroll view is open");
    {
        // The scroll bars are drawn as the view ends: in the colours in force now.
        Tinted tint(p, {ImGuiCol_ScrollbarBg, ImGuiCol_ScrollbarGrab, ImGuiCol_ScrollbarGrabHovered,
                        ImGuiCol_ScrollbarGrabActive});
        ImGui::EndChild();
    }
    // Undoes the style and the ID from BeginScrollView once the child is closed and its parent is
    // current again.
    ImGui::PopStyleVar();
    ImGui::PopID();
    // Window subtracts this from the final cursor position to learn how much follows the view.
    p.window->scrollEndY = ImGui::GetCursorPosY();
}

void Gui::BeginHorizontal() {
    Pass& p = NeedPass("Gui.BeginHorizontal");
    NeedWindow(p, "Gui.BeginHorizontal");
    // Counts the new row as one control of any row around it, so a nested row continues the outer
    // line. The ID is not needed further, as the controls inside push their own.
    Place(p);
    ImGui::PopID();
    ImGui::BeginGroup();
    p.rows.push_back(0);
}

void Gui::EndHorizontal() {
    Pass& p = NeedPass("Gui.EndHorizontal");
    if (p.rows.empty()) throw std::logic_error("Gui.EndHorizontal: no horizontal row is open");
    // After this the outer row is innermost again, and EndGroup makes the finished row a single
    // item that the next control can sit beside.
    p.rows.pop_back();
    ImGui::EndGroup();
}

void Gui::Label(const std::string& text, Options options) {
    Pass& p = NeedPass("Gui.Label");
    NeedWindow(p, "Gui.Label");
    Layout l = ReadOptions(options);
    gui_detail::RequestGlyphs(text);
    Place(p);
    const GuiSkin& skin = gui_detail::CurrentMemory().skin;
    std::vector<GuiTextRun> runs = ParseGuiRichText(text);
    // An empty label still draws one empty run, so it takes up a line.
    if (runs.empty()) runs.push_back({});
    // The wrap position is relative to the window, hence the cursor is added to the width. A
    // position of 0 wraps at the window's edge.
    if (l.width > 0) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + l.width);
    else ImGui::PushTextWrapPos(0.0f);
    // The group makes the runs one item, so a following control in a row is placed beside the
    // whole label.
    ImGui::BeginGroup();
    bool first = true;
    for (const GuiTextRun& run : runs) {
        float scale = 1;
        // FontFor also sets scale, which is applied to the window for this run and put back to 1
        // before the font is popped.
        ImFont* font = gui_detail::FontFor(run.size > 0 ? run.size : skin.fontSize, scale);
        if (!first) ImGui::SameLine(0, 0);
        first = false;
        ImGui::PushFont(font);
        ImGui::SetWindowFontScale(scale);
        Color c = run.hasColor ? run.color : p.content;
        ImGui::PushStyleColor(ImGuiCol_Text, ToIm(Mul(c, p.tint)));
        // Drawn unformatted, so a '%' in the text is shown as it is.
        ImGui::TextUnformatted(run.text.data(), run.text.data() + run.text.size());
        ImGui::PopStyleColor();
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PopFont();
    }
    ImGui::EndGroup();
    ImGui::PopTextWrapPos();
    gui_detail::RecordControl("Label", text);
    ImGui::PopID();
}

bool Gui::Button(const GuiContent& content, Options options) {
    Pass& p = NeedPass("Gui.Button");
    NeedWindow(p, "Gui.Button");
    Layout l = ReadOptions(options);
    gui_detail::RequestGlyphs(content.text);
    Place(p);
    // ImGui stretches an item with a tiny negative width to the right edge; a width or height of 0
    // fits the text.
    float w = l.expand ? -FLT_MIN : l.width;
    bool clicked;
    {
        Tinted tint(p, {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive, ImGuiCol_Border});
        clicked = ImGui::Button(content.text.c_str(), ImVec2(w, l.height));
    }
    gui_detail::RecordControl("Button", content.text);
    Tooltip(content);
    ImGui::PopID();
    return clicked;
}

bool Gui::Toggle(bool value, const GuiContent& content, Options options) {
    Pass& p = NeedPass("Gui.Toggle");
    NeedWindow(p, "Gui.Toggle");
    Layout l = ReadOptions(options);
    gui_detail::RequestGlyphs(content.text);
    Place(p);
    const float rowTop = ImGui::GetCursorPosY();
    const float box = ImGui::GetFrameHeight();
    // A height option smaller than the box is raised to it. With a box of 24 and a height of 40,
    // the box starts (40 - 24) * 0.5 = 8 below the top of the row.
    const float rowHeight = std::max(l.height, box);
    // The box and its text centred in the row's height.
    ImGui::SetCursorPosY(rowTop + (rowHeight - box) * 0.5f);
    {
        Tinted tint(p, {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_CheckMark,
                        ImGuiCol_Border});
        ImGui::Checkbox(content.text.c_str(), &value);
    }
    gui_detail::RecordControl("Toggle", content.text);
    Tooltip(content);
    float rest = ImGui::GetContentRegionAvail().x;
    if (l.expand) {
        // The rest of the row belongs to the toggle too.
        ImGui::SameLine(0, 0);
        ImGui::SetCursorPosY(rowTop);
        rest = ImGui::GetContentRegionAvail().x;
        // Fills the space beside the text with an unseen button that flips the value as the box
        // does. It is skipped when nothing is left, since ImGui does not accept an item of zero
        // width here.
        if (rest > 0 && ImGui::InvisibleButton("stretch", ImVec2(rest, rowHeight))) value = !value;
        Tooltip(content);
    } else if (rowHeight > box) {
        ImGui::SameLine(0, 0);
        ImGui::SetCursorPosY(rowTop);
        // An item without width but with the full height makes the row as tall as asked for.
        ImGui::Dummy(ImVec2(0, rowHeight));
    }
    ImGui::PopID();
    return value;
}

// Tint and text colour live in the pass and are read as each control draws, so a change affects
// only the controls that come after it.
Color Gui::color() { return NeedPass("Gui.color").tint; }
void Gui::SetColor(const Color& tint) { NeedPass("Gui.SetColor").tint = tint; }
Color Gui::contentColor() { return NeedPass("Gui.contentColor").content; }
void Gui::SetContentColor(const Color& text) { NeedPass("Gui.SetContentColor").content = text; }
// Returns a reference into the memory rather than the pass, so changes to the skin outlast the GUI
// function.
GuiSkin& Gui::skin() { return gui_detail::CurrentMemory().skin; }

void Gui::PreloadGlyphs(std::string_view text) { gui_detail::RequestGlyphs(text); }

}  // namespace gs
