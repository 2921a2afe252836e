-- gameshell test: runs the project's specs with busted inside the game's Lua
-- state. The shell calls this chunk with its native helpers (GameTest) and
-- the run's options; it returns the function that the shell resumes once per
-- frame as a coroutine: every `it` block runs inside it, so a spec can wait
-- for frames while the engine goes on.
local GameTest, options = ...

-- Busted and its libraries are the system's Lua 5.1 modules (Debian's
-- lua-busted, luassert, say, penlight, lua-term, lua-system): the game's
-- reader comes first, these searchers after it.
local function systemSearcher(name)
    local file = package.searchpath(name, options.lpath)
    if file then
        local chunk, err = loadfile(file)
        if not chunk then error(err, 2) end
        return chunk
    end
    file = package.searchpath(name, options.cpath)
    if file then
        local opener = "luaopen_" .. name:gsub("^.*%-", ""):gsub("%.", "_")
        local chunk, err = package.loadlib(file, opener)
        if not chunk then error(err, 2) end
        return chunk
    end
    return "\n\tno system module '" .. name .. "' in " .. options.lpath .. ";" .. options.cpath
end
table.insert(package.loaders, systemSearcher)

local routine -- the coroutine the specs run in

local function checkRoutine(name)
    if coroutine.running() ~= routine then
        error(name .. ": only inside a spec (an it block or a hook), which runs as a frame routine", 3)
    end
end

-- Frame routine helpers, global for the specs.

function WaitFrames(n)
    checkRoutine("WaitFrames")
    n = n or 1
    if type(n) ~= "number" or n < 0 or n ~= math.floor(n) then
        error("WaitFrames: a whole number of frames >= 0 expected, got " .. tostring(n), 2)
    end
    for _ = 1, n do coroutine.yield() end
end

-- Waits until fn() returns a true value, checking at once and after every
-- frame; fails after maxFrames (default 600) frames. Returns fn's value and
-- the frames waited.
function WaitUntil(fn, maxFrames, message)
    checkRoutine("WaitUntil")
    if type(fn) ~= "function" then error("WaitUntil: a function expected", 2) end
    maxFrames = maxFrames or 600
    local waited = 0
    while true do
        local value = fn()
        if value then return value, waited end
        if waited >= maxFrames then
            error("WaitUntil: " .. (message or "the condition") .. " did not hold within " .. maxFrames .. " frames", 2)
        end
        coroutine.yield()
        waited = waited + 1
    end
end

-- The node at a path ("Canvas/Shop/Buy": a root node and children below it)
-- or of a name (the first active node found), or nil.
function FindNode(path)
    if type(path) ~= "string" then error("FindNode: a node path expected", 2) end
    local node = Engine.SceneNode.Find(path)
    if IsNull(node) then return nil end
    return node
end

local function nodeOf(name, target, level)
    if type(target) == "string" then
        local node = FindNode(target)
        if not node then error(name .. ": no active node at \"" .. target .. "\"", level + 1) end
        return node, target
    end
    if IsNull(target) then error(name .. ": a node path or a node expected", level + 1) end
    return target, target.name
end

-- The screen rectangle of a node in pixels (origin at the lower left):
-- x, y, width, height. A UI node's rectangle; else the point where the main
-- camera sees the node.
function ScreenRect(target)
    local node, label = nodeOf("ScreenRect", target, 2)
    local x, y, w, h = GameTest.ScreenRect(node)
    if not x then
        local camera = Engine.Camera.main
        if IsNull(camera) then error("ScreenRect: " .. label .. " is no UI node and there is no main camera", 2) end
        local p = camera:WorldToScreenPoint(node.position)
        x, y, w, h = p.x, p.y, 0, 0
    end
    return x, y, w, h
end

local function centre(name, target)
    local node, label = nodeOf(name, target, 3)
    local x, y, w, h = ScreenRect(node)
    local cx, cy = x + w / 2, y + h / 2
    if cx < 0 or cy < 0 or cx >= Engine.Screen.width or cy >= Engine.Screen.height then
        error(string.format("%s: %s is off the screen (at %.1f, %.1f)", name, label, cx, cy), 3)
    end
    return cx, cy
end

-- Presses and releases the pointer at the centre of a node's screen
-- rectangle, through the engine's input and the UI's event system, one
-- frame each. Returns the screen point.
function Tap(target)
    checkRoutine("Tap")
    local x, y = centre("Tap", target)
    Engine.Input.InjectPointerDown(Vector2.New(x, y))
    coroutine.yield()
    Engine.Input.InjectPointerUp(Vector2.New(x, y))
    coroutine.yield()
    return x, y
end

-- Presses at the centre of a node, moves by (dx, dy) pixels over `frames`
-- frames (default 10) and releases there.
function Drag(target, dx, dy, frames)
    checkRoutine("Drag")
    frames = frames or 10
    if type(dx) ~= "number" or type(dy) ~= "number" then error("Drag: dx and dy in pixels expected", 2) end
    if type(frames) ~= "number" or frames < 1 then error("Drag: frames >= 1 expected", 2) end
    local x, y = centre("Drag", target)
    Engine.Input.InjectPointerDown(Vector2.New(x, y))
    coroutine.yield()
    for i = 1, frames do
        Engine.Input.InjectPointerMove(Vector2.New(x + dx * i / frames, y + dy * i / frames))
        coroutine.yield()
    end
    Engine.Input.InjectPointerUp(Vector2.New(x + dx, y + dy))
    coroutine.yield()
    return x + dx, y + dy
end

local function keyCode(name, key)
    if type(key) == "number" then return key end
    local code = type(key) == "string" and Engine.KeyCode[key]
    if not code then error(name .. ": no key \"" .. tostring(key) .. "\" in Engine.KeyCode", 3) end
    return code
end

-- Presses and releases a key (a name of Engine.KeyCode or its number).
function PressKey(key)
    checkRoutine("PressKey")
    local code = keyCode("PressKey", key)
    Engine.Input.InjectKeyDown(code)
    coroutine.yield()
    Engine.Input.InjectKeyUp(code)
    coroutine.yield()
end

function KeyDown(key) Engine.Input.InjectKeyDown(keyCode("KeyDown", key)) end
function KeyUp(key) Engine.Input.InjectKeyUp(keyCode("KeyUp", key)) end

-- The text of the label on a node (its UiText), or of the first label below
-- it.
function LabelText(target)
    local node, label = nodeOf("LabelText", target, 2)
    local text = GameTest.LabelText(node)
    if text == nil then error("LabelText: no label on or below " .. label, 2) end
    return text
end

local function resolve(path)
    if path:sub(1, 1) == "/" or options.projectDir == "" then return path end
    return options.projectDir .. "/" .. path
end

-- Draws the next frame and writes it to a PNG file.
function Screenshot(file)
    checkRoutine("Screenshot")
    GameTest.RequestFrame()
    coroutine.yield()
    local ok, err = GameTest.WriteScreen(resolve(file))
    if not ok then error("Screenshot: " .. err, 2) end
end

-- Draws the next frame and compares it with a golden PNG: every channel of
-- every pixel within `tolerance` (default 2 of 255). On a mismatch (or a
-- missing golden) the frame is written beside the golden as NAME.actual.png
-- and the difference as NAME.diff.png, and the test fails. With the
-- environment variable GAMESHELL_UPDATE_GOLDEN=1 the golden is (re)written.
function MatchesGolden(golden, tolerance)
    checkRoutine("MatchesGolden")
    GameTest.RequestFrame()
    coroutine.yield()
    local ok, message = GameTest.CompareScreen(resolve(golden), tolerance or 2)
    if not ok then error("MatchesGolden: " .. message, 2) end
    return true
end

-- The run: busted's own pieces, as its command line puts them together.
local function run()
    local busted = require("busted.core")()
    local filterLoader = require("busted.modules.filter_loader")()
    local outputHandlerLoader = require("busted.modules.output_handler_loader")()
    require("busted")(busted)

    local failures, errors = 0, 0
    local failed = {}
    busted.subscribe({ "error", "output" }, function(element, _, message)
        io.stderr:write("gameshell test: cannot load output handler " .. element.name .. "\n" .. message .. "\n")
        return nil, true
    end)
    busted.subscribe({ "error" }, function(element)
        errors = errors + 1
        failed[#failed + 1] = element and (element.name or element.descriptor) or "?"
        return nil, true
    end)
    busted.subscribe({ "failure" }, function(element)
        if element.descriptor == "it" then failures = failures + 1 else errors = errors + 1 end
        failed[#failed + 1] = element.name or element.descriptor
        return nil, true
    end)

    busted.sort = false
    busted.randomize = false
    busted.randomseed = options.seed

    local handlerOptions = {
        defaultOutput = "plainTerminal",
        verbose = options.verbose,
        suppressPending = false,
        language = "en",
        deferPrint = false,
        arguments = {},
    }
    outputHandlerLoader(busted, options.output, handlerOptions)
    if options.junit ~= "" then
        local junitOptions = {}
        for k, v in pairs(handlerOptions) do junitOptions[k] = v end
        junitOptions.arguments = { options.junit }
        outputHandlerLoader(busted, "junit", junitOptions)
    end

    require("busted.luajit")()
    filterLoader(busted, {
        tags = {},
        excludeTags = {},
        filter = options.filter ~= "" and { options.filter } or {},
        filterOut = {},
        list = false,
        nokeepgoing = false,
        suppressPending = false,
    })

    -- The game starts (LuaGame.Start) before the first spec file that does
    -- not ask to run before it.
    local beforeStart = {}
    for _, f in ipairs(options.beforeStart) do beforeStart[f] = true end
    local started = false
    local function startGame()
        if started then return end
        started = true
        if not GameTest.StartGame() then error("LuaGame.Start failed", 0) end
        coroutine.yield() -- the game's first frame after its start
    end
    busted.subscribe({ "file", "start" }, function(file)
        if not beforeStart[file.name] then startGame() end
        return nil, true
    end)

    local testFileLoader = require("busted.modules.test_file_loader")(busted, { "lua" })
    testFileLoader(options.files, { "" }, { excludes = {}, verbose = options.verbose, recursive = false })
    local execute = require("busted.execute")(busted)
    execute(1, { seed = options.seed, shuffle = false, sort = false })
    busted.publish({ "exit" })
    return failures, errors, table.concat(failed, "\n")
end

routine = coroutine.create(run)
return routine
