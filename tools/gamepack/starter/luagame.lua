-- The game's entry module: the shell requires "Update/LuaGame" once the
-- bundles are ready, calls LuaGame.Start, and LuaGame.Destroy at the end.
local MainScreen = require("Game/MainScreen")

LuaGame = {}
LuaCGameManager = {}

function LuaGame.Start()
    print("LuaGame.Start")
    MainScreen.Show()
end

function LuaGame.Destroy()
    MainScreen.Hide()
end

function LuaCGameManager.OnApplicationPause(_paused) end

function LuaCGameManager.OnApplicationFocus(_focus) end
