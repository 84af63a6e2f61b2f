#!/usr/bin/env bash
# The command server under a small open-file limit: QiroOPCService runs with
# `ulimit -n LIMIT` (default 256), subscribed to a few values of the OPC UA
# plant server, while IDLE (default 400) silent HTTP connections are held
# open (each reopened when the service closes it) and GET /help is probed
# every 100 ms. The plant server is then stopped and started again on its
# port; the script prints how long the service took to connect again, the
# failed connection attempts it logged meanwhile and the probe figures.
#
#   bench/httpserv_fd_limit.sh [BUILD] [LIMIT] [IDLE]
set -euo pipefail
cd "$(dirname "$0")/.."
limit=${2:-256}
idle=${3:-400}
. bench/service_site.sh
site_init "${1:-build}"

ua_port=$(free_port)
http_port=$(free_port)
start_server
# Four pump speeds subscribed from the plant server.
make_layer "Site.Pump01.Speed 0" "Site.Pump02.Speed 0" "Site.Pump03.Speed 0" "Site.Pump04.Speed 0"
run_service() { ulimit -n "$limit" && exec "$program/QiroOPCService" /d; }
start_service "DataWriteRate: 1000" "LogUse: 1" "HttpSupport: 1" "HttpPort: $http_port"
# Each connection (the first and every one after a loss) makes a subscription.
connected() { log | grep -o ": 303: OPCID: [0-9]*: SubID: [0-9]*" | sort -u | wc -l; }
for _ in $(seq 300); do [ "$(connected)" -ge 1 ] && break; sleep 0.1; done
[ "$(connected)" -ge 1 ] || { echo "$0: the service did not subscribe" >&2; log >&2; exit 1; }
echo "service (ulimit -n $limit, pid $service_pid) subscribed to opc.tcp://127.0.0.1:$ua_port;" \
  "open-file limit seen by the service: $(awk '/Max open files/ { print $4 }' /proc/$service_pid/limits)"

"$bin/httpserv_load_bench" --clients "$http_port" slow 0 "$idle" 30 >"$root/clients.out" 2>&1 &
clients_pid=$!
sleep 5
echo "descriptors of the service with $idle idle HTTP connections held: $(ls /proc/$service_pid/fd | wc -l)"

before=$(connected)
failed_before=$(log | grep -c ": OPCID: [0-9]*: Error code" || true)
stop_server
sleep 2
start_server
restarted=$(date +%s.%N)  # listening again
for _ in $(seq 1800); do [ "$(connected)" -gt "$before" ] && break; sleep 0.1; done
if [ "$(connected)" -gt "$before" ]; then
  echo "subscribed again $(echo "$(date +%s.%N) - $restarted" | bc | xargs printf '%.1f') s after the plant server was back"
else
  echo "NOT subscribed again within 180 s after the plant server was back"
  log | grep -v -E ": (320|304|403): " | tail -n 20
fi
echo "failed connection attempts logged meanwhile: $(( $(log | grep -c ": OPCID: [0-9]*: Error code" || true) - failed_before ))"
wait "$clients_pid" || true
clients_pid=""
grep -E "idle connections|probes|failed:" "$root/clients.out"
kill -0 "$service_pid" 2>/dev/null && echo "the service still runs" || echo "the service ENDED"
