#!/usr/bin/env bash
# The daily log at the limits of the machine: QiroOPCService writes twelve
# values of the OPC UA plant server (about two dozen log lines a second)
# first under a file-size limit (as `ulimit -f`) KB (default 16) above its
# log's size, which the log soon reaches (the databases' files are larger:
# their writes fail too), and then onto a full file system (the program's folder, which the log of a
# foreground run lies in, on a tmpfs that is filled up; needs root for the
# mount, skipped otherwise). Each run holds the limit for
# HOLD seconds (default 10), lifts it, and prints whether the service
# survived, the "Log: lines lost" line it wrote and whether every line of the
# log is whole.
#
#   bench/log_limits.sh [BUILD] [KB] [HOLD]
set -euo pipefail
cd "$(dirname "$0")/.."
kb=${2:-16}
hold=${3:-10}
. bench/service_site.sh
site_init "${1:-build}"

ua_port=$(free_port)
start_server
records=()
for i in 1 2 3 4; do records+=("Site.Pump0$i.Speed 0" "Site.Valve0$i.Open 0" "Site.Tank0$i.Level 0"); done
make_layer "${records[@]}"
config=("DataWriteRate: 1000" "LogUse: 1")

# Lines that do not end in CR LF, and the lost-lines report, of the log so far.
report() {
  echo "  the service $(kill -0 "$service_pid" 2>/dev/null && echo "still runs" || echo ENDED)" \
    "after $hold s at the limit"
  echo "  report in the log: $(log | grep -o 'opcsvc: Log: lines lost: [0-9]*' | sed 's/^opcsvc: //' | paste -sd ';' -)"
  echo "  lines: $(log | wc -l), not ending in CR LF: $(log | grep -c -v $'\r$' || true)"
}
wait_for_report() {
  for _ in $(seq 100); do [ "$(log | grep -c 'Log: lines lost: ')" -gt 0 ] && return 0; sleep 0.1; done
  return 1
}

echo "file-size limit (as ulimit -f) of the log's size + $kb KB, set on the running service:"
start_service "${config[@]}"
for _ in $(seq 300); do [ "$(log | grep -c ': 403: ')" -gt 0 ] && break; sleep 0.1; done
limit=$(($(log | wc -c) + kb * 1024))
prlimit --pid "$service_pid" --fsize="$limit:unlimited"
# A line that does not fit stops the log short of the limit.
for _ in $(seq 600); do [ "$(log | wc -c)" -ge $((limit - 200)) ] && break; sleep 0.1; done
echo "  log at the limit: $(log | wc -c) bytes"
sleep "$hold"
prlimit --pid "$service_pid" --fsize=unlimited
wait_for_report || echo "  no lost-lines report 10 s after the limit was lifted"
report
stop_service && echo "  stopped with exit code 0" || echo "  stopped with exit code $?"

echo "full disk (the program's folder, where the log goes, on a tmpfs filled up):"
mv "$program" "$root/program.ulimit"
mkdir "$program"
if ! mount -t tmpfs -o size=128m,mode=0755 tmpfs "$program" 2>/dev/null; then
  echo "  skipped: mounting a tmpfs needs root"
  exit 0
fi
site_mounts=$program
run_service() { exec "$program/QiroOPCService" /d; }
start_service "${config[@]}"
for _ in $(seq 300); do [ -n "$(log)" ] && break; sleep 0.1; done
sleep 2
dd if=/dev/zero of="$program/filler" bs=4k 2>/dev/null || true
echo "  log when the file system was full: $(log | wc -c) bytes; $(df --output=avail -B1 "$program" | tail -1) bytes free"
sleep "$hold"
rm "$program/filler"
wait_for_report || echo "  no lost-lines report 10 s after room was made"
report
stop_service && echo "  stopped with exit code 0" || echo "  stopped with exit code $?"
