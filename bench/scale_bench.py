#!/usr/bin/env python3
"""Scale benchmark of the whole service.

Builds a site with qiro-layer: one layer whose database holds N records,
bound to N tags spread over S node-opcua servers whose values all change
every R ms (each value is the time of its change). Runs `QiroOPCService /d`
on it and reports what a site of that size costs and how current its
records are. Run it from the source tree; see bench/README.md.
"""

import argparse
import bisect
import os
import queue
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVER_DIR = os.path.join(SOURCE, "standins", "opcua-server")


def now_ms():
    return time.time() * 1000.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PlantServer:
    """One node-opcua server with `items` values changing every `rate` ms."""

    def __init__(self, items, rate, ticks_file, lifetime):
        self.port = free_port()
        self.ticks_file = ticks_file
        args = ["node", os.path.join(SERVER_DIR, "server.js"), "--port", str(self.port),
                "--bench-items", str(items), "--bench-rate", str(rate), "--bench-ticks", ticks_file,
                "--lifetime", str(lifetime), "--pki", os.path.join(os.path.dirname(ticks_file), "pki")]
        self.process = subprocess.Popen(args, cwd=SERVER_DIR, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        deadline = time.time() + 300
        for line in self.process.stdout:
            if line.startswith("LISTENING"):
                break
            if time.time() > deadline:
                raise RuntimeError("the OPC UA server did not start")
        else:
            raise RuntimeError("the OPC UA server stopped before it listened")

    @property
    def url(self):
        return "opc.tcp://127.0.0.1:%d/UA/QiroTest" % self.port

    def ticks(self):
        try:
            with open(self.ticks_file) as f:
                return [float(t) for t in f.read().split()]
        except FileNotFoundError:
            return []

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()


def tool(path, *args, stdin=None):
    done = subprocess.run([path] + [str(a) for a in args], input=stdin, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("qiro-layer %s: %s" % (args[0], done.stderr.strip()))
    return done.stdout


def layer_document(servers, per_server, refresh_ms):
    """The layer's "_qv.opc": tag Sys k is Bench.(k-1 mod per_server) of its server."""
    out = ["\ufeff<QiroOPC>"]
    sys_id = 0
    for server in servers:
        out += ["<OPCUAServer>", "<ConnectionParams>", "ServerUrl: " + server.url, "</ConnectionParams>"]
        for i in range(per_server):
            sys_id += 1
            out += ["<OPCUATag>", "TagId: %d" % sys_id, "namespaceIndex: 1", "identifierType: 3",
                    "identifierString: Bench.%d" % i, "RefreshRate: %d" % refresh_ms, "SubscriptionType: 0",
                    "QiroID: %d" % sys_id, "BaseID: 1", "QueryIndex: 0", "FieldName: Value", "FieldNameDT: Stamp",
                    "FieldNameST: Status", "</OPCUATag>"]
        out.append("</OPCUAServer>")
    out.append("</QiroOPC>")
    return "\r\n".join(out) + "\r\n"


def build_site(qiro_layer, folder, servers, per_server, refresh_ms):
    layer = os.path.join(folder, "site", "scale.qlayer")
    os.makedirs(os.path.dirname(layer))
    tool(qiro_layer, "create", layer)
    db = tool(qiro_layer, "add-database", layer, "Objects").strip()
    tool(qiro_layer, "add-table", layer, db, "Objects", "Sys:int:key", "Value:double", "Stamp:datetime",
         "Status:int")
    tool(qiro_layer, "add-query", layer, db, "Objects", "Objects", "Sys")
    tags = per_server * len(servers)
    tool(qiro_layer, "add-records", layer, db, "Objects", "Sys", stdin="".join("%d\n" % k for k in range(1, tags + 1)))
    document = os.path.join(folder, "qv.opc")
    with open(document, "w", encoding="utf-8", newline="") as f:
        f.write(layer_document(servers, per_server, refresh_ms))
    tool(qiro_layer, "put-item", layer, "_qv.opc", document)
    database = os.path.join(os.path.dirname(layer), "scale.db%s.sqlite" % db)
    return layer, database


def install_program(program_dir, to):
    os.makedirs(to)
    shutil.copy2(os.path.join(program_dir, "QiroOPCService"), to)
    for name in os.listdir(program_dir):
        if name.startswith("lib") and ".so" in name:
            shutil.copy2(os.path.join(program_dir, name), to)


def write_service_config(root, layer, write_ms):
    data = os.path.join(root, "var", "lib", "Qiro", "QiroOPCService")
    os.makedirs(data)
    with open(os.path.join(data, "QiroOPCService.cfg"), "w") as f:
        f.write("<OPC-Layers>\r\n<Layer>\r\nPath: %s\r\n</Layer>\r\n</OPC-Layers>\r\n<OPC-Config>\r\n"
                "LogUse: 1\r\nDataWriteRate: %d\r\n</OPC-Config>\r\n" % (layer, write_ms))


class LogWatch(threading.Thread):
    """Follows the daily log as it grows and notes when lines arrive.

    One thread reads and stamps what the file has gained; another takes the
    lines apart, so a burst of lines (the tags registered at start) does not
    hold up the reading and the time of a later line."""

    def __init__(self, folder):
        super().__init__(daemon=True)
        self.folder = folder
        self.stop = False
        self.chunks = queue.Queue()
        self.started = None     # the START line
        self.first_connect = None  # the first 300 line
        self.subscribed = 0      # 303 lines: monitored items created
        self.upkeep = {}         # OPCID -> its latest 320 line (the upkeep step that takes up its connect)
        self.items = {}          # OPCID -> [303 lines, that upkeep step, the last 303 line]
        self.delivered = []      # arrival of each 304 line: a data change received
        self.passes = []         # [start, end, written, failed]
        self._last_tag = None

    def run(self):
        taker = threading.Thread(target=self.take_chunks, daemon=True)
        taker.start()
        path, position = None, 0
        while not self.stop:
            if path is None:
                logs = [n for n in os.listdir(self.folder) if n.endswith(".log")]
                if logs:
                    path = os.path.join(self.folder, logs[0])
            if path:
                with open(path, "rb") as f:
                    f.seek(position)
                    chunk = f.read()
                position += len(chunk)
                if chunk:
                    self.chunks.put((now_ms(), chunk))
            time.sleep(0.005)
        self.chunks.put(None)
        taker.join()

    def take_chunks(self):
        pending = b""
        while True:
            item = self.chunks.get()
            if item is None:
                return
            at, chunk = item
            lines = (pending + chunk).split(b"\n")
            pending = lines.pop()
            for line in lines:
                self.take(line.decode("utf-8", "replace"), at)

    def take(self, line, at):
        text = line[line.find("opcsvc: ") + 8:] if "opcsvc: " in line else line
        if text.startswith("403: QlID: "):
            parts = text.split(": ")
            if parts[3] != "TagID":
                return  # a database left locked for the next pass
            tag = int(parts[4])
            if self._last_tag is None or tag <= self._last_tag:
                self.passes.append([at, at, 0, 0])
            self._last_tag = tag
            current = self.passes[-1]
            current[1] = at
            if text.rstrip().endswith(": OK") or " : History" in text:
                current[2] += 1
            else:
                current[3] += 1
        elif text.startswith("303: "):
            self.subscribed += 1
            opc_id = int(text.split(": ")[2])
            server = self.items.setdefault(opc_id, [0, self.upkeep.get(opc_id, at), at])
            server[0] += 1
            server[2] = at
        elif text.startswith("320: "):
            self.upkeep[int(text.split(": ")[2])] = at
        elif text.startswith("304: "):
            self.delivered.append(at)
        elif text.startswith("300: ") and self.first_connect is None:
            self.first_connect = at
        elif " START " in line and self.started is None:
            self.started = at


def proc_figures(pid):
    with open("/proc/%d/status" % pid) as f:
        rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:")) / 1024.0
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return rss, cpu


def record_ages(database, servers, per_server, at):
    """Age of each record's value: how long a newer change of its tag has been there (0: it holds the latest)."""
    connection = sqlite3.connect("file:%s?mode=ro" % database, uri=True, timeout=10)
    try:
        rows = connection.execute("SELECT Sys, Value FROM Objects").fetchall()
    finally:
        connection.close()
    ticks = [s.ticks() for s in servers]
    ages, unwritten = [], 0
    for sys_id, value in rows:
        if value is None:
            unwritten += 1
            continue
        server_ticks = ticks[min((sys_id - 1) // per_server, len(servers) - 1)]
        newer = bisect.bisect_right(server_ticks, value + 0.5)
        ages.append(max(0.0, at - server_ticks[newer]) if newer < len(server_ticks) else 0.0)
    return ages, unwritten


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p / 100.0 * len(ordered)))]


def run(args):
    per_server = args.tags // args.servers
    folder = tempfile.mkdtemp(prefix="qiro-scale-")
    servers, service, watch = [], None, None
    try:
        print("starting %d OPC UA servers with %d values each, changing every %d ms" %
              (args.servers, per_server, args.rate))
        for s in range(args.servers):
            servers.append(PlantServer(per_server, args.rate, os.path.join(folder, "ticks%d" % s),
                                       args.seconds * 4 + 600))
        print("building the site with %s" % args.qiro_layer)
        layer, database = build_site(args.qiro_layer, folder, servers, per_server, args.refresh)
        program = os.path.join(folder, "program")
        install_program(args.program, program)
        write_service_config(folder, layer, args.write)

        env = dict(os.environ, QIRO_ROOT=folder, QIRO_GIS_HOME=os.path.join(folder, "gis"))
        os.makedirs(env["QIRO_GIS_HOME"])
        watch = LogWatch(program)
        watch.start()
        started = now_ms()
        service = subprocess.Popen([os.path.join(program, "QiroOPCService"), "/d"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "service.err"), "w"))
        print("running %s/QiroOPCService /d (pid %d)" % (args.program, service.pid))
        tags = per_server * args.servers
        deadline = time.time() + args.connect_timeout
        loaded_rss = None  # right after the configuration read, before the servers' items
        while watch.subscribed < tags and time.time() < deadline and service.poll() is None:
            if loaded_rss is None and watch.first_connect is not None:
                loaded_rss = proc_figures(service.pid)[0]
            time.sleep(0.05)
        subscribed_at = now_ms()
        if service.poll() is not None:
            raise RuntimeError("the service stopped (exit %s)" % service.returncode)

        # Steady state: let two write periods pass, then sample.
        time.sleep(2 * args.write / 1000.0)
        rss, cpu0 = [], proc_figures(service.pid)[1]
        steady_from = now_ms()
        ages, unwritten_last, late = [], 0, 0
        passes_before = len(watch.passes)
        next_age = time.time() + args.write / 1000.0
        while now_ms() - steady_from < args.seconds * 1000.0 and service.poll() is None:
            r, _ = proc_figures(service.pid)
            rss.append(r)
            if time.time() >= next_age:
                at = now_ms()
                sample, unwritten_last = record_ages(database, servers, per_server, at)
                ages += sample
                late += sum(1 for a in sample if a > 2 * args.write)
                next_age = time.time() + args.write / 1000.0
            time.sleep(0.25)
        steady_ms = now_ms() - steady_from
        cpu = (proc_figures(service.pid)[1] - cpu0) / (steady_ms / 1000.0) * 100.0
        passes = [p for p in watch.passes[passes_before:-1] if p[0] >= steady_from]
        ticks = [s.ticks() for s in servers]
        changes = sum(sum(1 for t in tk if steady_from <= t < steady_from + steady_ms) for tk in ticks) * per_server
        periods = steady_ms / args.write

        def show(name, value):
            print("  %-48s %s" % (name, value))

        print("\nfigures (%d tags over %d servers, values change every %d ms, write period %d ms, %d s steady)" %
              (tags, args.servers, args.rate, args.write, args.seconds))
        if watch.started and watch.first_connect:
            show("configuration read (START to first 300 line)", "%.2f s" % ((watch.first_connect - watch.started) / 1000))
        if loaded_rss is not None:
            show("resident memory after the configuration read", "%.0f MB" % loaded_rss)
        show("monitored items created (303 lines)", "%d of %d" % (watch.subscribed, tags))
        show("time to all monitored items created", "%.2f s after start" % ((subscribed_at - started) / 1000))
        for opc_id in sorted(watch.items):
            count, since, last = watch.items[opc_id]
            show("  server %d: subscription and items created" % opc_id, "%d in %.2f s" % (count, (last - since) / 1000))
        show("steady resident memory (median, max)", "%.0f MB, %.0f MB" % (statistics.median(rss), max(rss)))
        show("CPU of the service", "%.0f %% of one core" % cpu)
        show("changed tags made by the servers per period", "%.0f" % (changes / periods))
        delivered = sum(1 for t in watch.delivered if steady_from <= t < steady_from + steady_ms)
        show("changed tags delivered to the service per period", "%.0f (304 lines, %.0f %% of the changes)" %
             (delivered / periods, 100.0 * delivered / changes if changes else float("nan")))
        if passes:
            written = [p[2] for p in passes]
            times = [p[1] - p[0] for p in passes]
            show("records written per pass (median, min)", "%.0f, %d (%d passes)" %
                 (statistics.median(written), min(written), len(passes)))
            show("failed record writes per pass (median)", "%.0f" % statistics.median([p[3] for p in passes]))
            show("write-pass time (median, max)", "%.0f ms, %.0f ms" % (statistics.median(times), max(times)))
        else:
            show("write passes", "none seen in the steady window")
        show("record value age (median, p99, max)", "%.0f ms, %.0f ms, %.0f ms" %
             (percentile(ages, 50), percentile(ages, 99), max(ages) if ages else float("nan")))
        show("records older than two write periods", "%d of %d samples" % (late, len(ages)))
        show("records never written (last sample)", "%d" % unwritten_last)
        return 0
    finally:
        if watch:
            watch.stop = True
            watch.join()
        if service and service.poll() is None:
            service.send_signal(signal.SIGTERM)
            try:
                service.wait(60)
            except subprocess.TimeoutExpired:
                service.kill()
        for s in servers:
            s.stop()
        if args.keep:
            print("site, program and logs kept in %s" % folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


def main():
    build = os.path.join(SOURCE, "build", "bin")
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tags", type=int, default=100000, help="tags and records (default 100000)")
    parser.add_argument("--servers", type=int, default=4, help="node-opcua servers (default 4)")
    parser.add_argument("--rate", type=int, default=1000, help="ms between value changes (default 1000)")
    parser.add_argument("--refresh", type=int, default=1000, help="the tags' RefreshRate in ms (default 1000)")
    parser.add_argument("--write", type=int, default=2000, help="DataWriteRate in ms (default 2000)")
    parser.add_argument("--seconds", type=int, default=30, help="steady-state measurement (default 30)")
    parser.add_argument("--connect-timeout", type=int, default=300, help="bound on the start (default 300 s)")
    parser.add_argument("--program", default=build, help="folder of QiroOPCService and its libraries")
    parser.add_argument("--qiro-layer", default=os.path.join(build, "qiro-layer"), help="the tool that builds the site")
    parser.add_argument("--keep", action="store_true", help="keep the site, program and log")
    args = parser.parse_args()
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
