-- The demo game's update download: fetch an update package from the local
-- web server, stop part-way, resume with a new object, check the MD5 and
-- unpack it into the persistent data folder.
local Log = require("Game/DemoLog")

local DemoDownload = { done = false }

local config
local path
local current
local lastTenth = -1

-- A notification carries the byte count of its chunk; the fields show the
-- latest state, which may already be further on.
local function logProgress(bytes)
    local tenth = math.floor(bytes * 10 / config.size)
    if tenth ~= lastTenth then
        lastTenth = tenth
        Log.Info(string.format("download: %d of %d bytes (%d%%)", bytes, config.size,
            math.floor(bytes * 100 / config.size)))
    end
end

local function failed()
    Log.Warn("download: failed, see the log line before")
    DemoDownload.done = true
end

local function finish()
    local md5 = Utils.md5file(path)
    if md5 == config.md5 then
        Log.Info("download: complete, MD5 " .. md5 .. " matches")
        local target = Engine.Application.persistentDataPath .. "/update/content"
        local ok, err = pcall(CLuaFunction.UnpackUpdateFile, path, target)
        if ok then
            Log.Info("download: unpacked into " .. target)
        else
            Log.Warn("download: " .. tostring(err))
        end
    else
        Log.Warn("download: MD5 " .. md5 .. " does not match " .. config.md5)
    end
    -- An error on purpose: the shell keeps every error of the run in
    -- <persistent data>/LogError/<time stamp>.log.
    Engine.Debug.LogError("[demo] a deliberate error after the download, to show the error log file")
    DemoDownload.done = true
end

local function resume(from)
    -- The same URL and path: the bytes on disk stay, the rest is fetched
    -- with a range request. The total is known now, so no HEAD is sent.
    current = HttpDownLoad.New()
    current:SetDownloadProgressCallBack(function(bytes) logProgress(bytes) end)
    current:SetDownloadExceptionCallBack(failed)
    Log.Info("download: resuming with a new object from byte " .. from)
    current:DownLoad(config.url, path, config.size, 5000, 5000)
end

function DemoDownload.Start(cfg)
    config = cfg
    path = Engine.Application.persistentDataPath .. "/update/" .. config.name
    local first = HttpDownLoad.New()
    current = first
    first:SetDownloadProgressCallBack(function(bytes)
        logProgress(bytes)
        if first.progress >= 0.3 then
            Log.Info(string.format("download: interrupting at %d bytes", bytes))
            -- Destroy waits for the worker, so the next object is the only
            -- writer of the file.
            first:Destroy()
            resume(bytes)
        end
    end)
    first:SetDownloadExceptionCallBack(failed)
    -- Total 0: the worker asks the server for the length first.
    first:DownLoad(config.url, path, 0, 5000, 5000)
    UpdateBeat:Add(DemoDownload.Update)
end

function DemoDownload.Update()
    if current and current.isDone and not DemoDownload.done then finish() end
end

function DemoDownload.Stop()
    UpdateBeat:Remove(DemoDownload.Update)
    if current then current:Destroy() end
    current = nil
end

return DemoDownload
