-- The demo game's server connection: log in, echo, ask for the item list
-- and the player profile (a protocol-buffer message), take a push, then ask
-- the server to close the connection.
local Log = require("Game/DemoLog")
local pb = require("pb")

local DemoNet = { done = false }

local ID_LOGIN, ID_ECHO, ID_ITEMS, ID_CLOSE_ME, ID_PROFILE, ID_PUSH, ID_ERROR = 1, 2, 3, 4, 5, 100, -1

-- The protocol-buffer schemas, packed as a bytes asset; false when absent.
local function loadSchemas()
    local set = CAssetManager.GetAsset("Proto/demo.pb", "TextAsset")
    if not set then
        Log.Warn("net: no protocol-buffer schemas packed (assets/proto/demo.pb)")
        return false
    end
    local ok, why = pb.load(set.bytes)
    if not ok then Log.Warn("net: protocol-buffer schemas: " .. why) end
    return ok
end
local haveSchemas = false

local net
-- A message is one length-prefixed block: the body is written into its own
-- buffer, then into the buffer handed to Send.
local function send(id, fill)
    local body = ByteBuffer.New()
    if fill then fill(body) end
    local packet = ByteBuffer.New()
    packet:WriteBytes(body:ToBytes())
    net:Send(packet, id)
end

local handlers = {}
handlers[ID_LOGIN] = function(msg)
    local status, session, text = msg:ReadInt(), msg:ReadInt(), msg:ReadString()
    Log.Info(string.format("net: login status %d, session %d: %s", status, session, text))
    send(ID_ECHO, function(b) b:WriteString("ping"); b:WriteInt(42) end)
end
handlers[ID_ECHO] = function(msg)
    Log.Info(string.format("net: echo came back: %s %d", msg:ReadString(), msg:ReadInt()))
    send(ID_ITEMS)
end
handlers[ID_ITEMS] = function(msg)
    local count, names = msg:ReadInt(), {}
    for _ = 1, count do
        local id, name, quantity = msg:ReadInt(), msg:ReadString(), msg:ReadInt()
        names[#names + 1] = string.format("%s x%d (#%d)", name, quantity, id)
    end
    Log.Info("net: " .. count .. " items: " .. table.concat(names, ", "))
    if haveSchemas then send(ID_PROFILE) end
end

-- Messages whose body is a protocol-buffer message get the body's bytes.
local protoHandlers = {}
protoHandlers[ID_PROFILE] = function(body)
    local ok, p = pcall(pb.decode, "demo.PlayerProfile", body)
    if not ok then
        Log.Warn("net: bad profile message: " .. p)
        return
    end
    local stats = {}
    for k, v in pairs(p.stats or {}) do stats[#stats + 1] = k .. " " .. v end
    table.sort(stats)
    Log.Info(string.format("net: profile (protocol buffers, %d bytes): %s, level %d %s, skills %s, gold %d, "
        .. "account %s, at (%.1f, %.1f), %s", #body, p.name, p.level, p.hero_class,
        table.concat(p.skills, ", "), p.gold, tostring(p.account), p.position.x, p.position.y,
        table.concat(stats, ", ")))
end
handlers[ID_PUSH] = function(msg)
    local seq, _, text = msg:ReadInt(), msg:ReadLong(), msg:ReadString()
    Log.Info(string.format("net: push %d: %s", seq, text))
    send(ID_CLOSE_ME)
end
handlers[ID_CLOSE_ME] = function(msg)
    Log.Info("net: server says " .. msg:ReadString())
end
handlers[ID_ERROR] = function(msg)
    Log.Warn(string.format("net: request %d failed: %s", msg:ReadInt(), msg:ReadString()))
end

function DemoNet.Start(config)
    haveSchemas = loadSchemas()
    net = CNetManager.New()
    net:SetOnConnectCallback(OnServerConnect(function(_self, code)
        if code == 0 then
            Log.Info("net: connected to " .. config.host .. ":" .. config.port)
            send(ID_LOGIN, function(b) b:WriteString("demo-player") end)
        else
            Log.Warn("net: connection failed (" .. code .. ")")
            DemoNet.done = true
        end
    end, DemoNet))
    net:SetServerMessageCallback(function(msg)
        -- The payload carries the id widened to 32 bits and the body length first.
        local id = msg:ReadInt()
        if protoHandlers[id] then
            protoHandlers[id](msg:ReadBuffer())
            return
        end
        msg:ReadInt()
        local handler = handlers[id]
        if handler then handler(msg) else Log.Warn("net: unexpected message " .. id) end
    end)
    net:SetCloseConnectCallback(function()
        Log.Info("net: the server closed the connection")
        DemoNet.done = true
    end)
    if not net:ConnectServer(config.host, tostring(config.port)) then
        Log.Warn("net: cannot connect to " .. config.host)
        DemoNet.done = true
    end
    UpdateBeat:Add(DemoNet.Update)
end

function DemoNet.Update()
    if net then net:Run() end
end

function DemoNet.Stop()
    UpdateBeat:Remove(DemoNet.Update)
    if net then net:Destroy() end
    net = nil
end

return DemoNet
