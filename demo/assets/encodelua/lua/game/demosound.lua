-- The demo game's sound: a music loop, a click, a pitch glide, then a fade
-- into the battle loop; the reward chime when a rewarded video pays out.
local Log = require("Game/DemoLog")

local DemoSound = {}

function DemoSound.Start()
    Engine.SceneNode.New("Sound"):GetOrAddComponent("SoundManager")
    local menu = CAssetManager.GetAsset("Audio/Menu.wav", "AudioClip")
    local battle = CAssetManager.GetAsset("Audio/Battle.wav", "AudioClip")
    local click = CAssetManager.GetAsset("Audio/Click.wav", "AudioClip")
    DemoSound.chime = CAssetManager.GetAsset("Audio/Reward.wav", "AudioClip")
    SoundManager.BgmVolume = 0.8
    SoundManager.PlayMusic(menu, true, 0, 0)
    Log.Info(string.format("sound: menu loop (%.1f s, %d Hz) at volume %.1f", menu.length, menu.frequency,
        SoundManager.BgmVolume))

    coroutine.start(function()
        coroutine.wait(1.0)
        SoundManager.PlaySoundEffect(click, true, 1)
        Log.Info("sound: click")
        coroutine.wait(0.5)
        SoundManager.SetAudioPitch(1.5, 0.5, function()
            Log.Info("sound: pitch glided up to 1.5")
            SoundManager.SetAudioPitch(1.0, 0.5, function() Log.Info("sound: pitch back at 1.0") end)
        end)
        coroutine.wait(2.0)
        Log.Info("sound: fading the menu loop out over 1 s, then the battle loop")
        SoundManager.PlayMusic(battle, true, 1.0, 0)
    end)
end

function DemoSound.Reward()
    SoundManager.PlaySoundEffect(DemoSound.chime, true, 1)
end

function DemoSound.Stop()
    SoundManager.StopMusic()
    for _, path in ipairs({ "Audio/Menu.wav", "Audio/Battle.wav", "Audio/Click.wav", "Audio/Reward.wav" }) do
        CAssetManager.UnloadAsset(path)
    end
end

return DemoSound
