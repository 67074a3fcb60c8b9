local function run(n)
  local d = {}
  for i = 0, n - 1 do
    d[i * 7] = i
    d['k' .. tostring(i)] = i
  end
  local t = 0
  for i = 0, n - 1 do
    t = t + d[i * 7] + d['k' .. tostring(i)]
    if d[i * 3] ~= nil then t = t + 1 end
  end
  return t
end
local t = 0
for r = 1, 145 do t = t + run(20000) end
print(t)
