-- The form screen of the demo: a canvas scaled from a 1600 x 900 layout, a
-- name field and a password field typed into by injected text (the name
-- with an input-method composition), a volume slider dragged to 70, a
-- notes list scrolled by its scrollbar and a level dropdown opened and
-- picked by taps. Runs once the widgets screens are done with the pointer.
local Log = require("Game/DemoLog")
local DemoWidgets = require("Game/DemoWidgets")

local DemoForm = { done = false }

local TEXTS = { "Panel/Title", "Panel/NameLabel", "Panel/PasswordLabel", "Panel/VolumeLabel", "Panel/LevelLabel",
    "Panel/Name/Text", "Panel/Name/Hint", "Panel/Password/Text", "Panel/Password/Hint", "Panel/Level/Label",
    "Panel/Level/Template/Item/Label" }

-- Canvas units of the 1600 x 900 layout to screen pixels (the scaler's
-- factor, about the screen's centre).
local function toScreen(scaler, x, y)
    local k = scaler.currentScaleFactor
    return Vector2.New(Engine.Screen.width / 2 + x * k, Engine.Screen.height / 2 + y * k)
end

local function tap(p)
    Engine.Input.InjectPointerDown(p)
    coroutine.step()
    Engine.Input.InjectPointerUp(p)
    coroutine.step()
end

local function key(code)
    Engine.Input.InjectKeyDown(code)
    Engine.Input.InjectKeyUp(code)
    coroutine.step()
end

function DemoForm.Start()
    coroutine.start(function()
        while not DemoWidgets.done do coroutine.step() end
        DemoForm.Run()
        DemoForm.done = true
    end)
end

function DemoForm.Run()
    local screen = Engine.Instantiate(CAssetManager.GetAsset("UI/List/FormScreen.prefab"))
    DemoForm.screen = screen
    local font = CAssetManager.GetAsset("Fonts/wqy-microhei.ttc", "Font")
    DemoForm.font = font
    if font ~= nil then
        for _, path in ipairs(TEXTS) do screen:Find(path):GetComponent("UiText").font = font end
    end
    coroutine.step()
    local scaler = screen:GetComponent("UiCanvasScaler")
    local canvasRect = screen:GetComponent("UiRect")
    Log.Info(string.format("[form] canvas scaled by %.2f: %.0f x %.0f units, safe area %s", scaler.currentScaleFactor,
        canvasRect.width, canvasRect.height, tostring(scaler.safeArea)))

    local name = screen:Find("Panel/Name"):GetComponent("UiInputField")
    local password = screen:Find("Panel/Password"):GetComponent("UiInputField")
    name.onEndEdit:AddListener(function(text) Log.Info("[form] name entered: " .. text) end)
    password.onValueChanged:AddListener(function(text)
        if #text == 7 then Log.Info("[form] password of 7 characters, shown as " .. password.displayedText) end
    end)

    -- The name: typed, then a word composed by the input method, committed.
    tap(toScreen(scaler, -220, 190))
    Engine.Input.InjectText("Ada ")
    coroutine.step()
    Engine.Input.InjectComposition("la", 2)
    coroutine.step()
    Log.Info(string.format("[form] composing: the field shows \"%s\" while the text is \"%s\"", name.displayedText,
        name.text))
    Engine.Input.InjectComposition("", 0)
    Engine.Input.InjectText("Lovelace")
    coroutine.step()

    -- The password: a tap there ends the name's editing.
    tap(toScreen(scaler, -220, 100))
    Engine.Input.InjectText("secret1")
    coroutine.step()

    -- The volume: pressed at its start and dragged to 70.
    local volume = screen:Find("Panel/Volume"):GetComponent("Slider")
    volume.onValueChanged:AddListener(function(v) DemoForm.volume = v end)
    local from, to = toScreen(scaler, -505, 10), toScreen(scaler, -505 + 0.7 * 570, 10)
    Engine.Input.InjectPointerDown(from)
    coroutine.step()
    for i = 1, 4 do
        Engine.Input.InjectPointerMove(Vector2.New(from.x + (to.x - from.x) * i / 4, from.y))
        coroutine.step()
    end
    Engine.Input.InjectPointerUp(to)
    coroutine.step()
    Log.Info(string.format("[form] volume %d", volume.value))

    -- The notes: the scrollbar's handle (the top half) dragged down.
    local bar = screen:Find("Panel/NotesBar"):GetComponent("Scrollbar")
    local scroll = screen:Find("Panel/Notes"):GetComponent("ScrollArea")
    local grab = toScreen(scaler, 630, 130)
    Engine.Input.InjectPointerDown(grab)
    coroutine.step()
    Engine.Input.InjectPointerMove(Vector2.New(grab.x, grab.y - 130 * scaler.currentScaleFactor))
    Engine.Input.InjectPointerUp(Vector2.New(grab.x, grab.y - 130 * scaler.currentScaleFactor))
    coroutine.step()
    coroutine.step()
    Log.Info(string.format("[form] notes scrollbar of size %.2f at %.2f: the list at %.2f", bar.size, bar.value,
        scroll.verticalNormalizedPosition))

    -- The level: a tap opens the list (the picture of frame 560 shows it),
    -- a tap on its third item picks Hard.
    local level = screen:Find("Panel/Level"):GetComponent("Dropdown")
    level.onValueChanged:AddListener(function(option)
        Log.Info(string.format("[form] level %d: %s", option, level.options[option]))
    end)
    tap(toScreen(scaler, -220, -80))
    Log.Info(string.format("[form] level list open: %s", tostring(level.isExpanded)))
    DemoForm.listFrame = Engine.Time.frameCount
    while Engine.Time.frameCount < 560 do coroutine.step() end
    coroutine.step()
    tap(toScreen(scaler, -220, -112 - 64 * 2.5))

    -- Back in the name, the last word selected (Shift+Left eight times) for
    -- the picture of frame 600.
    tap(toScreen(scaler, 75, 190))
    Engine.Input.InjectKeyDown(Engine.KeyCode.LeftShift)
    for _ = 1, 8 do key(Engine.KeyCode.LeftArrow) end
    Engine.Input.InjectKeyUp(Engine.KeyCode.LeftShift)
    coroutine.step()
    Log.Info(string.format("[form] selected \"%s\" in the name at frame %d (list opened at frame %d)",
        name.selectedText, Engine.Time.frameCount, DemoForm.listFrame))
    while Engine.Time.frameCount < 601 do coroutine.step() end
end

function DemoForm.Stop()
    if DemoForm.screen ~= nil then CAssetManager.UnloadAsset("UI/List/FormScreen.prefab") end
    if DemoForm.font ~= nil then CAssetManager.UnloadAsset("Fonts/wqy-microhei.ttc") end
end

return DemoForm
