-- UIUtils in the demo: a button image made from the logo (scaled up by the
-- shell's bilinear resampling) drawn in grey scale next to a coloured copy
-- turned by 45 degrees, and a capture of the whole screen taken at the end
-- of a frame and saved as a PNG file in the persistent data folder.
local Log = require("Game/DemoLog")

local DemoUIUtils = { done = false, fileName = "screen_capture.png" }

-- The lower right of the 1280 x 720 screen is free of the other screens.
local BUTTON_POSITION = Vector2.New(500, -280)
local CAPTURE_FRAME = 30

local function newNode(name, parent, position)
    local node = UIUtils.CreateSceneItem(parent, name, Vector3.New(0, 0, 0), Vector3.New(0, 0, 0))
    node:GetOrAddComponent("UiRect").anchoredPosition = position
    return node
end

function DemoUIUtils.Start()
    local logo = CAssetManager.GetAsset("Textures/Logo.png", "Texture2D")
    local big = UIUtils.ScaleTextureBilinear(logo, 4)
    local turned = UIUtils.RotateTexture(big, 45)
    DemoUIUtils.textures = { big, turned }
    DemoUIUtils.sprites = { UIUtils.TextureToSprite(big), UIUtils.TextureToSprite(turned) }

    local canvasNode = Engine.SceneNode.New("UIUtilsCanvas")
    canvasNode:GetOrAddComponent("UiRect")
    DemoUIUtils.canvas = canvasNode:GetOrAddComponent("Canvas")
    DemoUIUtils.canvas.sortingOrder = 5
    local grey = UIUtils.AddImage(newNode("GreyButton", canvasNode, BUTTON_POSITION), DemoUIUtils.sprites[1])
    UIUtils.SetUIGray(grey)
    UIUtils.AddImage(newNode("ColourButton", canvasNode, BUTTON_POSITION + Vector2.New(-90, 0)),
        DemoUIUtils.sprites[2])
    DemoUIUtils.root = canvasNode
    Log.Info(string.format(
        "[uiutils] logo %dx%d scaled to %dx%d; the grey button is %.0fx%.0f, its coloured twin turned 45 degrees",
        logo.width, logo.height, big.width, big.height, grey.uiRect.sizeDelta.x, grey.uiRect.sizeDelta.y))

    coroutine.start(function()
        while Engine.Time.frameCount < CAPTURE_FRAME do coroutine.step() end
        UIUtils.PrintScreenNextFrame(DemoUIUtils.canvas, function(texture)
            local path = Engine.Application.persistentDataPath .. "/" .. DemoUIUtils.fileName
            local png = texture:EncodeToPNG()
            CLuaFunction.WriteByteFile(png, path)
            Log.Info(string.format("[uiutils] screen captured at the end of frame %d: %dx%d, %d PNG bytes in %s",
                Engine.Time.frameCount, texture.width, texture.height, #png, DemoUIUtils.fileName))
            Engine.Object.Destroy(texture)
            DemoUIUtils.done = true
        end, Rect.New(0, 0, 0, 0), Vector2.New(0, 0))
    end)
end

function DemoUIUtils.Stop()
    if DemoUIUtils.textures == nil then return end
    for _, s in ipairs(DemoUIUtils.sprites) do Engine.Object.Destroy(s) end
    for _, t in ipairs(DemoUIUtils.textures) do Engine.Object.Destroy(t) end
    DemoUIUtils.textures = nil
end

return DemoUIUtils
