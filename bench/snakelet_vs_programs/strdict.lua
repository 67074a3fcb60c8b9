local function run(n, distinct, rounds)
  local words = {}
  for i = 0, n - 1 do words[i + 1] = 'word' .. tostring(i * 7919 % distinct) end
  local t = 0
  local d
  for r = 1, rounds do
    d = {}
    for _, w in ipairs(words) do
      if d[w] ~= nil then d[w] = d[w] + 1 else d[w] = 1 end
    end
    for _, w in ipairs(words) do t = t + d[w] end
  end
  local count = 0
  for _ in pairs(d) do count = count + 1 end
  return t + count
end
print(run(100000, 30000, 110))
