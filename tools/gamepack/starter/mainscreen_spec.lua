-- Specs run inside the game with busted: `gameshell test .` (see the
-- shell's docs/testing.md). LuaGame.Start has run before this file.
local MainScreen = require("Game/MainScreen")

describe("the main screen", function()
    it("is on the screen after the start", function()
        assert.is_not_nil(FindNode("MainScreen/PlayButton"))
        assert.are.equal("Tap to play", LabelText("MainScreen/Title"))
    end)

    it("counts taps on the play button", function()
        local before = MainScreen.taps
        Tap("MainScreen/PlayButton")
        assert.are.equal(before + 1, MainScreen.taps)
        assert.are.equal(MainScreen.CountText(), LabelText("MainScreen/Count"))
    end)

    it("greets the name typed into the field", function()
        Tap("MainScreen/Name")
        Engine.Input.InjectText("Ada")
        PressKey("Return")
        WaitFrames(1)
        assert.are.equal("Ada", MainScreen.player)
        assert.matches("^Hello, Ada: ", LabelText("MainScreen/Count"))
    end)
end)
