-- The list screen of the demo: a vertical UILoopScrollView of 1,000 items
-- in rows of three, with arrow indicators, scrolled by injected drags; a
-- CircleImage sector shows how far the list has been scrolled.
local Log = require("Game/DemoLog")

local DemoList = { done = false }

-- The screen is 1280 x 720; the list's viewport spans x 460..820, y 120..600.
local X, BOTTOM = 640, 160

function DemoList.Start()
    local prefab = CAssetManager.GetAsset("UI/List/ListScreen.prefab")
    DemoList.screen = Engine.Instantiate(prefab)
    local listNode = DemoList.screen:Find("List")
    local list = listNode:GetComponent("UILoopScrollView")
    local scroll = listNode:GetComponent("ScrollArea")
    local progress = DemoList.screen:Find("Progress"):GetComponent("CircleImage")
    local arrowUp, arrowDown = DemoList.screen:Find("ArrowUp"), DemoList.screen:Find("ArrowDown")

    -- The cells' labels use the demo's CJK font when it was packed.
    local font = CAssetManager.GetAsset("Fonts/wqy-microhei.ttc", "Font")
    DemoList.font = font

    -- Cells are recycled: the same few nodes (told apart by instance id)
    -- are bound to item after item.
    local cells = {}
    list:Init(function(cell, index)
        -- A game fills the cell from its own data here: the label shows the item.
        local label = cell:Find("Label"):GetComponent("UiText")
        if font ~= nil and label.font == nil then label.font = font end
        label.text = string.format("物品 %d", index)
        local id = cell:GetInstanceID()
        if not cells[id] then cells[#cells + 1] = id; cells[id] = #cells end
        Log.Info(string.format("[list] item %d bound to cell #%d", index, cells[id]))
    end, function(_cell, index)
        Log.Info(string.format("[list] item %d tapped", index))
    end)
    list:ShowList(1000)
    Log.Info(string.format("[list] 1000 items shown with %d cells", list.cellCount))

    -- The first item whose cell is on screen (cells are named by item index).
    local function firstVisible()
        local content = listNode:Find("Content")
        local best
        for i = 0, content.childCount - 1 do
            local child = content:GetChild(i)
            local n = tonumber(child.name)
            if child.activeSelf and n ~= nil and (best == nil or n < best) then best = n end
        end
        return best or 0
    end

    -- The sector shows how much of the scripted scrolling is done.
    local function report(what, done)
        progress.FillPercent = done
        progress:SetVerticesDirty()
        coroutine.step()  -- the sector's mesh is rebuilt before the frame is drawn
        Log.Info(string.format("[list] %s: %d cells (%d idle), scrolled to %.3f, arrows up %s down %s, "
            .. "progress %.2f drawn with %d vertices", what, list.cellCount, list.idleCount,
            1 - scroll.verticalNormalizedPosition, tostring(arrowUp.activeSelf), tostring(arrowDown.activeSelf),
            done, progress.vertexCount))
        local top = listNode:Find("Content/" .. tostring(list.m_MaxCount > 0 and firstVisible() or 0))
        if top ~= nil then
            local label = top:Find("Label"):GetComponent("UiText")
            Log.Info(string.format("[list] label of cell %s: %q, %d vertices", top.name, label.text, label.vertexCount))
        end
    end

    coroutine.start(function()
        coroutine.step()
        for drag = 1, 4 do
            Engine.Input.InjectPointerDown(Vector2.New(X, BOTTOM))
            coroutine.step()
            for i = 1, 10 do
                Engine.Input.InjectPointerMove(Vector2.New(X, BOTTOM + 36 * i))
                coroutine.step()
            end
            Engine.Input.InjectPointerUp(Vector2.New(X, BOTTOM + 360))
            coroutine.wait(0.3)  -- inertia carries the list a little further
            report("after drag " .. drag, drag / 4)
        end
        -- A tap on the first cell of the top visible line.
        Engine.Input.InjectPointerDown(Vector2.New(470, 590))
        coroutine.step()
        Engine.Input.InjectPointerUp(Vector2.New(470, 590))
        coroutine.step()
        DemoList.done = true
    end)
end

function DemoList.Stop()
    CAssetManager.UnloadAsset("UI/List/ListScreen.prefab")
    if DemoList.font ~= nil then CAssetManager.UnloadAsset("Fonts/wqy-microhei.ttc") end
end

return DemoList
