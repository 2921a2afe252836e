-- A module of the demo game's own, required from its entry module.
local DemoLog = {}

function DemoLog.Info(text)
    print("[demo] " .. text)
end

function DemoLog.Warn(text)
    Engine.Debug.LogWarning("[demo] " .. text)
end

return DemoLog
