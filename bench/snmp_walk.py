#!/usr/bin/env python3
"""snmp_walk.py - run by snmp_walk.sh on an installed kit.

Side by side in each repetition, in a shuffled order:
  agent walk   one GETBULK walk of entPhysicalTable, entPhySensorTable and
               entStateTable through snmpd, the agent answering over AgentX
               from its cached reading (--min-interval 3600: no board read);
  bare calls   one refresh of the agent's board model under `ztksim run`:
               every API call a walk that reads the board makes (median of
               --rounds refreshes);
  built-in     snmpd's own walk of nsExtendConfigTable with as many rows as
               the agent's three tables.
A walk that reads the board costs the agent walk plus the bare calls; the
goal is (agent walk + bare calls - built-in) <= 3 x bare calls.

Then the idle agent (default options) and, beside it, the idle snmpd: CPU
time over --idle-seconds per repetition, scaled to an hour.
"""
import argparse
import os
import random
import signal
import statistics
import subprocess
import sys
import time

ENTITY = "1.3.6.1.2.1.47.1.1.1"
SENSOR = "1.3.6.1.2.1.99.1.1"
STATE = "1.3.6.1.2.1.131.1.1"
EXTEND_CONFIG = "1.3.6.1.4.1.8072.1.3.2.2"
COMMUNITY = "ztkbench"


def free_udp_port():
    import socket
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def cpu_seconds(pid):
    """CPU time of every thread of the process, to the nanosecond (the
    scheduler's own account; the tick counts of /proc/PID/stat are too
    coarse for an agent that wakes a few times a minute)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return total / 1e9


def summary(values, fmt="{:.3f}"):
    return " / ".join(fmt.format(v) for v in (min(values), statistics.median(values), max(values)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--state", required=True)
    ap.add_argument("--program", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--reps", type=int, default=7)
    ap.add_argument("--rounds", type=int, default=21)
    ap.add_argument("--seed", type=int)
    ap.add_argument("--idle-seconds", type=float, default=30)
    a = ap.parse_args()
    if a.reps < 5:
        sys.exit("snmp_walk.py: at least 5 repetitions")
    seed = a.seed if a.seed is not None else random.SystemRandom().randrange(2**63)
    print(f"seed {seed}")
    rng = random.Random(seed)
    ztksim = [os.path.join(a.prefix, "bin", "ztksim"), "--state", a.state]
    agent_bin = os.path.join(a.prefix, "sbin", "ztk-snmp-agent")
    env = dict(os.environ, SNMP_PERSISTENT_DIR=os.path.join(a.work, "snmp"), MIBS="")

    # Readings from the seed: temperatures, rails and fans of the mainboard,
    # the supplies' temperatures.
    for sensor, low, high in [(0, 20000, 90000), (1, 20000, 90000), (2, 15000, 60000), (3, 15000, 60000),
                              (6, 11400, 12600), (9, 4750, 5250), (24, 3000, 12000), (26, 3000, 12000),
                              (51, 20000, 70000), (60, 20000, 70000)]:
        subprocess.run(ztksim + ["set", "sensor", str(sensor), str(rng.randint(low, high))], check=True,
                       stdout=subprocess.DEVNULL)

    run = ztksim + ["run", "--"]
    out = subprocess.run(run + [a.program, "bare", "1"], check=True, capture_output=True, text=True).stdout
    last = out.split("\n")[-2].split()
    calls, rows = int(last[1]), int(last[3])

    port = free_udp_port()
    sock = os.path.join(a.work, "agentx.sock")
    conf = os.path.join(a.work, "snmpd.conf")
    with open(conf, "w") as f:
        f.write(f"master agentx\nagentXSocket unix:{sock}\nagentXPerms 0600 0700\n"
                f"rocommunity {COMMUNITY} 127.0.0.1\n")
        for i in range(rows):
            f.write(f"extend row{i:03d} /bin/true\n")
    snmpd = subprocess.Popen(["snmpd", "-f", "-Lo", "-C", "-c", conf, "-m", "", f"udp:127.0.0.1:{port}"],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    agent = None
    peer = f"127.0.0.1:{port}"

    def walk(*trees, quiet=False):
        # Under `ztksim run` only for the loader's path to the installed kit,
        # which the program links; the walk itself does not touch the board.
        r = subprocess.run(run + [a.program, "walk", peer, COMMUNITY, *trees], capture_output=True, text=True,
                           env=env)
        if r.returncode != 0:
            if not quiet:
                print(r.stderr, end="", file=sys.stderr)
            return None
        seconds, values = r.stdout.split()
        return float(seconds), int(values)

    def start_agent(options):
        p = subprocess.Popen(run + [agent_bin, "-f", "-x", sock, "--ping-interval", "1"] + options,
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 60
        while time.monotonic() < end:
            w = walk(STATE, quiet=True)  # until the agent has registered
            if w and w[1] > 0:
                return p
            time.sleep(0.1)
        p.kill()
        p.wait()
        sys.exit("snmp_walk.py: the agent did not register")

    try:
        agent = start_agent(["--min-interval", "3600"])
        values = walk(ENTITY, SENSOR, STATE)[1]
        builtin_values = walk(EXTEND_CONFIG)[1]
        # The cached walk must not touch the board.
        subprocess.run(ztksim + ["log", "--clear"], check=True, stdout=subprocess.DEVNULL)
        walk(ENTITY, SENSOR, STATE)
        reads = subprocess.run(ztksim + ["log"], check=True, capture_output=True, text=True).stdout.count(
            "_ztkio_hwm_sensor")
        print(f"rows {rows} ({values} values) in the agent's tables, {rows} rows ({builtin_values} values) "
              f"in nsExtendConfigTable; a refresh makes {calls} API calls; board reads in a cached walk: {reads}")

        results = {"agent": [], "bare": [], "builtin": []}
        ratios = []
        for rep in range(a.reps):
            order = list(results)
            rng.shuffle(order)
            got = {}
            for way in order:
                if way == "agent":
                    got[way] = walk(ENTITY, SENSOR, STATE)[0]
                elif way == "builtin":
                    got[way] = walk(EXTEND_CONFIG)[0]
                else:
                    out = subprocess.run(run + [a.program, "bare", str(a.rounds)], check=True,
                                         capture_output=True, text=True).stdout
                    got[way] = statistics.median(float(x) for x in out.split("\n")[:a.rounds])
            for way, v in got.items():
                results[way].append(v)
            ratios.append((got["agent"] + got["bare"] - got["builtin"]) / got["bare"])
        print("\nms, min / median / max over", a.reps, "repetitions")
        print(f"  agent walk (cached)      {summary([x * 1e3 for x in results['agent']])}")
        print(f"  bare calls (1 refresh)   {summary([x * 1e3 for x in results['bare']])}")
        print(f"  built-in walk            {summary([x * 1e3 for x in results['builtin']])}")
        print(f"  (walk + bare - built-in) / bare   {summary(ratios, '{:.2f}')}   goal <= 3")

        agent.send_signal(signal.SIGTERM)
        agent.wait(10)
        agent = start_agent([])
        time.sleep(1)
        agent_hour, snmpd_hour = [], []
        for rep in range(a.reps):
            a0, s0, t0 = cpu_seconds(agent.pid), cpu_seconds(snmpd.pid), time.monotonic()
            time.sleep(a.idle_seconds)
            a1, s1, t1 = cpu_seconds(agent.pid), cpu_seconds(snmpd.pid), time.monotonic()
            agent_hour.append((a1 - a0) / (t1 - t0) * 3600)
            snmpd_hour.append((s1 - s0) / (t1 - t0) * 3600)
        print(f"\nidle CPU seconds per hour, {a.idle_seconds:g} s per repetition, min / median / max")
        print(f"  agent (--min-interval 5)  {summary(agent_hour, '{:.2f}')}")
        print(f"  snmpd beside it           {summary(snmpd_hour, '{:.2f}')}")
    finally:
        for p in (agent, snmpd):
            if p and p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()


if __name__ == "__main__":
    main()
