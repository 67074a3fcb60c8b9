local function index(l, v)
  for i = 1, #l do if l[i] == v then return i - 1 end end
  error('not in list')
end
local function run(n)
  local flags = {}
  for i = 1, n do flags[i] = 1 end
  flags[1] = 0
  flags[2] = 0
  local p = 2
  while p * p < n do
    if flags[p + 1] == 1 then
      local q = p * p
      while q < n do flags[q + 1] = 0; q = q + p end
    end
    p = p + 1
  end
  local primes = {}
  for i = 0, n - 1 do if flags[i + 1] == 1 then primes[#primes + 1] = i end end
  local nums = {}
  local x = 12345
  for i = 1, n do
    x = (x * 1103 + 12345) & 1048575
    nums[i] = x
  end
  table.sort(nums)
  local t = #primes + nums[1] + nums[n]
  for k = 0, 19 do t = t + index(primes, primes[#primes - k]) end
  while #nums > 0 do t = t + table.remove(nums) % 7 end
  return t
end
print(run(3000000))
