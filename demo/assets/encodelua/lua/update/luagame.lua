-- The demo game's entry module: the shell requires "Update/LuaGame" and
-- calls LuaGame.Start once the bundles are ready, LuaGame.Destroy at the end.
local Log = require("Game/DemoLog")

LuaGame = {}
LuaCGameManager = {}

local RUN_SECONDS = 7
local MAX_SECONDS = 15
local DemoNet = require("Game/DemoNet")
local DemoDownload = require("Game/DemoDownload")
local DemoContent = require("Game/DemoContent")
local DemoText = require("Game/DemoText")
local DemoSound = require("Game/DemoSound")
local DemoAds = require("Game/DemoAds")
local DemoList = require("Game/DemoList")
local DemoChat = require("Game/DemoChat")
local DemoWidgets = require("Game/DemoWidgets")
local DemoForm = require("Game/DemoForm")
local DemoUIUtils = require("Game/DemoUIUtils")
local DemoCorner = require("Game/DemoCorner")
local frames = 0
local ticker = { name = "ticker" }

function ticker:OnUpdate(_deltaTime, _unscaledDeltaTime)
    frames = frames + 1
    if frames % 60 == 0 then
        Log.Info(string.format("%s: frame %d, game time %.2f s", self.name, Engine.Time.frameCount, Engine.Time.time))
    end
end

local function lateFirst()
    Log.Info("first LateUpdateBeat after the updates")
    LateUpdateBeat:Remove(lateFirst)
end

function LuaGame.Start()
    local settings = ProjectSetting.instance
    Log.Info("LuaGame.Start: channel " .. settings:GetUnpackMode() .. ", package version " .. settings.packageVersion
        .. ", platform " .. Engine.Application.platform)
    Log.Info("demo scripts, version " .. require("Game/Version"))
    DemoContent.Start()

    local json = require("cjson")
    Log.Info("cjson says " .. json.encode({ demo = true }))

    -- The game's 2D camera: 3 world units above and below its centre, which
    -- sits left of the world origin so that the login sprites show on the
    -- right of the screen, clear of the chat screen and the list.
    local cameraNode = Engine.SceneNode.New("Main Camera")
    cameraNode.tag = "MainCamera"
    cameraNode.position = Vector3.New(-3.6, 0, -10)
    cameraNode:GetOrAddComponent("Camera").orthographicSize = 3

    -- The login screen: a prefab whose component binds "UI/Login/LoginPanel".
    local prefab = CAssetManager.GetAsset("UI/Login/LoginPanel.prefab")
    LuaGame.panel = Engine.Instantiate(prefab)
    Log.Info("login panel on screen: " .. LuaGame.panel.name .. " with " .. LuaGame.panel.childCount .. " children")
    local logo = CAssetManager.GetAsset("Textures/Logo.png", "Texture2D")
    Log.Info(string.format("logo image %dx%d", logo.width, logo.height))
    local icon = CAssetManager.GetAssetSprite("icon_disc", "Textures/icons.png")
    Log.Info("sprite from the atlas: " .. icon.name .. " " .. tostring(icon.rect))

    DemoText.Show()
    -- Music and effects, and a rewarded video whose reward plays a chime.
    DemoSound.Start()
    DemoAds.Start(DemoSound.Reward)
    -- The list screen scrolls itself by injected drags.
    DemoList.Start()
    -- The chat screen taps its link and its guide overlay by itself.
    DemoChat.Start()
    -- The widgets screen (tabs, carousel, endless ranking) follows the chat's taps.
    DemoWidgets.Start()
    -- The form screen (scaled canvas, text fields, slider, scrollbar,
    -- dropdown) follows the widgets screens.
    DemoForm.Start()
    -- A grey-scale button, and a capture of the screen saved to a file.
    DemoUIUtils.Start()
    -- A 3D corner whose meshes and skinned parts are combined at frame 60.
    DemoCorner.Start()

    UpdateBeat:Add(ticker.OnUpdate, ticker)
    LateUpdateBeat:Add(lateFirst)

    -- The demo server, when the demo command started one.
    local ok, config = pcall(require, "Game/ServerConfig")
    if ok then
        DemoNet.Start(config)
    else
        Log.Info("no demo server configured; playing offline")
        DemoNet.done = true
    end

    -- The update download, when the demo command serves a package.
    local hasPackage, package = pcall(require, "Game/DownloadConfig")
    if hasPackage then
        DemoDownload.Start(package)
    else
        Log.Info("no update package served; skipping the download")
        DemoDownload.done = true
    end

    -- A scripted tap on the login screen's play button, which sits at world
    -- (0, -1); the camera says where that is on the screen.
    coroutine.start(function()
        coroutine.wait(0.5)
        local tap = Engine.Camera.main:WorldToScreenPoint(Vector3.New(0, -1, 0))
        Engine.Input.InjectPointerDown(Vector2.New(tap.x, tap.y))
        coroutine.step()
        Engine.Input.InjectPointerUp(Vector2.New(tap.x, tap.y))
    end)

    -- The debug console (on while the settings' showLog is set) opens with
    -- the back-quote key, pressed here by script at frame 150, and closes
    -- with it at frame 170 (after the demo's picture of it at frame 160):
    -- while it is open, presses on it are its own, and the widgets screen
    -- that comes later is driven by presses.
    local function pressBackQuote()
        Engine.Input.InjectKeyDown(Engine.KeyCode.BackQuote)
        coroutine.step()
        Engine.Input.InjectKeyUp(Engine.KeyCode.BackQuote)
    end
    coroutine.start(function()
        while frames < 150 do
            coroutine.step()
        end
        pressBackQuote()
        Log.Info("debug console toggled with the back-quote key")
        while frames < 170 do
            coroutine.step()
        end
        pressBackQuote()
        Log.Info("debug console toggled again with the back-quote key")
    end)

    coroutine.start(function()
        local second = 0
        local function busy()
            return not (DemoNet.done and DemoDownload.done and DemoList.done and DemoChat.done and DemoWidgets.done
                and DemoForm.done)
        end
        while second < MAX_SECONDS and (second < RUN_SECONDS or busy()) do
            coroutine.wait(1)
            second = second + 1
            Log.Info("coroutine: " .. second .. " s of game time passed (" .. frames .. " frames)")
        end
        Log.Info("demo finished, quitting")
        Engine.Application.Quit()
    end)
end

function LuaGame.Destroy()
    UpdateBeat:Remove(ticker.OnUpdate, ticker)
    DemoNet.Stop()
    DemoSound.Stop()
    DemoDownload.Stop()
    DemoText.Stop()
    DemoList.Stop()
    DemoChat.Stop()
    DemoWidgets.Stop()
    DemoForm.Stop()
    DemoUIUtils.Stop()
    DemoCorner.Stop()
    CAssetManager.UnloadAsset("UI/Login/LoginPanel.prefab")
    CAssetManager.UnloadAsset("Textures/Logo.png")
    Log.Info("LuaGame.Destroy after " .. frames .. " frames")
end

function LuaCGameManager.OnApplicationPause(paused)
    Log.Info("paused: " .. tostring(paused))
end

function LuaCGameManager.OnApplicationFocus(focus)
    Log.Info("focus: " .. tostring(focus))
end
