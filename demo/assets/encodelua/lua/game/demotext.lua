-- A title label in Chinese and English, laid out with the CJK font that the
-- demo command copies from the fonts-wqy-microhei package into the project
-- before packing (bundle "ui/fonts"). Without the font the label is left out.
local Log = require("Game/DemoLog")

local DemoText = {}

function DemoText.Show()
    local font = CAssetManager.GetAsset("Fonts/wqy-microhei.ttc", "Font")
    if font == nil then
        Log.Info("no font packed; the title label is left out")
        return
    end
    local canvas = Engine.SceneNode.New("TitleCanvas")
    canvas:GetOrAddComponent("Canvas")
    local node = Engine.SceneNode.New("Title", canvas)
    local rect = node:GetOrAddComponent("UiRect")
    rect.sizeDelta = Vector2.New(360, 120)
    rect.anchoredPosition = Vector2.New(-400, -260)  -- the lower left, clear of the other screens
    local label = node:GetOrAddComponent("UiText")
    label.font = font
    label.fontSize = 28
    label.alignment = Engine.UI.UiText.TextAnchor.MiddleCenter
    label.text = "<b>欢迎</b> Welcome\n<color=#ffcc00>开始游戏</color> Play"
    Engine.UI.Canvas.ForceUpdateCanvases()
    Log.Info(string.format("title label in %s: %d characters on %d lines, %d vertices, preferred size %.0f x %.0f",
        font.familyName, label.characterCount, label.lineCount, label.vertexCount,
        label.preferredWidth, label.preferredHeight))
    DemoText.label = label
end

function DemoText.Stop()
    if DemoText.label ~= nil then
        CAssetManager.UnloadAsset("Fonts/wqy-microhei.ttc")
        DemoText.label = nil
    end
end

return DemoText
