-- Texts and configuration of the demo: the language tables (reached through
-- the reflection access), a configuration XML read into a table, and the
-- update package a previous build left for this one.
local Log = require("Game/DemoLog")

local DemoContent = {}

local function invoke(method, ...)
    return Reflection.InvokeStatic("CLanguageData", method, ...)
end

function DemoContent.Start()
    invoke("Initialize")
    invoke("InitConfigLanguage")
    Log.Info("language text login_title: " .. invoke("GetLanguageText", "login_title"))
    Log.Info("error text 1001: " .. invoke("GetErrorCodeText", "1001"))
    Log.Info("template welcome: " .. invoke("GetTplText", "welcome"))
    Log.Info("built-in config text loading: " .. invoke("GetConfigText", "loading"))

    local game = CLuaFunction.LoadXmlTable("Config/Game")
    local level = game.ChildNodes[2]
    Log.Info(string.format("config XML: %s, max level %s, level %s is %s (%s)", game.Attributes.name,
        game.Attributes.maxLevel, level.Attributes.id, level.Attributes.name, level.InnerText))

    -- An update package made by "gamepack update": unpacked into the
    -- persistent data folder, whose bundles win from the next start on.
    local hasUpdate, update = pcall(require, "Game/UpdateConfig")
    if hasUpdate and CLuaFunction.FileExists(update.path) then
        local data = Engine.Application.persistentDataPath
        CLuaFunction.UnpackUpdateFile(update.path, data)
        Log.Info("update package applied to the persistent data folder; the next start runs version "
            .. update.version)
    end
end

return DemoContent
