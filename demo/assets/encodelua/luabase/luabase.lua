-- luabase.lua: the base script of the Lua binding layer. It runs once when
-- the Lua state starts, before any game module. It defines:
--   * the value types Vector2, Vector3, Vector4, Color, Quaternion, Rect
--     (the native side builds them with T.New and reads them by field),
--   * event(name) and the per-frame event tables UpdateBeat, LateUpdateBeat
--     and FixedUpdateBeat,
--   * coroutine helpers over the global wait functions.
-- Documented for game code in docs/luabase.md.

local setmetatable, getmetatable = setmetatable, getmetatable
local type, tostring, error, xpcall = type, tostring, error, xpcall
local sqrt, abs, acos, sin, cos, atan2, asin = math.sqrt, math.abs, math.acos, math.sin, math.cos, math.atan2, math.asin
local min, max = math.min, math.max
local format = string.format
local traceback = debug.traceback

local Deg2Rad = math.pi / 180
local Rad2Deg = 180 / math.pi
local kEpsilon = 1e-5

local function clamp01(t)
  if t < 0 then return 0 elseif t > 1 then return 1 end
  return t
end

-- A class table whose constants (T.zero, ...) are built fresh on each read,
-- so no caller can change them for everybody else.
local function valueclass(name, constants)
  local T = {}
  T.__index = T
  T.__name = name
  setmetatable(T, {
    __index = function(_, k)
      local c = constants[k]
      if c ~= nil then return c() end
      return nil
    end,
  })
  return T
end

------------------------------------------------------------------ Vector3

local Vector3Const = {}
Vector3 = valueclass("Vector3", Vector3Const)
local V3mt = Vector3

function Vector3.New(x, y, z)
  return setmetatable({x = x or 0, y = y or 0, z = z or 0}, V3mt)
end
local V3 = Vector3.New

Vector3Const.zero = function() return V3(0, 0, 0) end
Vector3Const.one = function() return V3(1, 1, 1) end
Vector3Const.up = function() return V3(0, 1, 0) end
Vector3Const.down = function() return V3(0, -1, 0) end
Vector3Const.left = function() return V3(-1, 0, 0) end
Vector3Const.right = function() return V3(1, 0, 0) end
Vector3Const.forward = function() return V3(0, 0, 1) end
Vector3Const.back = function() return V3(0, 0, -1) end

function Vector3:Set(x, y, z)
  self.x, self.y, self.z = x or 0, y or 0, z or 0
  return self
end
function Vector3:Get() return self.x, self.y, self.z end
function Vector3:Clone() return V3(self.x, self.y, self.z) end
function Vector3.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
function Vector3.Cross(a, b)
  return V3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x)
end
function Vector3.SqrMagnitude(v) return v.x * v.x + v.y * v.y + v.z * v.z end
function Vector3.Magnitude(v) return sqrt(v.x * v.x + v.y * v.y + v.z * v.z) end
Vector3.Length = Vector3.Magnitude
function Vector3.Normalize(v)
  local m = sqrt(v.x * v.x + v.y * v.y + v.z * v.z)
  if m > kEpsilon then return V3(v.x / m, v.y / m, v.z / m) end
  return V3(0, 0, 0)
end
function Vector3:SetNormalize()
  local m = sqrt(self.x * self.x + self.y * self.y + self.z * self.z)
  if m > kEpsilon then
    self.x, self.y, self.z = self.x / m, self.y / m, self.z / m
  else
    self.x, self.y, self.z = 0, 0, 0
  end
  return self
end
function Vector3.Distance(a, b)
  local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
  return sqrt(dx * dx + dy * dy + dz * dz)
end
function Vector3.LerpUnclamped(a, b, t)
  return V3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t)
end
function Vector3.Lerp(a, b, t) return Vector3.LerpUnclamped(a, b, clamp01(t)) end
function Vector3.Scale(a, b) return V3(a.x * b.x, a.y * b.y, a.z * b.z) end
function Vector3.Min(a, b) return V3(min(a.x, b.x), min(a.y, b.y), min(a.z, b.z)) end
function Vector3.Max(a, b) return V3(max(a.x, b.x), max(a.y, b.y), max(a.z, b.z)) end
function Vector3.Angle(a, b)
  local d = sqrt(Vector3.SqrMagnitude(a) * Vector3.SqrMagnitude(b))
  if d < 1e-15 then return 0 end
  local c = Vector3.Dot(a, b) / d
  if c > 1 then c = 1 elseif c < -1 then c = -1 end
  return acos(c) * Rad2Deg
end
function Vector3.ClampMagnitude(v, maxLength)
  local m = Vector3.Magnitude(v)
  if m > maxLength and m > 0 then
    local s = maxLength / m
    return V3(v.x * s, v.y * s, v.z * s)
  end
  return V3(v.x, v.y, v.z)
end
function Vector3.MoveTowards(current, target, maxDelta)
  local dx, dy, dz = target.x - current.x, target.y - current.y, target.z - current.z
  local d = sqrt(dx * dx + dy * dy + dz * dz)
  if d <= maxDelta or d == 0 then return V3(target.x, target.y, target.z) end
  local s = maxDelta / d
  return V3(current.x + dx * s, current.y + dy * s, current.z + dz * s)
end
function Vector3.Project(v, onNormal)
  local sq = Vector3.SqrMagnitude(onNormal)
  if sq < 1e-15 then return V3(0, 0, 0) end
  local s = Vector3.Dot(v, onNormal) / sq
  return V3(onNormal.x * s, onNormal.y * s, onNormal.z * s)
end
function Vector3.Equals(a, b)
  local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
  return dx * dx + dy * dy + dz * dz < 1e-10
end

V3mt.__add = function(a, b) return V3(a.x + b.x, a.y + b.y, a.z + b.z) end
V3mt.__sub = function(a, b) return V3(a.x - b.x, a.y - b.y, a.z - b.z) end
V3mt.__mul = function(a, b)
  if type(a) == "number" then return V3(b.x * a, b.y * a, b.z * a) end
  if type(b) == "number" then return V3(a.x * b, a.y * b, a.z * b) end
  error("Vector3: multiply by a number (Vector3.Scale multiplies by components)", 2)
end
V3mt.__div = function(a, d) return V3(a.x / d, a.y / d, a.z / d) end
V3mt.__unm = function(a) return V3(-a.x, -a.y, -a.z) end
V3mt.__eq = Vector3.Equals
V3mt.__tostring = function(v) return format("(%.2f, %.2f, %.2f)", v.x, v.y, v.z) end

------------------------------------------------------------------ Vector2

local Vector2Const = {}
Vector2 = valueclass("Vector2", Vector2Const)
local V2mt = Vector2

function Vector2.New(x, y) return setmetatable({x = x or 0, y = y or 0}, V2mt) end
local V2 = Vector2.New

Vector2Const.zero = function() return V2(0, 0) end
Vector2Const.one = function() return V2(1, 1) end
Vector2Const.up = function() return V2(0, 1) end
Vector2Const.down = function() return V2(0, -1) end
Vector2Const.left = function() return V2(-1, 0) end
Vector2Const.right = function() return V2(1, 0) end

function Vector2:Set(x, y)
  self.x, self.y = x or 0, y or 0
  return self
end
function Vector2:Get() return self.x, self.y end
function Vector2:Clone() return V2(self.x, self.y) end
function Vector2.Dot(a, b) return a.x * b.x + a.y * b.y end
-- The z of the 3D cross product (signed area).
function Vector2.Cross(a, b) return a.x * b.y - a.y * b.x end
function Vector2.SqrMagnitude(v) return v.x * v.x + v.y * v.y end
function Vector2.Magnitude(v) return sqrt(v.x * v.x + v.y * v.y) end
Vector2.Length = Vector2.Magnitude
function Vector2.Normalize(v)
  local m = sqrt(v.x * v.x + v.y * v.y)
  if m > kEpsilon then return V2(v.x / m, v.y / m) end
  return V2(0, 0)
end
function Vector2:SetNormalize()
  local n = Vector2.Normalize(self)
  self.x, self.y = n.x, n.y
  return self
end
function Vector2.Distance(a, b)
  local dx, dy = a.x - b.x, a.y - b.y
  return sqrt(dx * dx + dy * dy)
end
function Vector2.LerpUnclamped(a, b, t) return V2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t) end
function Vector2.Lerp(a, b, t) return Vector2.LerpUnclamped(a, b, clamp01(t)) end
function Vector2.Scale(a, b) return V2(a.x * b.x, a.y * b.y) end
function Vector2.Min(a, b) return V2(min(a.x, b.x), min(a.y, b.y)) end
function Vector2.Max(a, b) return V2(max(a.x, b.x), max(a.y, b.y)) end
function Vector2.Angle(a, b)
  local d = sqrt(Vector2.SqrMagnitude(a) * Vector2.SqrMagnitude(b))
  if d < 1e-15 then return 0 end
  local c = Vector2.Dot(a, b) / d
  if c > 1 then c = 1 elseif c < -1 then c = -1 end
  return acos(c) * Rad2Deg
end
function Vector2.Equals(a, b)
  local dx, dy = a.x - b.x, a.y - b.y
  return dx * dx + dy * dy < 1e-10
end

V2mt.__add = function(a, b) return V2(a.x + b.x, a.y + b.y) end
V2mt.__sub = function(a, b) return V2(a.x - b.x, a.y - b.y) end
V2mt.__mul = function(a, b)
  if type(a) == "number" then return V2(b.x * a, b.y * a) end
  if type(b) == "number" then return V2(a.x * b, a.y * b) end
  error("Vector2: multiply by a number (Vector2.Scale multiplies by components)", 2)
end
V2mt.__div = function(a, d) return V2(a.x / d, a.y / d) end
V2mt.__unm = function(a) return V2(-a.x, -a.y) end
V2mt.__eq = Vector2.Equals
V2mt.__tostring = function(v) return format("(%.2f, %.2f)", v.x, v.y) end

------------------------------------------------------------------ Vector4

local Vector4Const = {}
Vector4 = valueclass("Vector4", Vector4Const)
local V4mt = Vector4

function Vector4.New(x, y, z, w) return setmetatable({x = x or 0, y = y or 0, z = z or 0, w = w or 0}, V4mt) end
local V4 = Vector4.New

Vector4Const.zero = function() return V4(0, 0, 0, 0) end
Vector4Const.one = function() return V4(1, 1, 1, 1) end

function Vector4:Set(x, y, z, w)
  self.x, self.y, self.z, self.w = x or 0, y or 0, z or 0, w or 0
  return self
end
function Vector4:Get() return self.x, self.y, self.z, self.w end
function Vector4:Clone() return V4(self.x, self.y, self.z, self.w) end
function Vector4.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end
function Vector4.SqrMagnitude(v) return Vector4.Dot(v, v) end
function Vector4.Magnitude(v) return sqrt(Vector4.Dot(v, v)) end
Vector4.Length = Vector4.Magnitude
function Vector4.Normalize(v)
  local m = Vector4.Magnitude(v)
  if m > kEpsilon then return V4(v.x / m, v.y / m, v.z / m, v.w / m) end
  return V4(0, 0, 0, 0)
end
function Vector4.Distance(a, b) return Vector4.Magnitude(a - b) end
function Vector4.LerpUnclamped(a, b, t)
  return V4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t)
end
function Vector4.Lerp(a, b, t) return Vector4.LerpUnclamped(a, b, clamp01(t)) end
function Vector4.Scale(a, b) return V4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w) end
function Vector4.Equals(a, b) return Vector4.SqrMagnitude(a - b) < 1e-10 end

V4mt.__add = function(a, b) return V4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w) end
V4mt.__sub = function(a, b) return V4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w) end
V4mt.__mul = function(a, b)
  if type(a) == "number" then return V4(b.x * a, b.y * a, b.z * a, b.w * a) end
  if type(b) == "number" then return V4(a.x * b, a.y * b, a.z * b, a.w * b) end
  error("Vector4: multiply by a number (Vector4.Scale multiplies by components)", 2)
end
V4mt.__div = function(a, d) return V4(a.x / d, a.y / d, a.z / d, a.w / d) end
V4mt.__unm = function(a) return V4(-a.x, -a.y, -a.z, -a.w) end
V4mt.__eq = Vector4.Equals
V4mt.__tostring = function(v) return format("(%.2f, %.2f, %.2f, %.2f)", v.x, v.y, v.z, v.w) end

-------------------------------------------------------------------- Color

local ColorConst = {}
Color = valueclass("Color", ColorConst)
local Cmt = Color

function Color.New(r, g, b, a) return setmetatable({r = r or 0, g = g or 0, b = b or 0, a = a or 1}, Cmt) end
local C = Color.New

ColorConst.red = function() return C(1, 0, 0, 1) end
ColorConst.green = function() return C(0, 1, 0, 1) end
ColorConst.blue = function() return C(0, 0, 1, 1) end
ColorConst.white = function() return C(1, 1, 1, 1) end
ColorConst.black = function() return C(0, 0, 0, 1) end
ColorConst.yellow = function() return C(1, 0.92156863, 0.015686275, 1) end
ColorConst.cyan = function() return C(0, 1, 1, 1) end
ColorConst.magenta = function() return C(1, 0, 1, 1) end
ColorConst.gray = function() return C(0.5, 0.5, 0.5, 1) end
ColorConst.grey = ColorConst.gray
ColorConst.clear = function() return C(0, 0, 0, 0) end

function Color:Set(r, g, b, a)
  self.r, self.g, self.b, self.a = r or 0, g or 0, b or 0, a or 1
  return self
end
function Color:Get() return self.r, self.g, self.b, self.a end
function Color:Clone() return C(self.r, self.g, self.b, self.a) end
function Color.LerpUnclamped(a, b, t)
  return C(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t)
end
function Color.Lerp(a, b, t) return Color.LerpUnclamped(a, b, clamp01(t)) end
-- Perceived brightness.
function Color.Grayscale(c) return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b end
function Color.Equals(a, b)
  local dr, dg, db, da = a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a
  return dr * dr + dg * dg + db * db + da * da < 1e-10
end

Cmt.__add = function(a, b) return C(a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a) end
Cmt.__sub = function(a, b) return C(a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a) end
Cmt.__mul = function(a, b)
  if type(a) == "number" then return C(b.r * a, b.g * a, b.b * a, b.a * a) end
  if type(b) == "number" then return C(a.r * b, a.g * b, a.b * b, a.a * b) end
  return C(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a)
end
Cmt.__div = function(a, d) return C(a.r / d, a.g / d, a.b / d, a.a / d) end
Cmt.__eq = Color.Equals
Cmt.__tostring = function(c) return format("RGBA(%.3f, %.3f, %.3f, %.3f)", c.r, c.g, c.b, c.a) end

--------------------------------------------------------------- Quaternion

local QuaternionConst = {}
Quaternion = valueclass("Quaternion", QuaternionConst)
local Qmt = Quaternion

function Quaternion.New(x, y, z, w) return setmetatable({x = x or 0, y = y or 0, z = z or 0, w = w or 1}, Qmt) end
local Q = Quaternion.New

QuaternionConst.identity = function() return Q(0, 0, 0, 1) end

function Quaternion:Set(x, y, z, w)
  self.x, self.y, self.z, self.w = x or 0, y or 0, z or 0, w or 1
  return self
end
function Quaternion:Get() return self.x, self.y, self.z, self.w end
function Quaternion:Clone() return Q(self.x, self.y, self.z, self.w) end
function Quaternion.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end

local function qmul(a, b)
  return Q(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
           a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
           a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
           a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z)
end

function Quaternion.AngleAxis(angle, axis)
  local n = Vector3.Normalize(axis)
  local h = angle * Deg2Rad * 0.5
  local s = sin(h)
  return Q(n.x * s, n.y * s, n.z * s, cos(h))
end

-- Degrees; applied z, then x, then y (the engine's convention).
function Quaternion.Euler(x, y, z)
  if type(x) == "table" then x, y, z = x.x, x.y, x.z end
  local function axis(ax, ay, az, deg)
    local h = deg * Deg2Rad * 0.5
    local s = sin(h)
    return Q(ax * s, ay * s, az * s, cos(h))
  end
  return qmul(qmul(axis(0, 1, 0, y), axis(1, 0, 0, x)), axis(0, 0, 1, z))
end

function Quaternion.ToEulerAngles(q)
  local x, y, z, w = q.x, q.y, q.z, q.w
  local sinx = 2 * (w * x - y * z)
  local ex
  if abs(sinx) >= 1 then ex = (sinx < 0 and -90 or 90) else ex = asin(sinx) * Rad2Deg end
  local ey = atan2(2 * (w * y + x * z), 1 - 2 * (x * x + y * y)) * Rad2Deg
  local ez = atan2(2 * (w * z + x * y), 1 - 2 * (x * x + z * z)) * Rad2Deg
  local function wrap(a) if a < 0 then return a + 360 end return a end
  return V3(wrap(ex), wrap(ey), wrap(ez))
end
Quaternion.EulerAngles = Quaternion.ToEulerAngles

function Quaternion.Normalize(q)
  local m = sqrt(Quaternion.Dot(q, q))
  if m < kEpsilon then return Q(0, 0, 0, 1) end
  return Q(q.x / m, q.y / m, q.z / m, q.w / m)
end
function Quaternion:SetNormalize()
  local n = Quaternion.Normalize(self)
  self.x, self.y, self.z, self.w = n.x, n.y, n.z, n.w
  return self
end
function Quaternion.Inverse(q)
  local n = Quaternion.Dot(q, q)
  if n <= 0 then return Q(0, 0, 0, 1) end
  return Q(-q.x / n, -q.y / n, -q.z / n, q.w / n)
end
function Quaternion.Angle(a, b)
  local d = abs(Quaternion.Dot(a, b))
  if d > 1 then d = 1 end
  return 2 * acos(d) * Rad2Deg
end
function Quaternion.MulVec3(q, v)
  local tx = 2 * (q.y * v.z - q.z * v.y)
  local ty = 2 * (q.z * v.x - q.x * v.z)
  local tz = 2 * (q.x * v.y - q.y * v.x)
  return V3(v.x + q.w * tx + (q.y * tz - q.z * ty),
            v.y + q.w * ty + (q.z * tx - q.x * tz),
            v.z + q.w * tz + (q.x * ty - q.y * tx))
end
function Quaternion.Lerp(a, b, t)
  t = clamp01(t)
  local s = Quaternion.Dot(a, b) < 0 and -1 or 1
  return Quaternion.Normalize(Q(a.x + (b.x * s - a.x) * t, a.y + (b.y * s - a.y) * t,
                                a.z + (b.z * s - a.z) * t, a.w + (b.w * s - a.w) * t))
end
function Quaternion.Slerp(a, b, t)
  t = clamp01(t)
  local d = Quaternion.Dot(a, b)
  local bx, by, bz, bw = b.x, b.y, b.z, b.w
  if d < 0 then d, bx, by, bz, bw = -d, -bx, -by, -bz, -bw end
  if d > 0.9995 then return Quaternion.Lerp(a, Q(bx, by, bz, bw), t) end
  local theta = acos(d)
  local sa, sb = sin((1 - t) * theta) / sin(theta), sin(t * theta) / sin(theta)
  return Q(a.x * sa + bx * sb, a.y * sa + by * sb, a.z * sa + bz * sb, a.w * sa + bw * sb)
end
function Quaternion.Equals(a, b) return Quaternion.Dot(a, b) > 1 - 1e-6 end

Qmt.__mul = function(a, b)
  if getmetatable(b) == Vector3 then return Quaternion.MulVec3(a, b) end
  return qmul(a, b)
end
Qmt.__eq = Quaternion.Equals
Qmt.__unm = function(q) return Q(-q.x, -q.y, -q.z, -q.w) end
Qmt.__tostring = function(q) return format("(%.5f, %.5f, %.5f, %.5f)", q.x, q.y, q.z, q.w) end

--------------------------------------------------------------------- Rect

local RectConst = {}
Rect = valueclass("Rect", RectConst)
local Rmt = Rect

function Rect.New(x, y, width, height)
  return setmetatable({x = x or 0, y = y or 0, width = width or 0, height = height or 0}, Rmt)
end
local R = Rect.New

RectConst.zero = function() return R(0, 0, 0, 0) end

function Rect.MinMaxRect(xmin, ymin, xmax, ymax) return R(xmin, ymin, xmax - xmin, ymax - ymin) end
function Rect:Set(x, y, width, height)
  self.x, self.y, self.width, self.height = x or 0, y or 0, width or 0, height or 0
  return self
end
function Rect:Get() return self.x, self.y, self.width, self.height end
function Rect:Clone() return R(self.x, self.y, self.width, self.height) end
function Rect:XMin() return self.x end
function Rect:YMin() return self.y end
function Rect:XMax() return self.x + self.width end
function Rect:YMax() return self.y + self.height end
function Rect:Min() return V2(self.x, self.y) end
function Rect:Max() return V2(self.x + self.width, self.y + self.height) end
function Rect:Center() return V2(self.x + self.width / 2, self.y + self.height / 2) end
function Rect:Size() return V2(self.width, self.height) end
-- Min edges inclusive, max edges exclusive.
function Rect:Contains(p)
  return p.x >= self.x and p.x < self.x + self.width and p.y >= self.y and p.y < self.y + self.height
end
function Rect:Overlaps(o)
  return o.x < self.x + self.width and o.x + o.width > self.x and o.y < self.y + self.height and
         o.y + o.height > self.y
end
function Rect.Equals(a, b)
  return a.x == b.x and a.y == b.y and a.width == b.width and a.height == b.height
end

Rmt.__eq = Rect.Equals
Rmt.__tostring = function(r)
  return format("(x:%.2f, y:%.2f, width:%.2f, height:%.2f)", r.x, r.y, r.width, r.height)
end

------------------------------------------------------------------- events

-- event(name): a list of handlers, called in the order they were added.
-- Removing a handler during a dispatch (itself or another one) takes effect
-- at once: a removed handler that has not run yet does not run. Handlers
-- added during a dispatch first run at the next dispatch. Each handler runs
-- protected: an error is logged with its traceback and the others still run.
--
-- The handlers are records {fn, obj} in `list` (slots 1 to `n`), in the
-- order they were added. A removed one stays in its slot with its fn set to
-- false until the list is compacted: after the outermost dispatch, or
-- outside a dispatch once removed slots outnumber live ones. Remove finds
-- its record through an index instead of scanning: `byFn[fn]` for handlers
-- added without obj, `byObj[fn][obj]` for those with one. An index entry is
-- the record, or, when the same handler was added more than once, a queue
-- {first = i, last = j, [i] = oldest, ..., [j] = newest} of its records.
local Event = {}
Event.__index = Event

local COUNT = {}  -- key of a byObj[fn] table's entry count (no script can hold it)

local function report(name, err)
  local msg = tostring(name) .. ": " .. tostring(err)
  if Logger then Logger.LogError(msg) else print(msg) end
end

function event(name)
  return setmetatable({name = name or "event", list = {}, n = 0, live = 0, dead = 0, depth = 0, at = 0,
                       dirty = false, byFn = {}, byObj = {}}, Event)
end

-- Appends h to the index entry `cur` (nil, a record or a queue); returns
-- the new entry.
local function enqueue(cur, h)
  if cur == nil then return h end
  local last = cur.last
  if last then
    last = last + 1
    cur[last] = h
    cur.last = last
    return cur
  end
  return {first = 1, last = 2, cur, h}
end

-- Takes the oldest record out of the entry `cur`; returns it and the entry
-- that stays (nil when none).
local function dequeue(cur)
  local first = cur.first
  if not first then return cur, nil end
  local h = cur[first]
  cur[first] = nil
  if first == cur.last then return h, nil end
  cur.first = first + 1
  return h, cur
end

function Event:Add(fn, obj)
  if type(fn) ~= "function" then error("event.Add: bad argument #1 (function expected, got " .. type(fn) .. ")", 2) end
  local h = {fn, obj}
  local n = self.n + 1
  self.list[n] = h
  self.n = n
  self.live = self.live + 1
  if obj == nil then
    local byFn = self.byFn
    byFn[fn] = enqueue(byFn[fn], h)
  elseif obj == obj then  -- (NaN matches nothing, so it is never removed)
    local byObj = self.byObj
    local sub = byObj[fn]
    if not sub then
      sub = {[COUNT] = 0}
      byObj[fn] = sub
    end
    local cur = sub[obj]
    if cur == nil then sub[COUNT] = sub[COUNT] + 1 end
    sub[obj] = enqueue(cur, h)
  end
end

local function compact(self)
  local list, n, j = self.list, self.n, 0
  for i = 1, n do
    local h = list[i]
    if h[1] then
      j = j + 1
      list[j] = h
    end
  end
  for i = j + 1, n do list[i] = nil end
  self.n, self.dead, self.dirty = j, 0, false
end

function Event:Remove(fn, obj)
  local h, rest
  if obj == nil then
    local byFn = self.byFn
    local cur = byFn[fn]
    if cur == nil then return false end
    h, rest = dequeue(cur)
    byFn[fn] = rest
  else
    local sub = self.byObj[fn]
    if not sub or obj ~= obj then return false end
    local cur = sub[obj]
    if cur == nil then return false end
    h, rest = dequeue(cur)
    sub[obj] = rest
    if rest == nil then
      local left = sub[COUNT] - 1
      if left == 0 then self.byObj[fn] = nil else sub[COUNT] = left end
    end
  end
  h[1] = false
  local live, dead = self.live - 1, self.dead + 1
  self.live, self.dead, self.dirty = live, dead, true
  if self.depth == 0 and dead > live and dead >= 16 then compact(self) end
  return true
end

function Event:Count()
  return self.live
end

function Event:Clear()
  if self.depth > 0 then
    local list = self.list
    for i = 1, self.n do list[i][1] = false end
    self.dead, self.dirty = self.n, true
  else
    self.list, self.n, self.dead, self.dirty = {}, 0, 0, false
  end
  self.live, self.byFn, self.byObj = 0, {}, {}
end

-- Call the handlers in slots i to n, unprotected, noting in self.at the
-- slot of the one running; Dispatch runs them protected and, after an
-- error, logs it and goes on from the next slot: one protected call per
-- dispatch instead of one per handler, and each handler's error stays its
-- own. One form per number of arguments, so that handlers get exactly the
-- arguments of the dispatch.
local function run0(self, list, i, n)
  for k = i, n do
    local h = list[k]
    local fn = h[1]
    if fn then
      self.at = k
      local obj = h[2]
      if obj ~= nil then fn(obj) else fn() end
    end
  end
end
local function run1(self, list, i, n, a)
  for k = i, n do
    local h = list[k]
    local fn = h[1]
    if fn then
      self.at = k
      local obj = h[2]
      if obj ~= nil then fn(obj, a) else fn(a) end
    end
  end
end
local function run2(self, list, i, n, a, b)
  for k = i, n do
    local h = list[k]
    local fn = h[1]
    if fn then
      self.at = k
      local obj = h[2]
      if obj ~= nil then fn(obj, a, b) else fn(a, b) end
    end
  end
end
local function runN(self, list, i, n, ...)
  for k = i, n do
    local h = list[k]
    local fn = h[1]
    if fn then
      self.at = k
      local obj = h[2]
      if obj ~= nil then fn(obj, ...) else fn(...) end
    end
  end
end
local runs = {[0] = run0, run1, run2}

function Event:Dispatch(...)
  local n = self.n
  if n == 0 then return end
  local list, at, depth = self.list, self.at, self.depth + 1
  self.depth = depth
  local run = runs[select("#", ...)] or runN
  local i = 1
  while true do
    local ok, err = xpcall(run, traceback, self, list, i, n, ...)
    if ok then break end
    report(self.name, err)
    i = self.at + 1
    if i > n then break end
  end
  self.depth, self.at = depth - 1, at
  if depth == 1 and self.dirty then compact(self) end
end

Event.__call = Event.Dispatch

UpdateBeat = event("UpdateBeat")
LateUpdateBeat = event("LateUpdateBeat")
FixedUpdateBeat = event("FixedUpdateBeat")

---------------------------------------------------------------- coroutines

-- coroutine.start(fn, ...): runs fn(...) as a coroutine at once, up to its
-- first wait; returns the coroutine. An error inside it is logged with its
-- traceback (now or when the engine resumes it) and ends it.
function coroutine.start(fn, ...)
  local co = coroutine.create(fn)
  local ok, err = coroutine.resume(co, ...)
  if not ok then report("coroutine", traceback(co, err)) end
  return co
end

-- Waits, for use inside a coroutine.
function coroutine.wait(seconds) WaitForSeconds(seconds) end
function coroutine.step(frames)
  for _ = 1, frames or 1 do Yield() end
end
function coroutine.waitforfixedupdate() WaitForFixedUpdate() end
function coroutine.waitforendofframe() WaitForEndOfFrame() end
function coroutine.waitfor(operation) Yield(operation) end

-- Cancels the pending wait of co: it is not resumed again.
function coroutine.stop(co) StopCoroutine(co) end
