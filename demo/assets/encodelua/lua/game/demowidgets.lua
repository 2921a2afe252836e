-- The widgets screens of the demo. First: tabs with pages, a carousel that
-- snaps to whole items after a drag and moves by an arrow button, and an
-- endless ranking scroller that wraps five rows around 1,000 entries. Then:
-- a paged list with page icons, an expandable list of three groups and a
-- bag whose tapped item opens a tips panel. Everything is driven by
-- injected pointer input once the chat screen has finished with the
-- pointer.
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

local function tabPages(screen)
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
        Log.Info("[widgets] tabs: " .. tabPages(screen))
        tap(240, 650)
        Log.Info(string.format("[widgets] tapped tab B: %s, the group remembers %s", tabPages(screen),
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
        screen:SetActive(false)

        DemoWidgets.ShowSecondScreen()
        DemoWidgets.done = true
    end)
end

-- Runs inside the screen's routine.
function DemoWidgets.ShowSecondScreen()
    local screen = Engine.Instantiate(CAssetManager.GetAsset("UI/List/Widgets2Screen.prefab"))
    DemoWidgets.screen2 = screen
    coroutine.step()

    -- The paged list: five pages, a page icon each; a short drag flips one page.
    local pages = screen:Find("Pages"):GetComponent("FlipPageLoopScrollView")
    pages.m_SelectIcon = CAssetManager.GetAssetSprite("icon_disc", "Textures/icons.png")
    pages:Init(function(_cell, _index) end)
    pages:ShowList(5)
    local function selectedIcon()
        for i, icon in ipairs(pages.m_NavigationList) do
            if icon.sprite ~= nil then return i end
        end
        return 0
    end
    Log.Info(string.format("[widgets] pages: %d icons, page icon %d selected", #pages.m_NavigationList, selectedIcon()))
    drag(190, 510, -60, 0, 4)
    coroutine.wait(1)
    local scroll = screen:Find("Pages"):GetComponent("ScrollArea")
    Log.Info(string.format("[widgets] flipped to page %d (position %.2f), page icon %d selected", pages.m_NowIndex + 1,
        scroll.horizontalNormalizedPosition, selectedIcon()))

    -- The expandable list: three groups; tapping the first header collapses it.
    local groups = screen:Find("Groups"):GetComponent("ExpandLoopScrollView")
    local content = screen:Find("Groups/Content"):GetComponent("UiRect")
    local reported = {}
    groups:Init(function(_header, cell, group, _item)
        if cell == nil then reported[#reported + 1] = "header " .. group end
    end, function(_header, _cell, group, item)
        Log.Info(string.format("[widgets] tapped item %d of group %d", item, group))
    end, function(group, expanded, _header)
        Log.Info(string.format("[widgets] group %d %s, the list is %d high", group,
            expanded and "expanded" or "collapsed", content.sizeDelta.y))
    end)
    groups:ShowList("2|3|4")
    Log.Info(string.format("[widgets] groups shown (%s), the list is %d high", table.concat(reported, ", "),
        content.sizeDelta.y))
    coroutine.step()
    tap(630, 535)  -- the first header
    tap(630, 400)  -- the first item of the second group, moved up by the collapse

    -- The bag: nine items three to a line; the fifth opens the tips below its line.
    local bag = screen:Find("Bag"):GetComponent("ExpandTipsLoopScrollView")
    local tips = screen:Find("Bag/Content/Tips")
    bag:Init(function(_cell, _index) end, function(_cell, index)
        Log.Info(string.format("[widgets] bag item %d tapped: tips %s at y %.0f", index,
            bag.m_IsExpand and "open" or "closed", tips.localPosition.y))
    end)
    bag:ShowList(9)
    coroutine.step()
    tap(1045, 405)  -- item 5: line 1, middle
    tap(1045, 395)  -- the same item again, moved 10 down by the open tips: closes them
end

function DemoWidgets.Stop()
    if DemoWidgets.screen ~= nil then CAssetManager.UnloadAsset("UI/List/WidgetsScreen.prefab") end
    if DemoWidgets.screen2 ~= nil then CAssetManager.UnloadAsset("UI/List/Widgets2Screen.prefab") end
end

return DemoWidgets
