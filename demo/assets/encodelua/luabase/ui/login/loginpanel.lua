-- The login screen of the demo, bound to its prefab by CLuaTableBehaviour
-- in instance mode: New makes the instance, the component injects the
-- prefab's edited values (title, fadeSeconds, tabs, logo) before Awake.
local Messages = require("UI/Login/LoginMessages")

-- The component finds its table by name: a global of the game.
-- luacheck: globals LoginPanel
LoginPanel = {}
LoginPanel.__index = LoginPanel

function LoginPanel.New(class)
    return setmetatable({ presses = 0 }, class)
end

function LoginPanel:Awake(node)
    self.node = node
    print(string.format("[login] Awake on %s: title %q, fade %.1f s, tabs %s, logo node %s",
        node.name, self.title, self.fadeSeconds, table.concat(self.tabs, "/"), self.logo.name))
end

function LoginPanel:Start() -- luacheck: ignore self
    print("[login] Start")
end

function LoginPanel:OnMouseDown()
    self.presses = self.presses + 1
    print("[login] play button pressed (" .. self.presses .. ")")
    NotifySystem.Send(Messages.PlayPressed, self.presses)
end

function LoginPanel:OnMouseUp() -- luacheck: ignore self
    print("[login] play button released")
end

function LoginPanel:Destroy() -- luacheck: ignore self
    print("[login] Destroy")
end
