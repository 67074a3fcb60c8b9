local function item(k, v) return {k = k, v = v} end
local function run(n, steps)
  local live = {}
  for i = 0, n - 1 do live[i + 1] = item(i, {i}) end
  local x, t = 1, 0
  for s = 0, steps - 1 do
    x = (x * 1103 + 12345) & 524287
    local j = x % n
    local old = live[j + 1]
    t = t + old.k + old.v[1]
    live[j + 1] = item(s, {s, j})
    local tmp = {s, t, j}
    t = (t + #tmp) % 1000003
  end
  return t
end
print(run(300000, 1000000))
