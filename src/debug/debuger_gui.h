#pragma once
// The on-screen debug console: collects every engine log message and shows
// the list in a window over the game, with the frame rate in the title,
// colours by severity, optional stack traces and a collapse switch for a
// message repeating the one before it.
//
// Messages are captured while the component is enabled, whether the console
// is open or not; the window is drawn only while the console is open and
// ProjectSetting's showLog is set. The toggle key opens and closes it, three
// touches open it, its Close button closes it. Messages written on other
// threads arrive through the engine log's hand-off to the main thread, at
// the start of the next frame.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "platform/core/log.h"
#include "platform/core/math.h"
#include "platform/core/scene_node.h"
#include "platform/imgui/gui.h"
#include "platform/imgui/gui_system.h"

namespace gs {

class DebugerGUI : public Component {
public:
    static const char* FullTypeName() { return "DebugerGUI"; }
    const char* TypeName() const override { return "DebugerGUI"; }

    // One captured message (texts wrapped in a size tag).
    struct Log {
        std::string message;
        std::string stackTrace;
        LogLevel type = LogLevel::Log;
    };

    DebugerGUI();

    int toggleKey = 96;  // the back-quote key
    bool StackLog = false;
    bool restrictLogCount = true;
    float FontSize = 30;
    float ScrollbarSize = 50;
    int maxLogs = 1000;
    std::deque<Log> logs;  // oldest first
    Vector2 scrollPosition;
    bool visible = false;
    bool collapse = false;
    float fpsMeasuringDelta = 2.0f;
    float timePassed = 0;
    int m_FrameCount = 0;
    float m_FPS = 0;
    Rect titleBarRect{0, 0, 10000, 40};
    Rect windowRect;  // measured from the screen when the component is made

    static const std::map<LogLevel, Color>& logTypeColors();
    static const GuiContent clearLabel;
    static const GuiContent colseLabel;
    static const GuiContent collapseLabel;
    static const char* const kWindowTitle;  // followed by the frame rate
    static const char* const kStackLabel;
    static constexpr int kWindowId = 666;
    // Longest message and stack trace kept, in bytes: the GUI draws four
    // vertices per character into one list with 16-bit indices, so a longer
    // text is cut (at a character boundary) and ends with a note of how
    // much was left out.
    static constexpr size_t kMaxMessageBytes = 8192;

    // Development tools: the stats line shown at the top of the console
    // (empty: none), whether it is also drawn alone while the console is
    // closed (`gameshell play --stats`, whatever showLog says), and what the
    // console's "Memory snapshot" button does (empty: no button).
    static inline std::function<std::string()> statsLine;
    static inline bool showStatsAlone = false;
    static inline std::function<void()> memorySnapshot;
    static const GuiContent memorySnapshotLabel;
    static constexpr int kStatsWindowId = 667;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Update() override;

    void HandleLog(const std::string& message, const std::string& stackTrace, LogLevel type);
    // Every frame: the toggle key, three touches, the frame-rate window.
    void Running();
    // The GUI pass.
    void OnGUI();

private:
    void AddDrawerOnFirstShow();
    void TrimExcessLogs();
    void DrawConsoleWindow(int id);
    void DrawLogsList();
    void DrawToolbar();
    void Unsubscribe();

    std::deque<std::string> m_unseenTexts;  // captured texts the GUI's font has not been given
    uint64_t m_logSubscription = 0;
    GuiSystem::DrawerId m_drawer = 0;
};

// A float as text the way the console writes numbers: up to 7 significant
// digits, no trailing zeros (30 -> "30", 16.5 -> "16.5").
std::string FloatText(float value);

// `text` cut to at most `maxBytes` bytes at a UTF-8 character boundary,
// followed by "... (N more bytes not shown)" when anything was cut.
std::string ClipForConsole(const std::string& text, size_t maxBytes);

// Registers DebugerGUI and its settings with the component registry.
void RegisterDebugComponents();

}  // namespace gs
