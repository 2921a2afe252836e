/*
 * Captures engine log messages in a bounded list and draws them in a window. The log subscription
 * made in OnEnable feeds HandleLog whether or not the window is open. Each frame Update runs
 * Running, which handles opening, adds the GUI drawer when first needed, hands new texts to the
 * font and measures the frame rate; the drawer then calls OnGUI. The two sides meet in visible,
 * logs and m_unseenTexts.
 */
#include "debug/debuger_gui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "boot/project_setting.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/scene/component_registry.h"

namespace gs {

const GuiContent DebugerGUI::clearLabel("Clear", "清空打印信息.");
const GuiContent DebugerGUI::colseLabel("Close", "关闭打印面板.");
const GuiContent DebugerGUI::collapseLabel("Collapse", "隐藏重复信息.");
const GuiContent DebugerGUI::memorySnapshotLabel("Memory snapshot", "Write a memory snapshot of the Lua state.");
const char* const DebugerGUI::kWindowTitle = "Debug（打印日志）当前帧数：";
const char* const DebugerGUI::kStackLabel = "Stack开关";

const std::map<LogLevel, Color>& DebugerGUI::logTypeColors() {
    static const std::map<LogLevel, Color> colors = {
        {LogLevel::Error, Color(1, 0, 0)},
        {LogLevel::Assert, Color(1, 1, 1)},
        {LogLevel::Warning, Color(1, 0.92f, 0.016f)},
        {LogLevel::Log, Color(0, 1, 0)},
        {LogLevel::Exception, Color(1, 0, 1)},
    };
    return colors;
}

// Infinity and NaN are spelled out first because printf would write "inf" and "nan". The rest goes
// through %.7g with a capital exponent sign, so 16.5 gives "16.5" and 1e10 gives "1E+10".
std::string FloatText(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(value));
    std::string s(buf);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

// Leaves a margin of 20 on each side: a 1280 x 720 screen gives a 1240 x 680 window.
DebugerGUI::DebugerGUI()
    : windowRect(20, 20, static_cast<float>(Screen::width()) - 40, static_cast<float>(Screen::height()) - 40) {}

void DebugerGUI::OnEnable() {
    // An id of 0 means not subscribed; the test keeps a repeated enable from capturing every
    // message twice.
    if (!m_logSubscription) {
        // The callback holds this, so it must be unsubscribed before the component goes away.
        m_logSubscription = gs::Log::SubscribeMainThread(
            [this](LogLevel level, const std::string& message, const std::string& stackTrace) {
                HandleLog(message, stackTrace, level);
            });
    }
    timePassed = 0;
}

void DebugerGUI::AddDrawerOnFirstShow() {
    // Until the console is first shown there is no GUI pass for it, so the
    // GUI's font atlas is not built at boot.
    if (m_drawer || !visible) return;
    // While showLog is off no drawer is made, and the next frame tries again.
    ProjectSetting* setting = ProjectSetting::instance();
    if (!setting || !setting->showLog) return;
    // The fixed texts' glyphs are ready for the first drawn frame.
    for (const char* text : {kWindowTitle, kStackLabel}) Gui::PreloadGlyphs(text);
    for (const GuiContent* c : {&clearLabel, &colseLabel, &collapseLabel}) {
        Gui::PreloadGlyphs(c->text);
        Gui::PreloadGlyphs(c->tooltip);
    }
    // The characters of an ordinary FloatText result, for the changing frame rate in the title.
    Gui::PreloadGlyphs("0123456789.E+-");
    m_drawer = GuiSystem::Get().AddDrawer(this, [this] { OnGUI(); });
}

void DebugerGUI::OnDisable() { Unsubscribe(); }
void DebugerGUI::OnDestroy() { Unsubscribe(); }

// Zeroing both ids makes the second call harmless when OnDestroy follows OnDisable, and lets a
// later OnEnable subscribe afresh. The drawer comes back through Running once the console is
// visible.
void DebugerGUI::Unsubscribe() {
    if (m_logSubscription) gs::Log::UnsubscribeMainThread(m_logSubscription);
    m_logSubscription = 0;
    if (m_drawer) {
        if (GuiSystem* gui = GuiSystem::Find()) gui->RemoveDrawer(m_drawer);
        m_drawer = 0;
    }
}

void DebugerGUI::Update() { Running(); }

std::string ClipForConsole(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[cut] is the first byte left out; if it continues a character, the cut moves back to
    // where that character starts. With maxBytes 4, "abc" plus a two-byte letter plus "d" (6
    // bytes) is cut at 3 and reports 3 more bytes. The note itself comes on top of maxBytes.
    size_t cut = maxBytes;
    // Back to the start of a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "... (" + std::to_string(text.size() - cut) + " more bytes not shown)";
}

void DebugerGUI::HandleLog(const std::string& fullMessage, const std::string& fullStackTrace, LogLevel type) {
    // Clipped before the size tag is added, so the closing tag is never cut off.
    const std::string message = ClipForConsole(fullMessage, kMaxMessageBytes);
    const std::string stackTrace = ClipForConsole(fullStackTrace, kMaxMessageBytes);
    const std::string open = "<size=" + FloatText(FontSize) + ">";
    Log entry;
    entry.message = open + message + "</size>";
    entry.stackTrace = open + stackTrace + "</size>";
    entry.type = type;
    // The GUI's font learns the texts' glyphs once the console is shown.
    m_unseenTexts.push_back(message);
    m_unseenTexts.push_back(stackTrace);
    // Two texts per entry: maxLogs 1000 keeps 2000. Without a limit the count follows logs, plus
    // one for this entry, which is not in the list yet. A negative maxLogs counts as 0.
    const size_t keep = 2 * (restrictLogCount ? static_cast<size_t>(std::max(0, maxLogs)) : logs.size() + 1);
    while (m_unseenTexts.size() > keep) m_unseenTexts.pop_front();
    logs.push_back(std::move(entry));
    TrimExcessLogs();
}

void DebugerGUI::TrimExcessLogs() {
    if (!restrictLogCount) return;
    const size_t keep = static_cast<size_t>(std::max(0, maxLogs));
    while (logs.size() > keep) logs.pop_front();
}

void DebugerGUI::Running() {
    if (Input::GetKeyDown(toggleKey)) visible = !visible;
    if (Input::touchCount() == 3) visible = true;
    // Runs after the input checks and before the glyph hand-over, so a console opened in this
    // frame gets its drawer and its texts at once.
    AddDrawerOnFirstShow();
    if (visible && !m_unseenTexts.empty()) {
        // Before this frame's GUI pass: the font is rebuilt with them first.
        ProjectSetting* setting = ProjectSetting::instance();
        if (setting && setting->showLog) {
            // Each text is handed over once. While showLog is off the texts stay queued, within
            // the limit HandleLog sets.
            for (const std::string& text : m_unseenTexts) Gui::PreloadGlyphs(text);
            m_unseenTexts.clear();
        }
    }
    m_FrameCount += 1;
    timePassed += static_cast<float>(Time::deltaTime());
    // The rate is an average over the first stretch longer than fpsMeasuringDelta. At 0.25 s a
    // frame, eight frames make exactly 2 and do not count yet; the ninth makes 2.25, and 9 / 2.25
    // gives 4.
    if (timePassed > fpsMeasuringDelta) {
        m_FPS = static_cast<float>(m_FrameCount) / timePassed;
        timePassed = 0;
        m_FrameCount = 0;
    }
}

void DebugerGUI::OnGUI() {
    ProjectSetting* setting = ProjectSetting::instance();
    const bool console = visible && setting && setting->showLog;
    if (!console && showStatsAlone && statsLine) {
        const std::string line = statsLine();
        Gui::Window(
            kStatsWindowId, Rect(10, 10, static_cast<float>(Screen::width()) - 20, 80),
            [&line](int) { Gui::Label(line); }, "Stats");
    }
    if (!console) return;
    // The returned rectangle is kept because dragging moves the window; without it the window
    // would stay in place.
    windowRect = Gui::Window(
        kWindowId, windowRect, [this](int id) { DrawConsoleWindow(id); }, kWindowTitle + FloatText(m_FPS));
}

void DebugerGUI::DrawConsoleWindow(int) {
    if (statsLine) Gui::Label(statsLine());
    DrawLogsList();
    DrawToolbar();
    Gui::DragWindow(titleBarRect);
}

void DebugerGUI::DrawLogsList() {
    GuiSkin& skin = Gui::skin();
    // These sizes go into the shared skin and are set to 0 after EndScrollView, so both blocks
    // must enclose the scroll view.
    skin.verticalScrollbarWidth = ScrollbarSize;
    skin.verticalScrollbarThumbWidth = ScrollbarSize;
    skin.horizontalScrollbarHeight = ScrollbarSize;
    skin.horizontalScrollbarThumbHeight = ScrollbarSize;
    scrollPosition = Gui::BeginScrollView(scrollPosition, false, true);
    const auto& colors = logTypeColors();
    // Goes by index and reads the size anew each round, since drawing an entry may change the
    // list.
    for (size_t i = 0; i < logs.size(); ++i) {
        // Compares with the stored neighbour, not the last one drawn: A, A, B, A shows as A, B, A.
        // Type and stack trace play no part.
        if (collapse && i > 0 && logs[i].message == logs[i - 1].message) continue;
        // A copy: drawing may log, and a new message changes the list.
        const Log entry = logs[i];
        auto c = colors.find(entry.type);
        Gui::SetContentColor(c != colors.end() ? c->second : Color(1, 1, 1));
        Gui::Label(entry.message);
        if (StackLog) Gui::Label(entry.stackTrace);
    }
    Gui::SetColor(Color(1, 0, 1));
    Gui::EndScrollView();
    skin.verticalScrollbarWidth = 0;
    skin.verticalScrollbarThumbWidth = 0;
    skin.horizontalScrollbarHeight = 0;
    skin.horizontalScrollbarThumbHeight = 0;
    // Back to white, or the toolbar would take the colour of the last entry.
    Gui::SetContentColor(Color(1, 1, 1));
}

void DebugerGUI::DrawToolbar() {
    Gui::BeginHorizontal();
    if (Gui::Button(clearLabel, {Gui::Height(40)})) logs.clear();
    if (Gui::Button(kStackLabel, {Gui::Height(40)})) StackLog = !StackLog;
    // Only hides the window; capturing goes on.
    if (Gui::Button(colseLabel, {Gui::Height(40)})) visible = false;
    // Before the toggle, which stretches to the rest of the row.
    if (memorySnapshot && Gui::Button(memorySnapshotLabel, {Gui::Height(40)})) memorySnapshot();
    collapse = Gui::Toggle(collapse, collapseLabel, {Gui::ExpandWidth(true), Gui::Height(40)});
    Gui::EndHorizontal();
}

void RegisterDebugComponents() {
    scene::ComponentRegistry::Instance()
        .Register<DebugerGUI>("DebugerGUI")
        .Field("toggleKey", &DebugerGUI::toggleKey)
        .Field("StackLog", &DebugerGUI::StackLog)
        .Field("restrictLogCount", &DebugerGUI::restrictLogCount)
        .Field("FontSize", &DebugerGUI::FontSize)
        .Field("ScrollbarSize", &DebugerGUI::ScrollbarSize)
        .Field("maxLogs", &DebugerGUI::maxLogs);
}

}  // namespace gs
