-- The demo game's rewarded video: load it, show it once it is ready, and
-- grant the reward when the ad SDK says so (the callbacks run on the main
-- thread, at the frame after the SDK's event).
local Log = require("Game/DemoLog")

local DemoAds = { placement = "rv_demo", rewarded = false }

function DemoAds.Start(onReward)
    local ads = MediationAdManager.instance
    ads:SetRewardVideoAdLoadSuccess(function(id)
        Log.Info("ad: rewarded video " .. id .. " loaded, ready " .. tostring(ads:IsRewwardVideoReady(id)))
    end)
    ads:SetRewardVideoAdLoadFail(function(details) Log.Warn("ad: " .. details) end)
    ads:SetRewardVideoAdPlayFail(function(_id, details) Log.Warn("ad: " .. details) end)
    ads:SetReward(function(id, details)
        DemoAds.rewarded = true
        Log.Info("ad: the reward for " .. id .. " reached Lua: " .. details)
        onReward(id, details)
    end)
    ads:SetRewardVideoAdClose(function(id, earned)
        Log.Info("ad: " .. id .. " closed, reward earned: " .. tostring(earned))
    end)
    coroutine.start(function()
        coroutine.step()  -- the manager initialises the SDK when it starts
        ads:LoadRewardVideo(DemoAds.placement, "")
        while not ads:IsRewwardVideoReady(DemoAds.placement) do coroutine.step() end
        coroutine.wait(1.5)
        ads:ShowRewardVideo(DemoAds.placement, "")
    end)
end

return DemoAds
