local function run(n)
  local l = {}
  local x = 12345
  for i = 1, n do
    x = (x * 1103 + 12345) & 65535
    l[i] = x
  end
  local m
  for k = 1, 50 do
    m = table.move(l, 1, n, 1, {})
    table.sort(m)
  end
  return m[1] + m[n]
end
print(run(200000))
