-- The widgets screen of the demo: tabs with pages, a carousel that snaps to
-- whole items after a drag and moves by an arrow button, and an endless
-- ranking scroller that wraps five rows around 1,000 entries. Everything is
-- driven by injected pointer input once the chat screen has finished with
-- the pointer.
local Log = require("Game/DemoLog")
local DemoChat = require("Game/DemoChat")

local DemoWidgets = { done = false }

local function tap(x, y)
    Engine.Input.InjectPointerDown(Vector2.New(x, y))
    coroutine.step()
    Engine.Input.InjectPointerUp(Vector2.New(x, y))
    coroutine.step()
end

-- Press at (x, y), move by (dx, dy) in `steps` frames, release.
local function drag(x, y, dx, dy, steps)
    Engine.Input.InjectPointerDown(Vector2.New(x, y))
    coroutine.step()
    for i = 1, steps do
        Engine.Input.InjectPointerMove(Vector2.New(x + dx * i / steps, y + dy * i / steps))
        coroutine.step()
    end
    Engine.Input.InjectPointerUp(Vector2.New(x + dx, y + dy))
    coroutine.step()
end

local function pages(screen)
    return string.format("page A %s, page B %s", tostring(screen:Find("PageA").activeSelf),
        tostring(screen:Find("PageB").activeSelf))
end

function DemoWidgets.Start()
    coroutine.start(function()
        while not DemoChat.done do coroutine.step() end
        local screen = Engine.Instantiate(CAssetManager.GetAsset("UI/List/WidgetsScreen.prefab"))
        DemoWidgets.screen = screen
        coroutine.step()

        -- Tabs: B is tapped, its page replaces A's.
        local group = screen:Find("Tabs"):GetComponent("TabGroup")
        Log.Info("[widgets] tabs: " .. pages(screen))
        tap(240, 650)
        Log.Info(string.format("[widgets] tapped tab B: %s, the group remembers %s", pages(screen),
            group.CurrentActivityPage.name))

        -- The carousel: items 200 wide overlap by 30, so one step is 170.
        local carousel = screen:Find("Carousel"):GetComponent("ScrollRectExtend")
        local content = screen:Find("Carousel/Content"):GetComponent("UiRect")
        carousel:Init(screen:Find("Item"), function(cell, index)
            Log.Info(string.format("[widgets] carousel item %d shown in cell %s", index, cell.name))
        end)
        carousel:SetDragEndCallBack(function()
            Log.Info(string.format("[widgets] carousel released at x %.1f", content.anchoredPosition.x))
        end)
        carousel:ShowList({ 1, 2, 3, 4, 5, 6, 7, 8 })
        coroutine.step()
        -- A drag of 120 units (after the 20-unit threshold) to the left snaps one step.
        drag(400, 400, -140, 0, 7)
        while not carousel.m_isMoveComplete do coroutine.step() end
        Log.Info(string.format("[widgets] carousel snapped to x %.1f", content.anchoredPosition.x))
        -- The arrow button: two items further.
        carousel:MoveToTargetByBtnClick(false, 2)
        while not carousel.m_isMoveComplete do coroutine.step() end
        Log.Info(string.format("[widgets] arrow moved the carousel to x %.1f (%d cells made)",
            content.anchoredPosition.x, carousel.cellCount))

        -- The endless ranking: five rows show 1,000 entries.
        local ranks = screen:Find("Ranks/View/Content"):GetComponent("CInfinityLoopComponent")
        local wraps = 0
        ranks.onDragMove:AddListener(function(slot, item)
            wraps = wraps + 1
            if wraps <= 3 then Log.Info(string.format("[widgets] ranking row %d now shows entry %d", slot, item)) end
        end)
        ranks.onAutoMoveTo:AddListener(function(items)
            Log.Info("[widgets] ranking jumped: rows show " .. table.concat(items, " "))
        end)
        ranks:SetAmount(1000)
        drag(1090, 200, 0, 360, 18)
        coroutine.step()
        Log.Info(string.format("[widgets] ranking dragged: %d rows wrapped, forward-most entry %d, %d rows in all",
            wraps, ranks.m_nRealIndex, ranks.m_nMinAmount))
        ranks:AutoMoveTo(500)

        DemoWidgets.done = true
    end)
end

function DemoWidgets.Stop()
    if DemoWidgets.screen ~= nil then CAssetManager.UnloadAsset("UI/List/WidgetsScreen.prefab") end
end

return DemoWidgets
