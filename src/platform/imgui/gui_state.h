#pragma once
// Shared between the GUI system and the Gui functions (not installed).
#include <imgui.h>

#include <map>
#include <string_view>
#include <vector>

#include "platform/core/math.h"
#include "platform/imgui/gui.h"

namespace gs::gui_detail {

struct WindowFrame {
    int id = 0;
    ImVec2 pos;
    Rect result;
    float scrollEndY = -1;  // cursor y after the last scroll view
};

// What one GUI function call sets.
struct Pass {
    Color tint;
    Color content;
    std::vector<int> rows;  // controls placed so far in each open horizontal row
    WindowFrame* window = nullptr;
    int controls = 0;  // controls so far (their ids)
};

struct ScrollMemory {
    Vector2 returned;
};

// What lasts across passes, per engine.
struct Memory {
    GuiSkin skin;
    int dragWindow = -1;
    ImVec2 dragOffset;
    std::map<int, float> heightBelowScroll;  // per window id
    std::map<ImGuiID, ScrollMemory> scrolls;
};

Pass* CurrentPass();  // null outside a GUI function
Memory& CurrentMemory();

// The font for `size` pixels and the scale to draw it at.
ImFont* FontFor(float size, float& scale);
void RequestGlyphs(std::string_view text);
void RequestSize(float size);
// Notes the last item ImGui placed (or `rect`) as a control of this pass.
void RecordControl(const char* kind, std::string_view text);
void RecordControl(const char* kind, std::string_view text, const Rect& rect);

}  // namespace gs::gui_detail
