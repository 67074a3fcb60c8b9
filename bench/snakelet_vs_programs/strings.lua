local function run(n)
  local total = 0
  for k = 1, 3200 do
    local parts = {}
    for i = 0, n - 1 do parts[#parts + 1] = tostring(i) end
    local s = table.concat(parts, ',')
    s = s .. ',end'
    local items = {}
    for w in string.gmatch(s, '([^,]*)') do items[#items + 1] = w end
    total = total + #items + #s
  end
  return total
end
print(run(5000))
