-- wrk: posts a level record (url-encoded form) to /api/estadistica. The body comes from
-- ZORVIK_BENCH_BODY (bench/server_bench.py writes it from the record's shared field list).
-- With ZORVIK_BENCH_KEYS=1 every request carries an Idempotency-Key of its own, as the game's
-- uploads do.
wrk.method = "POST"
wrk.path = "/api/estadistica"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = os.getenv("ZORVIK_BENCH_BODY")
local keyed = os.getenv("ZORVIK_BENCH_KEYS") == "1"

local threads = 0
function setup(thread)
  threads = threads + 1
  thread:set("tid", threads)
end

local counter = 0
local prefix
function init(args)
  prefix = string.format("wrk%d-%d-%d", tid or 0, os.time(), math.random(1000000))
end

function request()
  if not keyed then
    return wrk.request()
  end
  counter = counter + 1
  local headers = {}
  for k, v in pairs(wrk.headers) do headers[k] = v end
  headers["Idempotency-Key"] = prefix .. "-" .. counter
  return wrk.format(nil, nil, headers, nil)
end

done = function(summary, latency, requests)
  io.write(string.format("RESULT requests=%d seconds=%.3f rps=%.1f p50_ms=%.3f p99_ms=%.3f errors=%d\n",
    summary.requests, summary.duration / 1e6, summary.requests / (summary.duration / 1e6),
    latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.status
      + summary.errors.timeout))
end
