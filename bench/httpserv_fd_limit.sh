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
build=$(cd "${1:-build}" && pwd)
limit=${2:-256}
idle=${3:-400}
bin=$build/bin
for f in QiroOPCService qiro-layer httpserv_load_bench libqirolib.so libqb.so; do
  [ -e "$bin/$f" ] || { echo "$0: $bin/$f is missing: build first" >&2; exit 1; }
done

root=$(mktemp -d "${TMPDIR:-/tmp}/qiro-fdlimit.XXXXXX")
export QIRO_ROOT=$root
export QIRO_GIS_HOME=$root/var/lib/qiro-gis
layer=$root/site/plant.qlayer
data=$root/var/lib/Qiro/QiroOPCService
program=$root/program
mkdir -p "$root/site" "$data" "$program" "$QIRO_GIS_HOME"

service_pid="" server_pid="" clients_pid=""
stop_server() {
  [ -n "$server_pid" ] || return 0
  kill -TERM "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  exec 4>&- 2>/dev/null || true
  server_pid=""
}
cleanup() {
  trap - EXIT INT TERM
  [ -n "$clients_pid" ] && { kill -TERM "$clients_pid" 2>/dev/null || true; wait "$clients_pid" 2>/dev/null || true; }
  if [ -n "$service_pid" ]; then
    kill -TERM "$service_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$service_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  stop_server
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}
starts=0
start_server() {
  # The server stops when its input ends: a pipe held open here.
  starts=$((starts + 1))
  mkfifo "$root/server.in.$starts"
  node standins/opcua-server/server.js --port "$ua_port" --site 4 --lifetime 600 \
    --pki "$root/server-pki" <"$root/server.in.$starts" >"$root/server.out" 2>>"$root/server.err" &
  server_pid=$!
  exec 4>"$root/server.in.$starts"
  for _ in $(seq 300); do
    grep -q LISTENING "$root/server.out" 2>/dev/null && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$0: the plant server did not start" >&2
  cat "$root/server.err" >&2
  exit 1
}

ua_port=$(free_port)
http_port=$(free_port)
start_server

# A layer with four pump speeds subscribed from the plant server.
tool() { "$bin/qiro-layer" "$@"; }
tool create "$layer"
objects=$(tool add-database "$layer" Objects --own)
tool add-table "$layer" "$objects" Objects Sys:int:key Name:text:40 Value:double Stamp:datetime Status:int
tool add-query "$layer" "$objects" Objects Objects Sys Value="Value" Stamp="Time of the value" Status="Status"
{
  printf '\xEF\xBB\xBF'
  echo "<QiroOPC>"
  echo "<OPCUAServer>"
  printf '%s\n' "<ConnectionParams>" "ServerUrl: opc.tcp://127.0.0.1:$ua_port" "</ConnectionParams>"
  for i in 1 2 3 4; do
    tool add-record "$layer" "$objects" Objects Sys="$i" Name="Pump 0$i" >/dev/null
    printf '%s\n' "<OPCUATag>" "TagId: $i" "namespaceIndex: 1" "identifierType: 3" \
      "identifierString: Site.Pump0$i.Speed" "RefreshRate: 1000" "SubscriptionType: 0" "QiroID: $i" \
      "BaseID: $objects" "QueryIndex: 0" "FieldName: Value" "FieldNameDT: Stamp" "FieldNameST: Status" \
      "</OPCUATag>"
  done
  echo "</OPCUAServer>"
  echo "</QiroOPC>"
} >"$root/qv.opc"
tool put-item "$layer" _qv.opc "$root/qv.opc"

cat >"$data/QiroOPCService.cfg" <<CFG
<OPC-Layers>
<Layer>
Path: $layer
</Layer>
</OPC-Layers>
<OPC-Config>
DataWriteRate: 1000
LogUse: 1
HttpSupport: 1
HttpPort: $http_port
</OPC-Config>
CFG
cp "$bin/QiroOPCService" "$program/"
for lib in libqirotext libqirowin32 libqirocom libqirolib libqb libqiroopcda libqiroopcdasim; do
  [ -e "$bin/$lib.so" ] && cp "$bin/$lib.so" "$program/"
done
(ulimit -n "$limit" && exec "$program/QiroOPCService" /d) </dev/null >"$root/service.out" 2>&1 &
service_pid=$!
log() { cat "$program"/*.log 2>/dev/null || true; }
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
restarted=$(date +%s.%N)
start_server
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
