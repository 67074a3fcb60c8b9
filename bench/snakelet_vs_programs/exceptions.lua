local function lookup(d, k)
  local v = d[k]
  if v == nil then error('KeyError') end
  return v
end
local function checked(d, k) return lookup(d, k) + 1 end
local function run(n)
  local d = {a = 1}
  local t = 0
  for i = 1, n do
    local ok, v = pcall(checked, d, 'b')
    if ok then t = t + v else t = t + 2 end
    ok, v = pcall(checked, d, 'a')
    if ok then t = t + v else t = t - 1 end
  end
  return t
end
print(run(2600000))
