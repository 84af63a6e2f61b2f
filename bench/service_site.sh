# Sourced by the end-to-end bench scripts: a temporary platform root, the
# OPC UA plant server (with its water site), a layer whose records are bound
# to the site's values, and QiroOPCService in the foreground on all of it.
#
#   site_init BUILD             checks the programs, makes the root, sets the cleanup
#   start_server / stop_server  the plant server on $ua_port (free_port first)
#   make_layer RECORD...        one record each, "NODE MODE" (MODE: SubscriptionType)
#   start_service CONFIG-LINES  QiroOPCService /d with these <OPC-Config> lines
#                               (run_service may be redefined to wrap the start)
#   stop_service                ends the service (SIGTERM); its exit code
#   log                         the service's daily log so far

site_init() {
  build=$(cd "${1:-build}" && pwd)
  bin=$build/bin
  for f in QiroOPCService qiro-layer httpserv_load_bench libqirolib.so libqb.so; do
    [ -e "$bin/$f" ] || { echo "$0: $bin/$f is missing: build first" >&2; exit 1; }
  done
  root=$(mktemp -d "${TMPDIR:-/tmp}/qiro-bench.XXXXXX")
  export QIRO_ROOT=$root
  export QIRO_GIS_HOME=$root/var/lib/qiro-gis
  layer=$root/site/plant.qlayer
  data=$root/var/lib/Qiro/QiroOPCService
  program=$root/program
  mkdir -p "$root/site" "$data" "$program" "$QIRO_GIS_HOME"
  service_pid="" server_pid="" clients_pid="" starts=0
  trap site_cleanup EXIT
  trap 'exit 130' INT TERM
}

site_cleanup() {
  trap - EXIT INT TERM
  [ -n "$clients_pid" ] && { kill -TERM "$clients_pid" 2>/dev/null || true; wait "$clients_pid" 2>/dev/null || true; }
  if [ -n "$service_pid" ]; then
    kill -TERM "$service_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$service_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  stop_server
  for m in ${site_mounts:-}; do umount "$m" 2>/dev/null || true; done
  [ -n "${KEEP_ROOT:-}" ] && echo "kept $root" || rm -rf "$root"
}

free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}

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

stop_server() {
  [ -n "$server_pid" ] || return 0
  kill -TERM "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  exec 4>&- 2>/dev/null || true
  server_pid=""
}

# Records 1, 2, ... of the query Objects (Value, Stamp, Status), each bound
# to one node of the site ("Site.Pump01.Speed 0"); sets $objects (its
# BaseID) and $objects_file (its database file).
make_layer() {
  local tool="$bin/qiro-layer" i=0 node mode
  "$tool" create "$layer"
  objects=$("$tool" add-database "$layer" Objects --own)
  objects_file=$root/site/plant.db$objects.sqlite
  "$tool" add-table "$layer" "$objects" Objects Sys:int:key Name:text:40 Value:double Stamp:datetime Status:int
  "$tool" add-query "$layer" "$objects" Objects Objects Sys Value="Value" Stamp="Time of the value" Status="Status"
  {
    printf '\xEF\xBB\xBF'
    echo "<QiroOPC>"
    echo "<OPCUAServer>"
    printf '%s\n' "<ConnectionParams>" "ServerUrl: opc.tcp://127.0.0.1:$ua_port" "</ConnectionParams>"
    for record in "$@"; do
      i=$((i + 1))
      read -r node mode <<<"$record"
      "$tool" add-record "$layer" "$objects" Objects Sys="$i" Name="$node" >/dev/null
      printf '%s\n' "<OPCUATag>" "TagId: $i" "namespaceIndex: 1" "identifierType: 3" \
        "identifierString: $node" "RefreshRate: 1000" "SubscriptionType: $mode" "QiroID: $i" \
        "BaseID: $objects" "QueryIndex: 0" "FieldName: Value" "FieldNameDT: Stamp" "FieldNameST: Status" \
        "</OPCUATag>"
    done
    echo "</OPCUAServer>"
    echo "</QiroOPC>"
  } >"$root/qv.opc"
  "$tool" put-item "$layer" _qv.opc "$root/qv.opc"
}

run_service() { exec "$program/QiroOPCService" /d; }

start_service() {
  {
    printf '%s\n' "<OPC-Layers>" "<Layer>" "Path: $layer" "</Layer>" "</OPC-Layers>" "<OPC-Config>"
    printf '%s\n' "$@"
    echo "</OPC-Config>"
  } >"$data/QiroOPCService.cfg"
  cp "$bin/QiroOPCService" "$program/"
  for lib in libqirotext libqirowin32 libqirocom libqirolib libqb libqiroopcda libqiroopcdasim; do
    [ -e "$bin/$lib.so" ] && cp "$bin/$lib.so" "$program/"
  done
  (run_service) </dev/null >"$root/service.out" 2>&1 &
  service_pid=$!
}

# Beside the program, or in the platform's log folder when that exists.
stop_service() {
  local rc=0
  kill -TERM "$service_pid" 2>/dev/null || true
  wait "$service_pid" || rc=$?
  service_pid=""
  return "$rc"
}

log() { cat "$program"/*.log "$root/var/log/QiroOPCService"/*.log 2>/dev/null || true; }
