#!/usr/bin/env python3
"""relayd at scale: one relayd serving 50 simulated boards to 20 HTTP clients and to MQTT
at once.

Each board is a relay-board-sim process on a pseudo-terminal of its own, recording every
byte it hears (--heard). mosquitto runs on a loopback port of its own; relayd publishes
every board there, and a mosquitto_pub loop sends commands to the boards' set topics while
the HTTP clients run. Every command carries a timing that names its sender and its place in
the sender's sequence ("3;r;L;t;" with t = sender * 1000 + step + 1), so the bytes each
board heard say, per sender, whether that sender's commands came in the order it sent them,
and whether any was lost or doubled.

Prints "FIG key value" lines, as the other bench programs do:
  relayd_cpu_percent       relayd's CPU (user + system) over the loaded run, % of one core
  relayd_cpu_ms_per_command  relayd's CPU over the loaded run, per command the boards heard
  relayd_cpu_idle_percent  the same over an idle stretch before the run
  relayd_rss_idle_kib      VmRSS with every board open, before the run
  relayd_rss_end_kib       VmRSS after the run
  relayd_hwm_kib           VmHWM (peak resident) at the end
  relayd_fds_idle/peak     relayd's open descriptors before the run / most seen during it
  relayd_threads_peak      relayd's threads, most seen during the run
  http_reply_ms_p50/p95/max  an HTTP command's round trip at the client (queue wait included)
  board_reply_ms_p50/max   the board's end of reply as relayd gives it (sent to framed)
  commands_per_second      commands the boards heard (HTTP and MQTT) over the run's time
  relayd_wakeups_per_command  relayd's main thread's voluntary context switches (its sleeps
                           in the event loop) over the loaded run, per command
  relayd_syscalls_per_command  with --syscalls only: relayd's system calls over the loaded
                           run (perf stat at the kernel's tracepoints), per command, and
                           relayd_<call>_per_command for the calls a command makes
Exits 1 if any order, count or reply check fails.

  relayd_scale.py --relayd PATH --sim PATH [--boards 50] [--clients 20] [--each 40]
                  [--boards-per-client 5] [--mqtt 200] [--syscalls]
"""

import argparse
import http.client
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MQTT_SENDER = 99  # the sender number of the mosquitto_pub loop in the timings
TICKS = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    sys.exit(f"relayd_scale: no {what} after {seconds} s")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def memory_kib(pid, key):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def timing(sender, step):
    return sender * 1000 + step + 1


class Run:
    def __init__(self, options, folder):
        self.options = options
        self.folder = folder
        self.processes = []
        self.http_port = free_port()
        self.mqtt_port = free_port()
        self.names = [f"b{index:02d}" for index in range(options.boards)]

    def path(self, name):
        return os.path.join(self.folder, name)

    def spawn(self, arguments, log):
        process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL,
                                   stderr=open(self.path(log), "w"))
        self.processes.append(process)
        return process

    def start_boards(self):
        for name in self.names:
            self.spawn([self.options.sim, "--link", self.path(name),
                        "--heard", self.path(name + ".heard")], name + ".log")
        wait_for(lambda: all(os.path.exists(self.path(n)) for n in self.names), 30,
                 "board devices")

    def start_broker(self):
        with open(self.path("mosquitto.conf"), "w") as conf:
            conf.write(f"listener {self.mqtt_port} 127.0.0.1\nallow_anonymous true\n"
                       "persistence false\n")
        self.spawn(["mosquitto", "-c", self.path("mosquitto.conf")], "mosquitto.log")

        def listening():
            try:
                socket.create_connection(("127.0.0.1", self.mqtt_port), 1).close()
                return True
            except OSError:
                return False
        wait_for(listening, 30, "broker")

    def start_relayd(self):
        lines = [f"[server]\nport = {self.http_port}\n",
                 f"[mqtt]\nhost = 127.0.0.1\nport = {self.mqtt_port}\nclient_id = scale\n"]
        for name in self.names:
            lines.append(f"[{name}]\nport = {self.path(name)}\npoll_ms = 0\n")
        with open(self.path("relayd.conf"), "w") as conf:
            conf.write("\n".join(lines))
        self.relayd = self.spawn([self.options.relayd, "--config", self.path("relayd.conf")],
                                 "relayd.log")
        wait_for(self.all_open, 60, "open boards at relayd")

    def request(self, connection, method, path, body=None):
        connection.request(method, path, body=body,
                           headers={"Content-Type": "application/json"})
        reply = connection.getresponse()
        return reply.status, json.loads(reply.read() or b"{}")

    def all_open(self):
        try:
            connection = http.client.HTTPConnection("127.0.0.1", self.http_port, timeout=5)
            status, boards = self.request(connection, "GET", "/api/boards")
            connection.close()
        except OSError:
            return False
        listed = boards if isinstance(boards, list) else boards.get("boards", [])
        return status == 200 and len(listed) == len(self.names) and all(
            board.get("open") for board in listed)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in self.processes:
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()


class Senders:
    """The HTTP clients and the MQTT loop, and what each sent to each board."""

    def __init__(self, run):
        self.run = run
        self.sent = {}  # (board, sender) -> [timing, ...] in the order sent
        self.round_trips = []
        self.board_replies = []
        self.failures = []
        self.lock = threading.Lock()

    def client_boards(self, client):
        options = self.run.options
        stride = max(1, options.boards // options.boards_per_client)
        return [self.run.names[(client + j * stride) % options.boards]
                for j in range(options.boards_per_client)]

    def note(self, board, sender, value):
        with self.lock:
            self.sent.setdefault((board, sender), []).append(value)

    def http_client(self, client):
        boards = self.client_boards(client)
        connection = http.client.HTTPConnection("127.0.0.1", self.run.http_port, timeout=60)
        for step in range(self.run.options.each):
            board = boards[step % len(boards)]
            relay = (client + step) % 7 + 1
            value = timing(client, step)
            self.note(board, client, value)
            began = time.monotonic()
            try:
                status, reply = self.run.request(
                    connection, "POST", f"/api/boards/{board}/relays/{relay}/on",
                    json.dumps({"ms": value}))
            except (OSError, http.client.HTTPException, ValueError) as error:
                connection.close()
                connection = http.client.HTTPConnection("127.0.0.1", self.run.http_port,
                                                        timeout=60)
                self.failure(f"client {client} step {step}: {error}")
                continue
            took = (time.monotonic() - began) * 1000
            exchanges = reply.get("exchanges", [{}])
            command = f"3;{relay};L;{value};\\r"  # as the API writes it: CR as \r
            with self.lock:
                self.round_trips.append(took)
                if "tookMs" in exchanges[0]:
                    self.board_replies.append(exchanges[0]["tookMs"])
            if status != 200 or exchanges[0].get("command") != command or \
                    exchanges[0].get("reply") != "OK\\r":
                self.failure(f"client {client} step {step}: {status} {reply}")
        connection.close()

    def mqtt_loop(self, stop):
        step = 0
        while step < self.run.options.mqtt and not stop.is_set():
            board = self.run.names[step % len(self.run.names)]
            relay = step % 7 + 1
            value = timing(MQTT_SENDER, step)
            self.note(board, MQTT_SENDER, value)
            subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(self.run.mqtt_port),
                            "-q", "1", "-t", f"relay-panel/{board}/relay/{relay}/set",
                            "-m", json.dumps({"state": "ON", "ms": value})], check=True)
            step += 1

    def failure(self, text):
        with self.lock:
            self.failures.append(text)

    def run_all(self):
        stop = threading.Event()
        threads = [threading.Thread(target=self.http_client, args=(client,))
                   for client in range(self.run.options.clients)]
        mqtt = threading.Thread(target=self.mqtt_loop, args=(stop,))
        mqtt.start()
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        stop.set()
        mqtt.join()

    def expected_count(self):
        return sum(len(values) for values in self.sent.values())


def heard_commands(path):
    """The timed switch-on commands a board heard, as (sender, step) in the order heard."""
    with open(path, "rb") as file:
        lines = file.read().split(b"\r")
    heard = []
    for line in lines:
        fields = line.decode("ascii", "replace").split(";")
        if len(fields) == 5 and fields[0] == "3" and fields[2] == "L" and fields[3].isdigit():
            value = int(fields[3]) - 1
            heard.append((value // 1000, value % 1000))
    return heard


def check_order(run, senders):
    """Per board and per sender, the steps heard must be the steps sent, in the same order."""
    problems = []
    total = 0
    for name in run.names:
        heard = heard_commands(run.path(name + ".heard"))
        total += len(heard)
        by_sender = {}
        for sender, step in heard:
            by_sender.setdefault(sender, []).append(timing(sender, step))
        for (board, sender), values in senders.sent.items():
            if board == name and by_sender.get(sender, []) != values:
                problems.append(f"{name}: sender {sender} sent {values}, "
                                f"board heard {by_sender.get(sender, [])}")
        for sender in by_sender:
            if (name, sender) not in senders.sent:
                problems.append(f"{name}: heard commands of sender {sender}, who sent none")
    return total, problems


def heard_total(run):
    return sum(len(heard_commands(run.path(n + ".heard"))) for n in run.names)


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))] if ordered else 0


def figure(key, value):
    print(f"FIG {key} {value:.4g}" if isinstance(value, float) else f"FIG {key} {value}")


def voluntary_switches(pid):
    return memory_kib(pid, "voluntary_ctxt_switches")  # the main thread's: the event loop


# The calls counted one by one beside the total: those an HTTP or MQTT command makes.
COUNTED_CALLS = ["read", "write", "poll", "ioctl", "epoll_wait", "epoll_ctl", "timerfd_settime"]


# perf counting relayd's system calls (every thread, at the kernel's tracepoints: relayd is
# not stopped, unlike under strace) until stop_counting() is given it.
def start_counting(pid, folder):
    if not shutil.which("perf"):
        sys.exit("relayd_scale: perf is missing (scripts/deps.sh installs it)")
    output = os.path.join(folder, "syscalls.csv")
    events = ["raw_syscalls:sys_enter"] + [f"syscalls:sys_enter_{n}" for n in COUNTED_CALLS]
    process = subprocess.Popen(["perf", "stat", "-x", ",", "-o", output, "-p", str(pid)] +
                               [argument for event in events for argument in ("-e", event)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)  # attached before the run begins
    return process, output


# The total of calls, and the counted ones by name.
def stop_counting(counting):
    process, output = counting
    process.send_signal(signal.SIGINT)
    process.wait(30)
    total, calls = 0, {}
    with open(output) as summary:
        for line in summary:
            fields = line.strip().split(",")
            if len(fields) < 3 or not fields[0].isdigit():
                continue
            if fields[2] == "raw_syscalls:sys_enter":
                total = int(fields[0])
            elif fields[2].startswith("syscalls:sys_enter_"):
                calls[fields[2][len("syscalls:sys_enter_"):]] = int(fields[0])
    if total == 0:  # perf refused (no permission, no such tracepoint): no figure, not zero
        sys.exit(f"relayd_scale: perf counted no system call (see {output})")
    return total, calls


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def threads(pid):
    return memory_kib(pid, "Threads")  # the same "Key: value" line of /proc/PID/status


# The most descriptors and threads relayd holds while `stop` is not set, sampled every 20 ms.
def sample_peaks(pid, peaks, stop):
    while not stop.is_set():
        peaks["fds"] = max(peaks["fds"], descriptors(pid))
        peaks["threads"] = max(peaks["threads"], threads(pid))
        stop.wait(0.02)


def measure(run):
    pid = run.relayd.pid
    time.sleep(1)  # the boards' MQTT connections and discovery messages settle
    idle_began, idle_cpu = time.monotonic(), cpu_seconds(pid)
    time.sleep(3)
    idle_percent = 100 * (cpu_seconds(pid) - idle_cpu) / (time.monotonic() - idle_began)
    rss_idle = memory_kib(pid, "VmRSS")
    fds_idle = descriptors(pid)

    senders = Senders(run)
    peaks, sampled = {"fds": 0, "threads": 0}, threading.Event()
    sampler = threading.Thread(target=sample_peaks, args=(pid, peaks, sampled))
    sampler.start()
    counting = start_counting(pid, run.folder) if run.options.syscalls else None
    switches_began = voluntary_switches(pid)
    began, cpu_began = time.monotonic(), cpu_seconds(pid)
    senders.run_all()
    expected = senders.expected_count()
    wait_for(lambda: heard_total(run) >= expected, 60, "MQTT commands at the boards")
    elapsed = time.monotonic() - began
    cpu_spent = cpu_seconds(pid) - cpu_began
    cpu_percent = 100 * cpu_spent / elapsed
    switches = voluntary_switches(pid) - switches_began
    syscalls = stop_counting(counting) if counting else None
    sampled.set()
    sampler.join()

    heard, problems = check_order(run, senders)
    problems = senders.failures + problems
    if heard != expected:
        problems.append(f"the boards heard {heard} timed commands, {expected} were sent")

    figure("boards", len(run.names))
    figure("http_clients", run.options.clients)
    figure("http_commands", len(senders.round_trips))
    figure("mqtt_commands", expected - len(senders.round_trips))
    figure("run_seconds", elapsed)
    figure("relayd_cpu_percent", cpu_percent)
    figure("relayd_cpu_ms_per_command", 1000 * cpu_spent / max(heard, 1))
    figure("relayd_cpu_idle_percent", idle_percent)
    figure("relayd_rss_idle_kib", rss_idle)
    figure("relayd_rss_end_kib", memory_kib(pid, "VmRSS"))
    figure("relayd_hwm_kib", memory_kib(pid, "VmHWM"))
    figure("relayd_fds_idle", fds_idle)
    figure("relayd_fds_peak", peaks["fds"])
    figure("relayd_threads_peak", peaks["threads"])
    figure("http_reply_ms_p50", statistics.median(senders.round_trips))
    figure("http_reply_ms_p95", percentile(senders.round_trips, 0.95))
    figure("http_reply_ms_max", max(senders.round_trips))
    figure("board_reply_ms_p50", statistics.median(senders.board_replies))
    figure("board_reply_ms_max", max(senders.board_replies))
    figure("commands_per_second", heard / elapsed)
    figure("relayd_wakeups_per_command", switches / max(heard, 1))
    if syscalls:
        figure("relayd_syscalls_per_command", syscalls[0] / max(heard, 1))
        for name, count in syscalls[1].items():
            figure(f"relayd_{name}_per_command", count / max(heard, 1))
    figure("order_faults", len(problems))
    for problem in problems[:20]:
        print("relayd_scale:", problem, file=sys.stderr)
    return not problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--relayd", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--boards", type=int, default=50)
    parser.add_argument("--clients", type=int, default=20)
    parser.add_argument("--each", type=int, default=40)
    parser.add_argument("--boards-per-client", type=int, default=5)
    parser.add_argument("--mqtt", type=int, default=200)
    parser.add_argument("--keep", help="a folder to keep the run's files in")
    parser.add_argument("--syscalls", action="store_true",
                        help="count relayd's system calls over the loaded run (perf)")
    options = parser.parse_args()
    if not (0 < options.each < 1000 and 0 <= options.mqtt < 1000 and options.clients < 99):
        parser.error("--each and --mqtt below 1000, --clients below 99 (the timings' code)")

    with tempfile.TemporaryDirectory(prefix="relayd-scale-") as scratch:
        folder = options.keep or scratch
        os.makedirs(folder, exist_ok=True)
        run = Run(options, folder)
        try:
            run.start_boards()
            run.start_broker()
            run.start_relayd()
            ok = measure(run)
        finally:
            run.stop()
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
