-- The chat screen of the demo: a link text with an emoji that the script
-- taps (the link's name comes back through onHrefClick), a title with a
-- gradient, an outline and letter spacing, a story text that types itself
-- in, a frame animation, and a guide overlay whose hole lets a tap reach the
-- button under it while a tap beside the hole is taken by the overlay.
local Log = require("Game/DemoLog")
local DemoList = require("Game/DemoList")

local DemoChat = { done = false }

-- The screen is 1280 x 720 and the canvas covers it: a point of the overlay
-- canvas in world units is a screen point.
local function screenPoint(node, x, y)
    local p = node:TransformPoint(Vector3.New(x, y, 0))
    return Vector2.New(p.x, p.y)
end

local function tap(point)
    Engine.Input.InjectPointerDown(point)
    coroutine.step()
    Engine.Input.InjectPointerUp(point)
    coroutine.step()
end

function DemoChat.Start()
    local prefab = CAssetManager.GetAsset("UI/Chat/ChatScreen.prefab")
    DemoChat.screen = Engine.Instantiate(prefab)
    local screen = DemoChat.screen
    local font = CAssetManager.GetAsset("Fonts/wqy-microhei.ttc", "Font")
    DemoChat.font = font

    local title = screen:Find("Title"):GetComponent("UiText")
    local chatNode = screen:Find("Chat")
    local chat = chatNode:GetComponent("LinkImageText")
    local story = screen:Find("Story"):GetComponent("CommonStoryText")
    local storyText = screen:Find("Story"):GetComponent("UiText")
    if font ~= nil then
        title.font, chat.font, storyText.font = font, font, font
    end

    chat.onHrefClick = HrefClickEvent(function(self, name)
        self.links = self.links + 1
        Log.Info(string.format("[chat] link tapped: %s (tap %d)", name, self.links))
    end, { links = 0 })
    chat.text = "Meet me at the <a href=harbour>harbour</a> <quad name=emoji_smile size=28 width=1 /> tonight"
    Log.Info("[chat] laid out as: " .. chat.outputText)

    -- The guide points at its button: the overlay opens its hole there.
    local guideButton = screen:Find("GuideButton")
    Reflection.InvokeStatic("HollowOutMask", "SetTarget", screen:Find("Guide"):GetComponent("HollowOutMask"),
        guideButton:GetComponent("UiRect"))

    local pressed = 0
    local button = screen:Find("GuideButton"):GetComponent("Button")
    button.onClick:AddListener(function()
        pressed = pressed + 1
        Log.Info("[chat] guide button pressed through the hole")
    end)

    coroutine.start(function()
        coroutine.step()  -- laid out and drawn once
        local emoji = chatNode:Find("Image")
        if emoji ~= nil then
            local image = emoji:GetComponent("UiImage")
            Log.Info(string.format("[chat] emoji image shows %s", image.sprite and image.sprite.name or "nothing"))
        end
        Log.Info(string.format("[chat] title drawn with %d vertices (outline copies included)", title.vertexCount))

        -- There is one pointer: the taps wait until the list's drags are over.
        while not DemoList.done do coroutine.step() end

        -- The label's first character follows "<color=blue>" in the laid-out
        -- string (plain ASCII here: one byte, one character).
        if chat.characterCount > 0 then
            local first = string.find(chat.outputText, "<color=blue>", 1, true) - 1 + 12
            local at = chat:GetCharacterPosition(first + 2)
            tap(screenPoint(chatNode, at.x, at.y - 12))
            tap(screenPoint(chatNode, 180, -30))  -- in the text's rect below the line: no link
        else
            Log.Info("[chat] no font packed: the link has no box to tap")
        end

        local started = Engine.Time.time
        story:PlayAni("Long ago, the harbour lights guided every ship home.", function()
            Log.Info(string.format("[chat] story fully shown after %.2f s", Engine.Time.time - started))
            DemoChat.storyDone = true
        end)

        -- The guide: a tap in the hole reaches the button, one beside it does not.
        tap(screenPoint(guideButton, 0, 0))
        tap(screenPoint(guideButton, 0, -100))
        Log.Info(string.format("[chat] guide taps: %d of 2 reached the button", pressed))

        local waited = 0
        while not DemoChat.storyDone and waited < 6 do
            coroutine.wait(0.25)
            waited = waited + 0.25
        end
        local anim = screen:Find("Anim"):GetComponent("UiImage")
        Log.Info("[chat] frame animation shows " .. (anim.sprite and anim.sprite.name or "nothing"))
        DemoChat.done = true
    end)
end

function DemoChat.Stop()
    CAssetManager.UnloadAsset("UI/Chat/ChatScreen.prefab")
    if DemoChat.font ~= nil then CAssetManager.UnloadAsset("Fonts/wqy-microhei.ttc") end
end

return DemoChat
