#!/usr/bin/env bash
# A layer database held locked: QiroOPCService writes four subscribed pump
# speeds, two tank levels polled asynchronously and two valves polled
# synchronously from the OPC UA plant server into one database of a layer,
# which another process then holds with BEGIN EXCLUSIVE for SECONDS
# (default 30) while GET /help is probed every 100 ms. Prints what the loop
# did meanwhile (data changes received, polls answered, subscriptions lost to
# inactivity, write-pass lines) and the probe figures, beside the same for
# SECONDS without the lock just before, and the records' values
# before, at the end of and after the lock: every record is written again
# once the lock goes.
#
#   bench/locked_database.sh [BUILD] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${2:-30}
. bench/service_site.sh
site_init "${1:-build}"

ua_port=$(free_port)
http_port=$(free_port)
start_server
make_layer "Site.Pump01.Speed 0" "Site.Pump02.Speed 0" "Site.Pump03.Speed 0" "Site.Pump04.Speed 0" \
  "Site.Tank01.Level 1" "Site.Tank02.Level 1" "Site.Valve01.Open 2" "Site.Valve02.Open 2"
start_service "DataWriteRate: 1000" "LogUse: 1" "HttpSupport: 1" "HttpPort: $http_port"

records() { sqlite3 -readonly "$objects_file" "SELECT Sys, Value, Stamp FROM Objects ORDER BY Sys"; }
all_written() { [ "$(sqlite3 -readonly "$objects_file" "SELECT count(*) FROM Objects WHERE Stamp IS NOT NULL")" = 8 ]; }
for _ in $(seq 600); do all_written && break; sleep 0.1; done
all_written || { echo "$0: the service did not write every record" >&2; log >&2; exit 1; }
sleep 2

# What the loop does in SECONDS, while "$@" runs (it takes that long).
watch_loop() {
  local lines_before during
  lines_before=$(log | wc -l)
  "$bin/httpserv_load_bench" --clients "$http_port" slow 0 0 "$seconds" >"$root/clients.out" 2>&1 &
  clients_pid=$!
  "$@"
  during=$(log | tail -n +"$((lines_before + 1))")
  count() { grep -c -E "$1" <<<"$during" || true; }
  echo "  data changes received (304): $(count ': 304: ')"
  echo "  asynchronous poll answers (306): $(count ': 306: '), synchronous polls (307): $(count ': 307: ')"
  echo "  subscriptions lost to inactivity (309 Inactivity): $(count 'Inactivity')"
  echo "  records written (403 OK): $(count ': 403: .*Data: OK'), write failures (403 Data: Error):" \
    "$(count 'Data: Error'), locked-database lines: $(count 'Database locked: ')"
  wait "$clients_pid" || true
  clients_pid=""
  grep -E "probes|failed:" "$root/clients.out" | sed 's/^/  /'
}
hold_lock() {
  # A second process holds the database's write lock.
  python3 - "$objects_file" "$seconds" <<'PY'
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN EXCLUSIVE")
time.sleep(float(sys.argv[2]))
db.execute("ROLLBACK")
PY
}

echo "$seconds s without a lock, for comparison:"
watch_loop sleep "$seconds"
before=$(records)
echo "$seconds s with the database held by BEGIN EXCLUSIVE:"
watch_loop hold_lock
held=$(records)
released=$(date +%s.%N)

# After the lock every record gets its newest value.
for _ in $(seq 100); do
  changed=$(join <(echo "$held") <(records) -t '|' | awk -F'|' '$3 != $5' | wc -l)
  [ "$changed" -eq 8 ] && break
  sleep 0.1
done
echo "records written again after the lock: $changed of 8," \
  "$(echo "$(date +%s.%N) - $released" | bc | xargs printf '%.1f') s after it went"
echo "records (Sys|Value|Stamp) before the lock:"; sed 's/^/  /' <<<"$before"
echo "at its end (nothing written while it was held):"; sed 's/^/  /' <<<"$held"
echo "after it:"; records | sed 's/^/  /'
kill -0 "$service_pid" 2>/dev/null && echo "the service still runs" || echo "the service ENDED"
