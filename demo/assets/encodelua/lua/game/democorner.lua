-- A small 3D corner seen by a perspective camera in a window at the upper
-- right of the screen: a floor and two walls of tiles, crates and posters
-- (static meshes, each with a material of its own, two shaders: the posters
-- use the demo's own "Demo/Sepia" from its shaders bundle) merged per
-- shader into an atlas material, and a character made of three skinned
-- parts merged into one. The draws before and after go to the log.
local Log = require("Game/DemoLog")

local DemoCorner = { done = false }

-- Far from the 2D scene, so that neither camera sees the other's things.
local ORIGIN = Vector3.New(1000, 0, 0)
local STILL_FRAME = 50  -- the arm stops waving (so that before and after look alike)
local COMBINE_FRAME = 60

local function texture(name)
    return CAssetManager.GetAsset("Textures/corner/" .. name .. ".png", "Texture2D")
end

local function newMesh(vertices, uvs, triangles)
    local mesh = Engine.Mesh.New()
    mesh.vertices = vertices
    mesh.uv = uvs
    mesh.triangles = triangles
    return mesh
end

-- A quad from `o` along `u` and `v`.
local function plane(o, u, v)
    return newMesh({ o, o + u, o + u + v, o + v },
        { Vector2.New(0, 0), Vector2.New(1, 0), Vector2.New(1, 1), Vector2.New(0, 1) }, { 0, 1, 2, 2, 3, 0 })
end

-- A box from its lowest corner and its size.
local function box(min, size)
    local X, Y, Z = Vector3.New(size.x, 0, 0), Vector3.New(0, size.y, 0), Vector3.New(0, 0, size.z)
    local faces = {
        { min, X, Y }, { min + Z + X, X * -1, Y }, { min + Z, Z * -1, Y },
        { min + X, Z, Y }, { min + Y, X, Z }, { min + Z, X, Z * -1 },
    }
    local vertices, uvs, triangles = {}, {}, {}
    for _, f in ipairs(faces) do
        local base = #vertices
        local o, u, w = f[1], f[2], f[3]
        for _, p in ipairs({ o, o + u, o + u + w, o + w }) do vertices[#vertices + 1] = p end
        for _, t in ipairs({ { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } }) do uvs[#uvs + 1] = Vector2.New(t[1], t[2]) end
        for _, i in ipairs({ 0, 1, 2, 2, 3, 0 }) do triangles[#triangles + 1] = base + i end
    end
    return newMesh(vertices, uvs, triangles)
end

local count = 0
local function addStatic(parent, name, mesh, shader, textureName)
    count = count + 1
    local node = Engine.SceneNode.New(name .. count, parent)
    node:GetOrAddComponent("MeshFilter").sharedMesh = mesh
    local material = Engine.Material.New(shader)
    material.mainTexture = texture(textureName)
    node:GetOrAddComponent("MeshRenderer").sharedMaterial = material
end

local function addPart(character, name, at, mesh, bone, textureName)
    local node = Engine.SceneNode.New(name, character)
    node.localPosition = at
    local weights, bones = {}, {}
    for _ = 1, mesh.vertexCount do
        bones[#bones + 1], bones[#bones + 2], bones[#bones + 3], bones[#bones + 4] = 0, 0, 0, 0
        weights[#weights + 1], weights[#weights + 2], weights[#weights + 3], weights[#weights + 4] = 1, 0, 0, 0
    end
    mesh:SetBoneWeights(bones, weights)
    mesh:SetBindposesFromBones({ bone }, node)
    local renderer = node:GetOrAddComponent("SkinnedMeshRenderer")
    renderer.sharedMesh = mesh
    renderer.bones = { bone }
    local material = Engine.Material.New("Unlit/Texture")
    material.mainTexture = texture(textureName)
    renderer.sharedMaterial = material
end

-- Sub-meshes drawn by the renderers under `node` (each renderer here has
-- one sub-mesh and, before combining, a material of its own: one draw each).
local function draws(node)
    local n = 0
    local function walk(t)
        if not t.activeSelf then return end
        for _, kind in ipairs({ "MeshRenderer", "SkinnedMeshRenderer" }) do
            local r = t:GetComponent(kind)
            if r and r.enabled then n = n + 1 end
        end
        for i = 0, t.childCount - 1 do walk(t:GetChild(i)) end
    end
    walk(node)
    return n
end

function DemoCorner.Start()
    -- A shader from content: materials naming it draw with it while it is loaded.
    local sepia = CAssetManager.GetAsset("Shaders/Sepia.shader", "Shader")
    Log.Info("[corner] shader from content: " .. (sepia and sepia.shaderName or "missing"))
    local camNode = Engine.SceneNode.New("CornerCamera")
    camNode.position = ORIGIN + Vector3.New(0.4, 2.3, -1.9)
    camNode.localEulerAngles = Vector3.New(30, -12, 0)
    local camera = camNode:GetOrAddComponent("Camera")
    camera.orthographic = false
    camera.fieldOfView = 60
    camera.nearClipPlane = 0.3
    camera.farClipPlane = 50
    camera.depth = 1
    camera.backgroundColor = Color.New(0.15, 0.18, 0.22, 1)
    camera.rect = Rect.New(0.74, 0.42, 0.25, 0.36)

    local corner = Engine.SceneNode.New("Corner")
    corner.position = ORIGIN
    local floors = { "floor_sand", "floor_sea", "floor_brick" }
    local walls = { "wall_plaster", "wall_moss" }
    for x = 0, 3 do
        for z = 0, 3 do
            addStatic(corner, "Floor", plane(Vector3.New(x - 2, 0, z), Vector3.New(1, 0, 0), Vector3.New(0, 0, 1)),
                "Unlit/Texture", floors[(x + z) % 3 + 1])
        end
        for y = 0, 1 do
            addStatic(corner, "BackWall", plane(Vector3.New(x - 2, y, 4), Vector3.New(1, 0, 0), Vector3.New(0, 1, 0)),
                "Unlit/Texture", walls[(x + y) % 2 + 1])
            addStatic(corner, "LeftWall", plane(Vector3.New(-2, y, x), Vector3.New(0, 0, 1), Vector3.New(0, 1, 0)),
                "Unlit/Texture", walls[(x + y + 1) % 2 + 1])
        end
    end
    addStatic(corner, "Crate", box(Vector3.New(1, 0, 2.6), Vector3.New(0.7, 0.7, 0.7)), "Unlit/Texture", "crate")
    addStatic(corner, "Crate", box(Vector3.New(1.1, 0.7, 2.7), Vector3.New(0.5, 0.5, 0.5)), "Unlit/Texture", "crate")
    addStatic(corner, "Crate", box(Vector3.New(-1.6, 0, 0.6), Vector3.New(0.6, 0.6, 0.6)), "Unlit/Texture", "crate")
    addStatic(corner, "Poster", plane(Vector3.New(-1.4, 0.8, 3.95), Vector3.New(0.8, 0, 0), Vector3.New(0, 0.9, 0)),
        "Demo/Sepia", "poster_sun")
    addStatic(corner, "Poster", plane(Vector3.New(0.4, 0.7, 3.95), Vector3.New(0.7, 0, 0), Vector3.New(0, 1, 0)),
        "Demo/Sepia", "poster_rose")

    local character = Engine.SceneNode.New("Hero", corner)
    character.localPosition = Vector3.New(-0.2, 0, 1.6)
    character.localEulerAngles = Vector3.New(0, 25, 0)
    local root = Engine.SceneNode.New("root", character)
    local spine = Engine.SceneNode.New("Spine", root)
    spine.localPosition = Vector3.New(0, 0.5, 0)
    local neck = Engine.SceneNode.New("Neck", spine)
    neck.localPosition = Vector3.New(0, 0.55, 0)
    local shoulder = Engine.SceneNode.New("Shoulder", spine)
    shoulder.localPosition = Vector3.New(0.25, 0.38, 0)
    addPart(character, "Body", Vector3.New(0, 0.1, 0), box(Vector3.New(-0.25, 0, -0.15), Vector3.New(0.5, 0.8, 0.3)),
        spine, "hero_cloth")
    addPart(character, "Head", Vector3.New(0, 0.95, 0),
        box(Vector3.New(-0.18, 0, -0.18), Vector3.New(0.36, 0.36, 0.36)), neck, "hero_skin")
    addPart(character, "Arm", Vector3.New(0.25, 0.8, 0),
        box(Vector3.New(0, -0.08, -0.08), Vector3.New(0.5, 0.16, 0.16)), shoulder, "hero_sleeve")
    DemoCorner.corner, DemoCorner.character, DemoCorner.shoulder = corner, character, shoulder

    coroutine.start(function()
        while Engine.Time.frameCount < COMBINE_FRAME do
            -- The arm waves, then holds still: the skinned parts follow their bones.
            local frame = math.min(Engine.Time.frameCount, STILL_FRAME)
            shoulder.localEulerAngles = Vector3.New(0, 0, 35 + 15 * math.sin((frame - STILL_FRAME) / 8))
            coroutine.step()
        end
        local before = draws(corner)
        Log.Info(string.format("[corner] before combining: %d static renderers and %d skinned parts, %d draws",
            before - 3, 3, before))
        -- Textures first, so that the merged meshes share the atlas materials.
        local combiner = corner:GetOrAddComponent("CombineMeshAndMaterials")
        combiner:CombineTransformTexture(corner)
        combiner:CombineTransformMesh(corner)
        character:GetOrAddComponent("CombineSkinMeshRenderAndMaterials")
        coroutine.step()  -- the skinned combiner starts; its parts go at the end of the frame
        coroutine.step()
        local merged = character:Find("combineMesh"):GetComponent("SkinnedMeshRenderer")
        Log.Info(string.format("[corner] after combining: %d draws (one per shader and one skinned mesh of %d bones)",
            draws(corner), merged.boneCount))
        DemoCorner.done = true
    end)
end

function DemoCorner.Stop()
    if DemoCorner.corner then Engine.Object.Destroy(DemoCorner.corner) end
    CAssetManager.UnloadAsset("Shaders/Sepia.shader")
end

return DemoCorner
