local Point = {}
Point.__index = Point
function Point.new(x, y) return setmetatable({x = x, y = y}, Point) end
function Point:add(o) self.x = self.x + o.x; self.y = self.y + o.y; return self end
function Point:norm1() return self.x + self.y end
local function run(n)
  local p = Point.new(0, 0)
  local q = Point.new(1, 2)
  local t = 0
  local i = 0
  while i < n do
    p:add(q)
    t = t + p:norm1()
    i = i + 1
  end
  return t
end
print(run(8000000))
