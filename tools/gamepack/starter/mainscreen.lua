-- The first screen: a title, a name field, a play button and a label that
-- counts the button's taps. Its layout is the prefab UI/Main/MainScreen,
-- whose CLuaTableBehaviour binds this table to the screen (static mode: the
-- global table MainScreen, plain functions) and puts the nodes and texts
-- named in the prefab into it before Awake runs.
MainScreen = { taps = 0, player = "" }

local PREFAB = "UI/Main/MainScreen.prefab"

function MainScreen.CountText()
    local n = MainScreen.taps
    local who = MainScreen.player ~= "" and (MainScreen.greeting .. ", " .. MainScreen.player .. ": ") or ""
    return who .. n .. (n == 1 and " tap" or " taps")
end

-- The screen's node was created; playButton, countLabel, nameField and
-- greeting are already set from the prefab.
function MainScreen.Awake(node)
    MainScreen.node = node
    local count = MainScreen.countLabel:GetComponent("UiText")
    count.text = MainScreen.CountText()
    MainScreen.playButton:GetComponent("Button").onClick:AddListener(function()
        MainScreen.taps = MainScreen.taps + 1
        count.text = MainScreen.CountText()
    end)
    MainScreen.nameField:GetComponent("UiInputField").onSubmit:AddListener(function(text)
        MainScreen.player = text
        count.text = MainScreen.CountText()
    end)
end

-- The screen's first frame. In static mode every table function the
-- component calls must exist (a missing one is logged as an error), so the
-- screen has a Start and a Destroy even where they have little to do.
function MainScreen.Start()
end

-- The screen's node is being destroyed (Hide lets the prefab go).
function MainScreen.Destroy()
end

function MainScreen.Show()
    Engine.Instantiate(CAssetManager.GetAsset(PREFAB))
end

function MainScreen.Hide()
    if MainScreen.node == nil then return end
    -- At the end of the run the scene may be gone already.
    if not IsNull(MainScreen.node) then MainScreen.node:Destroy() end
    MainScreen.node = nil
    CAssetManager.UnloadAsset(PREFAB)
end

return MainScreen
