-- The logo of the login screen, a second Lua-bound component: it hears the
-- play button through NotifySystem without holding the panel.
local Messages = require("UI/Login/LoginMessages")

-- The component finds its table by name: a global of the game.
-- luacheck: globals LoginLogo
LoginLogo = {}
LoginLogo.__index = LoginLogo

function LoginLogo.New(class)
    return setmetatable({}, class)
end

function LoginLogo:Awake(node)
    self.node = node
    self.onPlayPressed = function(presses) self:OnPlayPressed(presses) end
    NotifySystem.Listening(Messages.PlayPressed, self.onPlayPressed)
end

function LoginLogo:OnPlayPressed(presses) -- luacheck: ignore self
    print(string.format("[logo] heard the play button through NotifySystem (press %d)", presses))
end

function LoginLogo:Destroy()
    NotifySystem.RemoveListening(Messages.PlayPressed, self.onPlayPressed)
end
