#!/usr/bin/python3
"""A fleet of simulated appliances watched by a real Prometheus and
Alertmanager, all on this machine's loopback (see scripts/fleet.sh)."""

import argparse
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from typing import Any, Callable, Dict, List, Optional, Tuple

SOURCE = Path(__file__).resolve().parents[2]
RULES = SOURCE / "monitoring" / "prometheus" / "ztk-rules.yml"
ALERTMANAGER_EXAMPLE = SOURCE / "monitoring" / "alertmanager" / "alertmanager.yml"
EXPORTER_PORT = 9797


def stage(text: str) -> None:
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


def address(box: int) -> str:
    """Appliance `box` (1-based) listens on an address of its own, so that
    every target looks like a separate machine: 127.0.1.1 to 127.0.1.254,
    then 127.0.2.1 and on."""
    return f"127.0.{1 + (box - 1) // 254}.{1 + (box - 1) % 254}"


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return int(s.getsockname()[1])


def http_get(url: str, timeout: float = 2.0) -> Tuple[int, bytes]:
    try:
        with urllib.request.urlopen(url, timeout=timeout) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, b""
    except (OSError, ValueError):
        return 0, b""


def wait_until(what: str, check: Callable[[], bool], timeout: float, step: float = 0.1) -> None:
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if check():
            return
        time.sleep(step)
    raise RuntimeError(f"{what}: not within {timeout:g} s")


class Processes:
    """The fleet's daemons, stopped at the end by their PIDs (SIGTERM,
    then SIGKILL after a bounded wait)."""

    def __init__(self) -> None:
        self.started: List[Tuple[str, subprocess.Popen[bytes]]] = []

    def start(self, name: str, argv: List[str], log: Path, env: Optional[Dict[str, str]] = None) -> "subprocess.Popen[bytes]":
        with open(log, "wb") as out:
            p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                 env=env, close_fds=True)
        self.started.append((name, p))
        return p

    def stop_all(self) -> None:
        for _, p in reversed(self.started):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        end = time.monotonic() + 5
        for name, p in reversed(self.started):
            try:
                p.wait(timeout=max(0.1, end - time.monotonic()))
            except subprocess.TimeoutExpired:
                print(f"fleet: {name} (PID {p.pid}) ignored SIGTERM; killed", file=sys.stderr)
                p.kill()
                p.wait()


class Webhook:
    """The receiver Alertmanager notifies: every alert of every
    notification, with the time it arrived."""

    def __init__(self) -> None:
        self.lock = threading.Lock()
        self.received: List[Dict[str, Any]] = []
        hook = self

        class Handler(BaseHTTPRequestHandler):
            def do_POST(self) -> None:
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(min(length, 1 << 22))
                now = time.time()
                try:
                    alerts = json.loads(body).get("alerts", [])
                except ValueError:
                    alerts = []
                with hook.lock:
                    for a in alerts:
                        hook.received.append({"time": now, "status": a.get("status"),
                                              "labels": a.get("labels", {}),
                                              "annotations": a.get("annotations", {})})
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, format: str, *args: Any) -> None:
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = int(self.server.server_address[1])
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def snapshot(self) -> List[Dict[str, Any]]:
        with self.lock:
            return list(self.received)

    def close(self) -> None:
        self.server.shutdown()
        self.server.server_close()


class Fault:
    """One fault injected on one appliance: the ztksim commands that make
    and clear it, and the alert it must raise (its name and the labels
    that say where)."""

    def __init__(self, what: str, make: List[List[str]], clear: List[List[str]], alert: str,
                 labels: Dict[str, str]) -> None:
        self.what, self.make, self.clear, self.alert, self.labels = what, make, clear, alert, labels
        self.box = 0
        self.instance = ""
        self.injected = 0.0
        self.cleared = 0.0


def faults() -> List[Fault]:
    return [
        Fault("input lost on power supply 1", [["psu", "1", "fail", "input"]], [["psu", "1", "ok"]],
              "ZtkPsuInputLost", {"psu": "1"}),
        # FAN1A, driver sensor 24, is the kit's fan 1.
        Fault("fan 1 stopped", [["set", "sensor", "24", "0"]], [["set", "sensor", "24", "8760"]],
              "ZtkFanStopped", {"sensor": "fan1"}),
        # The latch stays set after the case is closed, until someone clears
        # it, as an operator does after looking inside.
        Fault("case opened", [["case", "open"]], [["case", "close"], ["run", "--", "ztk", "case", "--clear"]],
              "ZtkCaseOpen", {}),
        Fault("pair 1 of the mainboard bypassed", [["run", "--", "ztk", "bypass", "set", "0", "--pair", "1=on"]],
              [["run", "--", "ztk", "bypass", "set", "0", "--pair", "1=off"]], "ZtkBypassEngaged",
              {"slot": "0", "pair": "1"}),
    ]


class Fleet:
    def __init__(self, args: argparse.Namespace) -> None:
        self.args = args
        self.n = args.appliances
        self.dir = Path(tempfile.mkdtemp(prefix="ztk-fleet-"))
        os.chmod(self.dir, 0o700)
        self.procs = Processes()
        self.webhook: Optional[Webhook] = None
        self.ztksim = str(Path(args.bin) / "ztksim")
        self.exporters: List["subprocess.Popen[bytes]"] = []
        self.prom_port = 0
        self.am_port = 0

    # The board of appliance `box`.
    def state(self, box: int) -> str:
        return str(self.dir / "boxes" / str(box) / "board.state")

    def instance(self, box: int) -> str:
        return f"appliance-{box:03d}"

    def sim(self, box: int, words: List[str]) -> None:
        r = subprocess.run([self.ztksim, "--state", self.state(box), *words], stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
        if r.returncode != 0:
            raise RuntimeError(f"ztksim {' '.join(words)} on {self.instance(box)}: {r.stdout.decode().strip()}")

    def start_appliances(self) -> None:
        stage(f"{self.n} simulated boards, each with its own ztk-exporter on {address(1)}:{EXPORTER_PORT} "
              f"to {address(self.n)}:{EXPORTER_PORT}")
        for box in range(1, self.n + 1):
            Path(self.state(box)).parent.mkdir(parents=True)
            self.sim(box, ["create"])
        for box in range(1, self.n + 1):
            argv = [self.ztksim, "--state", self.state(box), "run", "--", "ztk-exporter", "--listen",
                    f"{address(box)}:{EXPORTER_PORT}", "--min-interval", str(self.args.min_interval)]
            self.exporters.append(self.procs.start(f"exporter {box}", argv,
                                                   Path(self.state(box)).parent / "exporter.log"))
        for box, p in enumerate(self.exporters, 1):
            url = f"http://{address(box)}:{EXPORTER_PORT}/metrics"
            wait_until(f"ztk-exporter of {self.instance(box)} at {url}",
                       lambda: p.poll() is not None or http_get(url, 1)[0] == 200, 30)
            if p.poll() is not None:
                log = (Path(self.state(box)).parent / "exporter.log").read_text(errors="replace")
                raise RuntimeError(f"ztk-exporter of {self.instance(box)} ended: {log.strip()}")

    def write_targets(self) -> Path:
        """File-based service discovery: one target per appliance, labelled
        with the name it has in the inventory, its site and rack."""
        groups = []
        for box in range(1, self.n + 1):
            groups.append({"targets": [f"{address(box)}:{EXPORTER_PORT}"],
                           "labels": {"instance": self.instance(box),
                                      "site": f"site-{'abcd'[(box - 1) % 4]}",
                                      "rack": f"rack-{1 + (box - 1) // 20}"}})
        path = self.dir / "targets" / "ztk.json"
        path.parent.mkdir()
        path.write_text(json.dumps(groups, indent=1))
        return path

    def rules(self) -> Path:
        """The shipped rules; with --check every `for:` is shortened to the
        test's, the only change."""
        text = RULES.read_text()
        if self.args.check:
            out = []
            for line in text.splitlines():
                stripped = line.lstrip()
                if stripped.startswith("for:"):
                    line = line[: len(line) - len(stripped)] + f"for: {self.args.alert_for}"
                out.append(line)
            text = "\n".join(out) + "\n"
        path = self.dir / "ztk-rules.yml"
        path.write_text(text)
        return path

    def start_prometheus(self) -> None:
        self.prom_port = free_port()
        a = self.args
        config = {
            "global": {"scrape_interval": a.scrape_interval, "scrape_timeout": a.scrape_timeout,
                       "evaluation_interval": a.evaluation_interval},
            "rule_files": [str(self.rules())],
            "alerting": {"alertmanagers": [{"static_configs": [{"targets": [f"127.0.0.1:{self.am_port}"]}]}]},
            "scrape_configs": [{"job_name": "ztk", "file_sd_configs": [{"files": [str(self.write_targets())]}]}],
        }
        path = self.dir / "prometheus.yml"
        path.write_text(json.dumps(config, indent=1))
        stage(f"Prometheus on 127.0.0.1:{self.prom_port}, scraping every {a.scrape_interval}, "
              f"rules every {a.evaluation_interval}")
        p = self.procs.start("prometheus", [
            a.prometheus, f"--config.file={path}", f"--storage.tsdb.path={self.dir / 'prometheus'}",
            f"--web.listen-address=127.0.0.1:{self.prom_port}", "--log.level=warn"], self.dir / "prometheus.log")
        wait_until("Prometheus ready", lambda: p.poll() is not None or
                   http_get(f"http://127.0.0.1:{self.prom_port}/-/ready")[0] == 200, 60)
        if p.poll() is not None:
            raise RuntimeError("prometheus ended: " + (self.dir / "prometheus.log").read_text(errors="replace"))

    def alertmanager_config(self, url: str) -> Path:
        """The example configuration with its receivers pointed at the
        fleet's webhook and, with --check, the test's short waits."""
        text = ALERTMANAGER_EXAMPLE.read_text()
        out = []
        for line in text.splitlines():
            stripped = line.lstrip()
            indent = line[: len(line) - len(stripped)]
            if stripped.startswith("- url:"):
                line = f"{indent}- url: {url}"
            elif self.args.check and stripped.startswith(("group_wait:", "group_interval:")):
                line = f"{indent}{stripped.split(':')[0]}: {self.args.group_wait}"
            out.append(line)
        path = self.dir / "alertmanager.yml"
        path.write_text("\n".join(out) + "\n")
        return path

    def start_alertmanager(self) -> None:
        assert self.webhook is not None
        self.am_port = free_port()
        config = self.alertmanager_config(f"http://127.0.0.1:{self.webhook.port}/")
        stage(f"Alertmanager on 127.0.0.1:{self.am_port}, notifying the webhook on 127.0.0.1:{self.webhook.port}")
        p = self.procs.start("alertmanager", [
            self.args.alertmanager, f"--config.file={config}", f"--storage.path={self.dir / 'alertmanager'}",
            f"--web.listen-address=127.0.0.1:{self.am_port}", "--cluster.listen-address=", "--log.level=warn"],
            self.dir / "alertmanager.log")
        wait_until("Alertmanager ready", lambda: p.poll() is not None or
                   http_get(f"http://127.0.0.1:{self.am_port}/-/ready")[0] == 200, 60)
        if p.poll() is not None:
            raise RuntimeError("alertmanager ended: " + (self.dir / "alertmanager.log").read_text(errors="replace"))

    def query(self, expr: str) -> List[Dict[str, Any]]:
        status, body = http_get(f"http://127.0.0.1:{self.prom_port}/api/v1/query?" +
                                urllib.parse.urlencode({"query": expr}))
        if status != 200:
            return []
        doc = json.loads(body)
        return list(doc.get("data", {}).get("result", []))

    def wait_targets_up(self) -> None:
        def all_up() -> bool:
            r = self.query('count(up{job="ztk"} == 1)')
            return bool(r) and int(float(r[0]["value"][1])) == self.n
        wait_until(f"all {self.n} targets up in Prometheus", all_up, 60 + self.n * 0.2, 0.5)
        stage(f"all {self.n} appliances scraped")

    def choose(self, rng: random.Random) -> List[Fault]:
        chosen = faults()
        boxes = rng.sample(range(1, self.n + 1), len(chosen)) if self.n >= len(chosen) else \
            [1 + i % self.n for i in range(len(chosen))]
        for f, box in zip(chosen, boxes):
            f.box, f.instance = box, self.instance(box)
        return chosen

    def expected(self, f: Fault, alert: Dict[str, Any]) -> bool:
        labels = alert["labels"]
        return labels.get("alertname") == f.alert and labels.get("instance") == f.instance and \
            all(labels.get(k) == v for k, v in f.labels.items())

    def run(self) -> int:
        a = self.args
        seed = a.seed if a.seed is not None else random.SystemRandom().randrange(1 << 32)
        stage(f"fleet of {self.n} in {self.dir} (seed {seed})")
        rng = random.Random(seed)
        self.webhook = Webhook()
        self.start_appliances()
        self.start_alertmanager()
        self.start_prometheus()
        self.wait_targets_up()
        started = time.time()
        if a.check:
            # A healthy fleet first: long enough for any alert to pass its
            # `for:` and reach the webhook.
            quiet = self.bound() + 1
            stage(f"healthy fleet for {quiet:g} s: no alert may fire")
            time.sleep(quiet)
        chosen = self.choose(rng)
        for f in chosen:
            stage(f"fault on {f.instance}: {f.what} (expect {f.alert})")
            f.injected = time.time()
            for words in f.make:
                self.sim(f.box, words)
        if not a.check and not a.clear_after:
            stage(f"Prometheus: http://127.0.0.1:{self.prom_port}/alerts  "
                  f"Alertmanager: http://127.0.0.1:{self.am_port}/  (Ctrl-C stops the fleet)")
            self.follow(started, None)
            return 0
        ok = self.wait_firing(chosen)
        if a.clear_after:
            time.sleep(a.clear_after)
        for f in chosen:
            stage(f"cleared on {f.instance}: {f.what}")
            f.cleared = time.time()
            for words in f.clear:
                self.sim(f.box, words)
        ok = self.wait_resolved(chosen) and ok
        if a.check:
            time.sleep(a.group_wait_seconds + 1)
        ok = self.report(chosen, started, seed) and ok
        return 0 if ok else 1

    def bound(self) -> float:
        """Fault to webhook at most: a scrape, a rule evaluation, the
        alert's `for:`, Alertmanager's group wait, and a second for
        Prometheus's batching of notifications."""
        a = self.args
        return a.scrape_seconds + a.evaluation_seconds + a.for_seconds + a.group_wait_seconds + 1

    def wait_for(self, what: str, done: Callable[[], bool]) -> bool:
        try:
            wait_until(what, done, self.bound() * 3, 0.2)
            return True
        except RuntimeError as e:
            print(f"fleet: {e}", file=sys.stderr)
            return False

    def arrived(self, f: Fault, status: str) -> Optional[float]:
        assert self.webhook is not None
        times = [r["time"] for r in self.webhook.snapshot() if r["status"] == status and self.expected(f, r)]
        return min(times) if times else None

    def wait_firing(self, chosen: List[Fault]) -> bool:
        ok = self.wait_for("every expected alert firing",
                           lambda: all(self.arrived(f, "firing") is not None for f in chosen))
        stage("alerts reached the webhook" if ok else "alerts missing at the webhook")
        return ok

    def wait_resolved(self, chosen: List[Fault]) -> bool:
        ok = self.wait_for("every alert resolved",
                           lambda: all((self.arrived(f, "resolved") or 0) > f.cleared for f in chosen))
        stage("resolved notifications reached the webhook" if ok else "resolved notifications missing")
        return ok

    def follow(self, started: float, until: Optional[float]) -> None:
        assert self.webhook is not None
        shown = 0
        while until is None or time.time() < until:
            got = self.webhook.snapshot()
            for r in got[shown:]:
                self.print_arrival(r, started)
            shown = len(got)
            time.sleep(0.5)

    @staticmethod
    def describe(r: Dict[str, Any]) -> str:
        labels = r["labels"]
        where = ",".join(f"{k}={v}" for k, v in sorted(labels.items())
                         if k not in ("alertname", "instance", "job", "severity", "site", "rack"))
        return f"{labels.get('alertname')} {r['status']} on {labels.get('instance')} [{where}]"

    def print_arrival(self, r: Dict[str, Any], started: float) -> None:
        print(f"  +{r['time'] - started:7.2f} s  {self.describe(r)}", flush=True)

    def report(self, chosen: List[Fault], started: float, seed: int) -> bool:
        assert self.webhook is not None
        got = self.webhook.snapshot()
        stage("what arrived, when (seconds since the fleet was up)")
        for r in got:
            self.print_arrival(r, started)
        unexpected = [r for r in got if not any(self.expected(f, r) for f in chosen)]
        for r in unexpected:
            print(f"fleet: unexpected: {self.describe(r)}", file=sys.stderr)
        ok = not unexpected
        result: Dict[str, Any] = {"appliances": self.n, "seed": seed, "bound_seconds": self.bound(), "faults": []}
        for f in chosen:
            fired, resolved = self.arrived(f, "firing"), self.arrived(f, "resolved")
            delay = fired - f.injected if fired is not None else None
            late = delay is None or delay > self.bound()
            if late:
                ok = False
            print(f"  {f.alert:18} on {f.instance}: fault to webhook "
                  f"{'-' if delay is None else f'{delay:.2f} s'}"
                  f"{' (over the bound)' if late and delay is not None else ''}, "
                  f"cleared to resolved {'-' if resolved is None else f'{resolved - f.cleared:.2f} s'}")
            result["faults"].append({"alert": f.alert, "instance": f.instance, "fault_to_webhook": delay,
                                     "clear_to_resolved": None if resolved is None else resolved - f.cleared})
        result.update(self.figures())
        if self.args.report:
            Path(self.args.report).write_text(json.dumps(result, indent=1) + "\n")
        stage(("check passed: every expected alert fired within %.1f s and resolved; nothing else fired"
               % self.bound()) if ok else "check FAILED")
        return ok

    def figures(self) -> Dict[str, Any]:
        """Prometheus's ingestion rate and memory, and the CPU time of one
        exporter per scrape it answered."""
        out: Dict[str, Any] = {}
        _, body = http_get(f"http://127.0.0.1:{self.prom_port}/metrics")
        for line in body.decode(errors="replace").splitlines():
            if line.startswith("process_resident_memory_bytes "):
                out["prometheus_rss_bytes"] = float(line.split()[1])
            if line.startswith("prometheus_tsdb_head_samples_appended_total"):
                out["samples_appended"] = float(line.split()[-1])
        if self.exporters:
            p = self.exporters[0]
            try:
                fields = Path(f"/proc/{p.pid}/stat").read_text().rsplit(")", 1)[1].split()
                ticks = int(fields[11]) + int(fields[12])
                out["exporter_cpu_seconds"] = ticks / os.sysconf("SC_CLK_TCK")
            except (OSError, IndexError, ValueError):
                pass
            scrapes = self.query(f'count_over_time(up{{instance="{self.instance(1)}"}}[1h])')
            if scrapes:
                out["exporter_scrapes"] = float(scrapes[0]["value"][1])
        return out

    def close(self) -> None:
        self.procs.stop_all()
        if self.webhook:
            self.webhook.close()
        if self.args.keep:
            stage(f"kept {self.dir}")
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


def seconds(text: str) -> float:
    units = {"ms": 0.001, "s": 1, "m": 60, "h": 3600}
    for unit in ("ms", "s", "m", "h"):
        if text.endswith(unit):
            return float(text[: -len(unit)]) * units[unit]
    raise argparse.ArgumentTypeError(f"not a duration: {text!r} (for example 500ms, 2s, 1m)")


def parse(argv: List[str]) -> argparse.Namespace:
    p = argparse.ArgumentParser(prog="fleet.sh", description=__doc__)
    p.add_argument("appliances", type=int, help="how many simulated appliances (1 to 1000)")
    p.add_argument("--check", action="store_true",
                   help="short intervals and `for:` durations; exit 0 only when every expected alert "
                        "fired and resolved and nothing else fired")
    p.add_argument("--bin", default=str(SOURCE / "build" / "plain" / "bin"),
                   help="the folder of ztksim (default: build/plain/bin)")
    p.add_argument("--seed", type=int, help="which appliances get the faults (default: a fresh seed, printed)")
    p.add_argument("--report", help="write the timings and figures as JSON to this file")
    p.add_argument("--keep", action="store_true", help="keep the temporary folder")
    p.add_argument("--clear-after", type=float, default=0.0,
                   help="without --check: clear the faults this many seconds after every alert arrived")
    p.add_argument("--prometheus", default=shutil.which("prometheus") or "/usr/bin/prometheus")
    p.add_argument("--alertmanager",
                   default=shutil.which("prometheus-alertmanager") or shutil.which("alertmanager") or
                   "/usr/bin/prometheus-alertmanager")
    a = p.parse_args(argv)
    if not 1 <= a.appliances <= 1000:
        p.error("appliances: from 1 to 1000")
    fast = a.check
    a.scrape_interval = "1s" if fast else "15s"
    a.scrape_timeout = "900ms" if fast else "10s"
    a.evaluation_interval = "1s" if fast else "15s"
    a.alert_for = "2s"
    a.group_wait = "1s"
    a.min_interval = 0 if fast else 5
    a.scrape_seconds = seconds(a.scrape_interval)
    a.evaluation_seconds = seconds(a.evaluation_interval)
    a.for_seconds = seconds(a.alert_for) if fast else 5 * 60
    a.group_wait_seconds = seconds(a.group_wait) if fast else 30
    for tool in (a.prometheus, a.alertmanager):
        if not os.access(tool, os.X_OK):
            p.error(f"{tool} not found (Debian packages prometheus and prometheus-alertmanager)")
    if not os.access(Path(a.bin) / "ztksim", os.X_OK):
        p.error(f"no ztksim in {a.bin} (build the kit first, or give --bin)")
    return a


def main(argv: List[str]) -> int:
    args = parse(argv)
    fleet = Fleet(args)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    try:
        return fleet.run()
    except KeyboardInterrupt:
        return 130
    except RuntimeError as e:
        print(f"fleet: {e}", file=sys.stderr)
        return 1
    finally:
        fleet.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
