-- The first screen: a title, a play button and a label that counts the
-- button's taps. The screen's layout is the prefab UI/Main/MainScreen.
local MainScreen = { taps = 0 }

local PREFAB = "UI/Main/MainScreen.prefab"

local function tapsText(n)
    return n .. (n == 1 and " tap" or " taps")
end

function MainScreen.Show()
    MainScreen.node = Engine.Instantiate(CAssetManager.GetAsset(PREFAB))
    local count = MainScreen.node:Find("Count"):GetComponent("UiText")
    count.text = tapsText(MainScreen.taps)
    MainScreen.node:Find("PlayButton"):GetComponent("Button").onClick:AddListener(function()
        MainScreen.taps = MainScreen.taps + 1
        count.text = tapsText(MainScreen.taps)
    end)
end

function MainScreen.Hide()
    if MainScreen.node == nil then return end
    -- At the end of the run the scene may be gone already.
    if not IsNull(MainScreen.node) then MainScreen.node:Destroy() end
    MainScreen.node = nil
    CAssetManager.UnloadAsset(PREFAB)
end

return MainScreen
