-- wrk: posts a level record (13 fields, url-encoded form) to /api/estadistica.
wrk.method = "POST"
wrk.path = "/api/estadistica"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = "IdPartida=12&Nivel=6&TiempoInicio=2024-05-01%2010%3A00%3A00&Tiempo1=5321&Tiempo2=8410"
  .. "&PasosProp=5&PasosDados=5&PasosOptimo=4&VectorPosiciones=0%2C1%2C0%2C0%2C3%2C0%2C2%2C0%2C4"
  .. "&VectorProp=derecha%2Cabajo%2Cderecha&VectorEjecutado=derecha%2Cabajo&VectorOptimo=NA&Ganador=1"

local statuses = {}
response = function(status, headers, body)
  statuses[status] = (statuses[status] or 0) + 1
end

done = function(summary, latency, requests)
  io.write(string.format("RESULT requests=%d seconds=%.3f rps=%.1f p50_ms=%.3f p99_ms=%.3f errors=%d\n",
    summary.requests, summary.duration / 1e6, summary.requests / (summary.duration / 1e6),
    latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.status
      + summary.errors.timeout))
end
