#pragma once

// The Lua scripts that keep a group's presence in Redis (see messages.h for the names). Each runs
// atomically and publishes the group's new count when it changed, so every node sees the changes
// of a group in one order. Expiry times come from Redis's own clock, so the nodes' clocks do not
// matter. KEYS[1] is the devices set, KEYS[2] the owners hash, ARGV[1] the group channel and
// ARGV[2] the entry lifetime in milliseconds.

namespace bexel::relay::cluster::scripts {

inline constexpr const char* kPrelude = R"lua(
local clock = redis.call('TIME')
local now = tonumber(clock[1]) * 1000 + math.floor(tonumber(clock[2]) / 1000)
local ttl = tonumber(ARGV[2])
-- Drops entries their nodes stopped refreshing; true when there were any.
local function trim()
  local gone = redis.call('ZRANGEBYSCORE', KEYS[1], '-inf', now)
  for _, device in ipairs(gone) do
    redis.call('ZREM', KEYS[1], device)
    redis.call('HDEL', KEYS[2], device)
  end
  return #gone > 0
end
local function keep()
  redis.call('PEXPIRE', KEYS[1], ttl)
  redis.call('PEXPIRE', KEYS[2], ttl)
end
local function count()
  return redis.call('ZCARD', KEYS[1])
end
)lua";

// A join: ARGV[3] the group's device limit, ARGV[4] the device, ARGV[5] its owner. The device
// now belongs to this owner, whoever held it. Gives the count, or -1 when the group is full.
inline constexpr const char* kClaim = R"lua(
local trimmed = trim()
local device, owner = ARGV[4], ARGV[5]
if not redis.call('ZSCORE', KEYS[1], device) and count() >= tonumber(ARGV[3]) then
  if trimmed then redis.call('PUBLISH', ARGV[1], 'c ' .. count()) end
  return -1
end
redis.call('ZADD', KEYS[1], now + ttl, device)
redis.call('HSET', KEYS[2], device, owner)
keep()
local n = count()
redis.call('PUBLISH', ARGV[1], 'c ' .. n .. ' ' .. device .. ' ' .. owner)
return n
)lua";

// A leave: ARGV[3] the device, ARGV[4] its owner. Removes the entry only while that owner holds it.
inline constexpr const char* kLeave = R"lua(
local changed = trim()
if redis.call('HGET', KEYS[2], ARGV[3]) == ARGV[4] then
  redis.call('ZREM', KEYS[1], ARGV[3])
  redis.call('HDEL', KEYS[2], ARGV[3])
  changed = true
end
if changed then redis.call('PUBLISH', ARGV[1], 'c ' .. count()) end
return 0
)lua";

// A node's devices of the group, re-registered: ARGV[3] "1" to publish the count in any case,
// then pairs of device and owner. An entry held by another owner stays with it; those devices
// come back.
inline constexpr const char* kRefresh = R"lua(
local changed = trim() or ARGV[3] == '1'
local lost = {}
for i = 4, #ARGV - 1, 2 do
  local device, owner = ARGV[i], ARGV[i + 1]
  local holder = redis.call('HGET', KEYS[2], device)
  if holder == false or holder == owner then
    if holder == false then
      redis.call('HSET', KEYS[2], device, owner)
      changed = true
    end
    redis.call('ZADD', KEYS[1], now + ttl, device)
  else
    lost[#lost + 1] = device
  end
end
keep()
if changed then redis.call('PUBLISH', ARGV[1], 'c ' .. count()) end
return lost
)lua";

}  // namespace bexel::relay::cluster::scripts
