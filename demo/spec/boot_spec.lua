-- gameshell-test: before-start
-- The state as the boot leaves it: bundles, relation data and the base
-- script are in, "Update/LuaGame" is required, LuaGame.Start has not run.
describe("the boot", function()
    it("has required the entry module without starting the game", function()
        assert.is_function(LuaGame.Start)
        assert.is_function(LuaGame.Destroy)
        assert.is_nil(LuaGame.panel)
    end)

    it("reads game modules from the bundles", function()
        local version = require("Game/Version")
        assert.is_not_nil(version)
        assert.is_table(require("Game/DemoLog"))
    end)

    it("has the native modules and the value types of the base script", function()
        assert.are.equal('{"a":1}', require("cjson").encode({ a = 1 }))
        local v = Vector3.New(1, 2, 3)
        assert.are.equal(6, v.x + v.y + v.z)
    end)
end)
