-- The started game, driven through its screens.
local DemoChat = require("Game/DemoChat")
local DemoList = require("Game/DemoList")
local DemoWidgets = require("Game/DemoWidgets")
local DemoForm = require("Game/DemoForm")

-- The demo drives its screens by itself at first (one pointer for all).
local function demoIdle()
    return DemoChat.done and DemoList.done and DemoWidgets.done and DemoForm.done
end

local function countClicks(path)
    local counter = { clicks = 0 }
    FindNode(path):GetComponent("Button").onClick:AddListener(function()
        counter.clicks = counter.clicks + 1
    end)
    return counter
end

describe("the demo's screens", function()
    it("shows the login panel and the chat screen after the start", function()
        assert.is_not_nil(LuaGame.panel)
        -- The title's words are held together by a no-break space.
        assert.are.equal("Harbour\194\160chat", LabelText("ChatScreen/Title"))
    end)

    it("advances on the virtual clock, one frame at a time", function()
        local before = Engine.Time.frameCount
        WaitFrames(5)
        assert.are.equal(before + 5, Engine.Time.frameCount)
    end)

    it("taps the guide button through its node path", function()
        WaitUntil(demoIdle, 1800, "the demo's own taps")
        -- The form screen the demo leaves open lies over the chat screen.
        DemoForm.screen:SetActive(false)
        local counter = countClicks("ChatScreen/GuideButton")
        Tap("ChatScreen/GuideButton")
        assert.are.equal(1, counter.clicks)
    end)

    it("does not reach the button with a tap beside the guide's hole", function()
        local counter = countClicks("ChatScreen/GuideButton")
        -- Straight below the button the guide overlay takes the press.
        local x, y, w = ScreenRect("ChatScreen/GuideButton")
        local below = Vector2.New(x + w / 2, y - 100)
        Engine.Input.InjectPointerDown(below)
        WaitFrames(1)
        Engine.Input.InjectPointerUp(below)
        WaitFrames(1)
        assert.are.equal(0, counter.clicks)
    end)
end)
