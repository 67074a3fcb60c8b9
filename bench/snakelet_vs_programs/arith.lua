local function run(n)
  local t = 0
  local i = 0
  while i < n do
    local j = i % 1000
    t = t + (j * j) % 7 + (j << 1) - (j >> 2)
    i = i + 1
  end
  return t
end
print(run(9000000))
