#!/usr/bin/env python3
"""relayd's web page in a real browser: headless Chromium, driven by Selenium, against
relayd serving a board played on a pseudo-terminal by this script.

The page is clicked as an operator would (Liga with a timing, Desliga, all on, all off, the
power-up state, Estado); then the bytes the board heard, the state labels and the traffic
log on the page are checked, and that the page fits a phone's width and raised no error in
the browser (a script or style that the page's security policy refused would show there).
Screenshots at a phone's and a desktop's width go to $RELAYD_PAGE_SHOTS (or a temporary
folder). Then the page with a token, which follows the live events through a one-time
ticket; then foreign pages: one served on another loopback port by this script tries every
way a page can send to relayd, and one reached through a rebound host name (DNS rebinding)
sends from relayd's very port: the board must hear nothing.

Skipped (exit 77) when Chromium, chromedriver or Selenium is missing: scripts/deps.sh
installs them.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty
import urllib.request

SKIP = 77
WAIT_S = 60  # a bound for a loaded machine, never a timing check

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
CHROMEDRIVER = shutil.which("chromedriver")
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    webdriver = None


class PtyBoard:
    """A board on the master end of a pseudo-terminal: it records every byte it hears and
    answers each line as the board does. A state query "2;N;" gets "N;S;" (S is 1 for on);
    every other line gets "OK". A relay switched on stays on: the end of a timing is the
    simulated board's business (and its tests'), so the labels never race the clock here.

    The board runs in a process of its own, so that it answers within the reply's 100 ms
    of silence however busy this script's Selenium thread keeps the interpreter. Each chunk
    it hears goes to this process through a pipe before it is answered: once the page shows
    an answer, the bytes that asked for it are in the pipe."""

    def __init__(self, refused=()):
        self.refused = set(refused)  # relays whose state query it answers "ERRO"
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.heard = bytearray()
        self.lock = threading.Lock()
        heard_read, heard_write = os.pipe()
        self.child = os.fork()
        if self.child == 0:
            os.close(heard_read)
            os.close(self.slave)
            self._keep_a_boards_pace()
            try:
                self._serve(heard_write)
            finally:
                os._exit(0)
        os.close(heard_write)
        os.close(self.master)
        os.set_blocking(heard_read, False)
        self.heard_pipe = heard_read

    @staticmethod
    def _keep_a_boards_pace():
        """A real board answers on its own hardware, whatever this machine's load. This
        one shares the machine: run at a low priority (as the loaded suite runs, at nice
        19, beside busy loops at 0) it can wait more than the reply's 100 ms of silence for
        the processor, and its answer then comes too late to be a reading. It takes the
        normal priority back where the system allows (as root); elsewhere it stays as
        started."""
        try:
            if os.getpriority(os.PRIO_PROCESS, 0) > 0:
                os.setpriority(os.PRIO_PROCESS, 0, 0)
        except OSError:
            pass

    def heard_bytes(self):
        with self.lock:
            while True:
                try:
                    chunk = os.read(self.heard_pipe, 65536)
                except BlockingIOError:
                    break
                if not chunk:
                    break
                self.heard += chunk
            return bytes(self.heard)

    def stop(self):
        try:
            os.kill(self.child, 9)
            os.waitpid(self.child, 0)
        except (ProcessLookupError, ChildProcessError):
            pass

    def _serve(self, heard):
        on = [False] * 8  # index 1 to 7
        pending = b""
        while True:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            os.write(heard, chunk)
            pending += chunk
            while b"\r" in pending:
                line, pending = pending.split(b"\r", 1)
                os.write(self.master,
                         self._answer(on, line.decode("ascii", "replace"), self.refused))

    @staticmethod
    def _answer(on, line, refused):
        fields = line.split(";")
        if fields[0] == "2" and len(fields) > 1 and fields[1].isdigit():
            relay = int(fields[1])
            if relay in refused:
                return b"ERRO\r"
            return f"{relay};{1 if on[relay] else 0};\r".encode()
        if fields[0] == "3" and len(fields) > 2 and fields[1].isdigit():
            relay, on_now = int(fields[1]), fields[2] == "L"
            for r in range(1, 8) if relay == 0 else [relay]:
                on[r] = on_now
        return b"OK\r"


class Relayd:
    """relayd on a configuration naming the board, on a free port of 127.0.0.1."""

    def __init__(self, folder, board_path, token=None, port=0, server_lines="", board_lines=""):
        self.config = config = os.path.join(folder, "relayd.conf")
        self.board_path = board_path
        server = f"[server]\nlisten = 127.0.0.1\nport = {port}\n{server_lines}"
        if token:
            token_file = os.path.join(folder, "relayd.token")
            with open(os.open(token_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600),
                      "w") as file:
                file.write(token + "\n")
            server += f"token_file = {token_file}\n"
        self.server = server
        self.write_config(board_lines)
        self.process = subprocess.Popen([os.environ["RELAYD"], "--config", config],
                                        stderr=subprocess.PIPE, text=True)
        self.port = None
        said = []
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            line = self.process.stderr.readline()
            if not line:
                break
            said.append(line)
            found = re.search(r"escutando em \S+ porta (\d+)", line)
            if found:
                self.port = int(found.group(1))
                break
        if self.port is None:
            self.stop()
            raise RuntimeError("relayd did not start: " + "".join(said))
        threading.Thread(target=self.process.stderr.read, daemon=True).start()

    def write_config(self, board_lines):
        with open(self.config, "w") as file:
            # Without read-back the board hears only what the page sends, in order.
            file.write(self.server + f"\n[bancada]\nport = {self.board_path}\n"
                       "read_back = false\n" + board_lines)

    def reload(self, board_lines):
        """The board's group written again with `board_lines`, and read on SIGHUP."""
        self.write_config(board_lines)
        self.process.send_signal(signal.SIGHUP)

    def url(self, path="/"):
        return f"http://127.0.0.1:{self.port}{path}"

    def stop(self):
        self.process.terminate()
        self.process.wait(WAIT_S)


def start_browser(folder):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ["--headless", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + os.path.join(folder, "chromium"),
                 # A name of the attacker's that resolves to this machine (DNS rebinding).
                 "--host-resolver-rules=MAP evil.test 127.0.0.1"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses its sandbox to root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_script_timeout(WAIT_S)
    return driver


class Page:
    """The page as an operator uses it: one board's section, its buttons and labels."""

    def __init__(self, driver, board):
        self.driver = driver
        self.board = board

    def wait(self, condition, what):
        WebDriverWait(self.driver, WAIT_S, poll_frequency=0.05).until(
            lambda _: condition(), message="the page never showed " + what)

    def section(self):
        return self.driver.find_element(By.CSS_SELECTOR, f'section[data-board="{self.board}"]')

    def relay(self, n):
        return self.section().find_element(By.CSS_SELECTOR, f'li.relay[data-relay="{n}"]')

    def button(self, scope, text):
        # One look-up in the browser: reading each button's text would be a call apiece.
        found = scope.find_elements(By.XPATH, f'.//button[normalize-space(.)="{text}"]')
        if not found:
            raise AssertionError(f'no button "{text}"')
        return found[0]

    def outcome(self):
        return self.section().find_element(By.CLASS_NAME, "outcome")

    def click(self, scope, text, expected):
        """Clicks and waits for the board's answer to show: `expected` + ": feito"."""
        count = self.outcome().get_attribute("data-count") or "0"
        self.button(scope, text).click()
        self.answer_after(count)
        message = self.outcome().text
        assert message == expected + ": feito", f"after {text}: {message!r}"

    def answer_after(self, count):
        """Waits for the page to show an answer after the `count`th: the page counts them in
        the outcome's data-count, and an observer in the browser tells of its change, with
        no polling from here (WAIT_S bounds it, as the script timeout)."""
        self.driver.execute_async_script(
            "const [board, count, done] = arguments;"
            "const outcome = document.querySelector("
            "    `section[data-board=\"${board}\"] .outcome`);"
            "const moved = () => (outcome.getAttribute('data-count') || '0') !== count;"
            "if (moved()) { done(); return; }"
            "new MutationObserver((_, observer) => {"
            "  if (moved()) { observer.disconnect(); done(); }"
            "}).observe(outcome, {attributes: true, attributeFilter: ['data-count']});",
            self.board, count)

    def labels(self):
        return self.driver.execute_script(
            "const section = document.querySelector(`section[data-board=\"${arguments[0]}\"]`);"
            "return [1, 2, 3, 4, 5, 6, 7].map(n => section.querySelector("
            "`li.relay[data-relay=\"${n}\"] .state`).innerText.trim());", self.board)

    def log_lines(self):
        # The page keeps many lines: all of them in one call, as the operator reads them.
        return self.driver.execute_script(
            "const section = document.querySelector(`section[data-board=\"${arguments[0]}\"]`);"
            "return Array.from(section.querySelectorAll('.log li'), li => li.innerText.trim());",
            self.board)


def shoot(driver, path, width, height, mobile):
    """A picture of the page in a window of that size; the page must not be wider."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
    # Two animation frames: the new layout has been painted.
    driver.execute_async_script(
        "const done = arguments[0];"
        "requestAnimationFrame(() => requestAnimationFrame(() => done()));")
    wide = driver.execute_script("return document.documentElement.scrollWidth")
    assert wide <= width, f"the page is {wide} px wide in a {width} px window"
    driver.save_screenshot(path)
    print("screenshot:", path)


def check_headers(relayd):
    with urllib.request.urlopen(relayd.url("/")) as response:
        policy = response.headers["Content-Security-Policy"] or ""
        assert "default-src 'none'" in policy and "script-src 'self'" in policy, policy
        assert response.headers["Content-Type"].startswith("text/html"), response.headers
        page = response.read().decode()
    assert "http://" not in page and "https://" not in page, "the page names another site"


def expected_bytes():
    estado = b"".join(b"2;%d;\r" % relay for relay in range(1, 8))
    return (b"3;3;L;500;\r" + estado + b"3;2;D;\r" + b"3;0;L;\r" + estado + b"3;0;D;\r" +
            estado + b"1;1;3;\r" + estado)


def drive(page, shots):
    # The page draws the boards once its script has read them: on a loaded machine, later.
    page.wait(lambda: page.driver.find_elements(
        By.CSS_SELECTOR, f'section[data-board="{page.board}"]'), "the board's section")
    section = page.section()
    page.wait(lambda: "porta aberta" in section.find_element(By.CLASS_NAME, "open").text,
              "the board's port open")
    assert page.labels() == ["Não lido"] * 7, page.labels()

    relay3 = page.relay(3)
    relay3.find_element(By.CLASS_NAME, "timing").send_keys("500")
    page.click(relay3, "Liga", "Liga relé 3 (500 ms)")
    page.click(section, "Estado", "Estado")
    assert page.labels() == ["Desligado"] * 2 + ["Ligado"] + ["Desligado"] * 4, page.labels()

    page.click(page.relay(2), "Desliga", "Desliga relé 2")
    all_relays = section.find_element(By.CSS_SELECTOR, ".group.all")
    page.click(all_relays, "Liga", "Liga todos")
    page.click(section, "Estado", "Estado")
    assert page.labels() == ["Ligado"] * 7, page.labels()
    shoot(page.driver, os.path.join(shots, "relayd-page-phone.png"), 390, 844, True)
    shoot(page.driver, os.path.join(shots, "relayd-page-desktop.png"), 1280, 800, False)
    page.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    page.click(all_relays, "Desliga", "Desliga todos")
    page.click(section, "Estado", "Estado")
    assert page.labels() == ["Desligado"] * 7, page.labels()

    Select(section.find_element(By.CLASS_NAME, "power-up-mode")).select_by_visible_text(
        "Todos Desligados")
    page.click(section, "Configura", "Ao ligar: Todos Desligados")
    page.click(section, "Estado", "Estado")
    assert page.labels() == ["Desligado"] * 7, page.labels()


def check_log(page):
    """The live log shows each command and its reply, in order, as they crossed the line."""
    wanted = ["[>] 3;3;L;500;\\r", "[<] OK\\r", "[>] 2;3;\\r", "[<] 3;1;\\r", "[>] 3;2;D;\\r",
              "[>] 3;0;L;\\r", "[>] 3;0;D;\\r", "[>] 1;1;3;\\r", "[<] 7;0;\\r"]

    def shown_in_order():
        texts = page.log_lines()
        at = 0
        for line in wanted:
            at = next((i + 1 for i in range(at, len(texts)) if line in texts[i]), -1)
            if at < 0:
                return False
        return True

    page.wait(shown_in_order, "the traffic lines in order: " + ", ".join(wanted))
    assert all(re.match(r"\d\d:\d\d:\d\d\.\d\d\d ", text) for text in page.log_lines())
    # The page's own commands carry its seat and the client's address, before the line.
    sent = [text for text in page.log_lines() if "[>] 3;3;L;500;\\r" in text]
    assert sent and all(re.search(r" página 127\.0\.0\.1 \[>\] ", text) for text in sent), sent

# The attacker's page, served from another origin: each way a page can send to relayd from
# the operator's browser, against the relayd on the port in its query. Each attack settles
# once the browser has its answer (or its refusal), so that a command it got through would
# have reached the board by then; window.attacks gives what each one saw.
ATTACK_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>attack</title></head><body><script>
const port = new URLSearchParams(location.search).get('target');
const target = 'http://127.0.0.1:' + port;
const command = target + '/api/boards/bancada/relays/1/on';
const settle = (promise) => promise.then((r) => 'answered ' + r.type, () => 'failed');
let frames = 0;
function formPost(enctype) {
  return new Promise((resolve) => {
    const frame = document.createElement('iframe');
    frame.name = 'frame' + ++frames;
    document.body.append(frame);
    frame.addEventListener('load', () => {
      try {
        if (frame.contentWindow.location.href === 'about:blank') return;
      } catch (error) { /* relayd's answer: another origin */ }
      resolve('loaded');
    });
    const form = document.createElement('form');
    Object.assign(form, {method: 'POST', action: command, enctype, target: frame.name});
    const field = document.createElement('input');
    Object.assign(field, {name: 'ms', value: '5'});
    form.append(field);
    document.body.append(form);
    form.submit();
  });
}
function socket(url) {
  return new Promise((resolve) => {
    const ws = new WebSocket(url);
    let opened = false;
    ws.onopen = () => { opened = true; ws.close(); };
    ws.onclose = () => resolve(opened ? 'opened' : 'refused');
  });
}
window.attacks = (async () => {
  const seen = {};
  seen.noCors = await settle(fetch(command, {method: 'POST', mode: 'no-cors'}));
  seen.noCorsText = await settle(fetch(command, {method: 'POST', mode: 'no-cors',
                                                 body: '{"ms":5}'}));
  seen.noCorsForm = await settle(fetch(command, {method: 'POST', mode: 'no-cors',
      headers: {'Content-Type': 'application/x-www-form-urlencoded'}, body: 'ms=5'}));
  seen.preflightJson = await settle(fetch(command, {method: 'POST',
      headers: {'Content-Type': 'application/json'}, body: '{}'}));
  seen.preflightPut = await settle(fetch(command, {method: 'PUT'}));
  seen.formUrlencoded = await formPost('application/x-www-form-urlencoded');
  seen.formText = await formPost('text/plain');
  seen.formMultipart = await formPost('multipart/form-data');
  seen.read = await fetch(target + '/api/boards').then((r) => r.text()).then(
      (text) => 'read ' + text, () => 'failed');
  seen.socket = await socket('ws://127.0.0.1:' + port + '/api/events');
  return seen;
})();
</script></body></html>
"""

# The attacker's page once its name points at relayd (DNS rebinding): every request is now
# to its own origin, so nothing in the browser stops it; window.go() starts it.
REBOUND_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>rebound</title></head><body><script>
const command = '/api/boards/bancada/relays/1/on';
const status = (promise) => promise.then((r) => r.status + ' ' + r.headers.get('content-type'),
                                         () => 'failed');
window.go = async () => {
  const seen = {};
  seen.read = await fetch('/api/boards').then(async (r) => r.status + ' ' + await r.text(),
                                              () => 'failed');
  seen.command = await status(fetch(command, {method: 'POST',
      headers: {'Content-Type': 'application/json'}, body: '{}'}));
  seen.commandNoType = await status(fetch(command, {method: 'POST'}));
  seen.socket = await new Promise((resolve) => {
    const ws = new WebSocket('ws://' + location.host + '/api/events');
    let opened = false;
    ws.onopen = () => { opened = true; ws.close(); };
    ws.onclose = () => resolve(opened ? 'opened' : 'refused');
  });
  return seen;
};
</script></body></html>
"""


class AttackServer:
    """The attacker's web server on a loopback port of its own: it serves one page, on a
    thread per connection (the browser opens spare connections that may never carry a
    request). stop() cuts every connection it has, so that once it returns the browser holds
    none to it: a later request to its host and port reaches whatever listens there then."""

    def __init__(self, page, port=0):
        import http.server
        import socket
        connections = set()
        lock = threading.Lock()

        class Handler(http.server.BaseHTTPRequestHandler):
            def setup(self):
                super().setup()
                with lock:
                    connections.add(self.connection)

            def finish(self):
                with lock:
                    connections.discard(self.connection)
                super().finish()

            def do_GET(self):
                body = page.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body)
                self.close_connection = True

            def log_message(self, *args):
                pass

        def cut_all():
            with lock:
                for connection in connections:
                    try:
                        connection.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = False  # server_close() waits for every connection's end
        self.cut_all = cut_all
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.cut_all()
        self.server.server_close()


def wait_open(relayd):
    """Waits for relayd to have opened its board, which it does from its event loop once it
    runs: on a loaded machine, a while after it listens."""
    import json
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline:
        with urllib.request.urlopen(relayd.url("/api/boards/bancada"), timeout=WAIT_S) as answer:
            if json.load(answer)["open"]:
                return
        time.sleep(0.05)
    raise AssertionError("relayd never opened the board")


def heard_only_a_command_after(board, relayd, before):
    """What the board heard from `before` on, followed by one command that must go out:
    were anything of a refused request still on its way, it would come first in the board's
    one queue."""
    request = urllib.request.Request(relayd.url("/api/boards/bancada/relays/7/off"),
                                     method="POST")
    with urllib.request.urlopen(request, timeout=WAIT_S) as response:
        assert response.status == 200
    heard = board.heard_bytes()[before:]
    assert heard.endswith(b"3;7;D;\r"), f"the board heard {heard!r}"
    return heard[:-len(b"3;7;D;\r")]


def attack_from(driver, attacker, relayd):
    driver.get(f"http://127.0.0.1:{attacker.port}/?target={relayd.port}")
    return driver.execute_async_script("window.attacks.then(arguments[0]);")


def check_foreign_pages(driver, folder, board, relayd):
    """A page from another origin tries every way to send: relayd answers none of them, and
    the board hears nothing. The same page against a relayd that allows its origin shows
    that its requests do arrive: there the one request that a browser cannot dress as JSON
    but relayctl sends too (a POST with no type and no body) switches the relay, and the
    WebSocket opens."""
    attacker = AttackServer(ATTACK_PAGE)
    try:
        before = len(board.heard_bytes())
        seen = attack_from(driver, attacker, relayd)
        assert seen == {
            "noCors": "answered opaque", "noCorsText": "answered opaque",
            "noCorsForm": "answered opaque", "preflightJson": "failed",
            "preflightPut": "failed", "formUrlencoded": "loaded", "formText": "loaded",
            "formMultipart": "loaded", "read": "failed", "socket": "refused"}, seen
        heard = heard_only_a_command_after(board, relayd, before)
        assert heard == b"", f"a foreign page made the board hear {heard!r}"

        other_board = PtyBoard()
        allowing = Relayd(tempfile.mkdtemp(dir=folder), other_board.path,
                          server_lines=f"allowed_origins = http://127.0.0.1:{attacker.port}\n")
        try:
            wait_open(allowing)
            seen = attack_from(driver, attacker, allowing)
            assert seen["socket"] == "opened", seen
            heard = heard_only_a_command_after(other_board, allowing, 0)
            assert heard == b"3;1;L;0;\r", f"the allowed page made the board hear {heard!r}"
        finally:
            allowing.stop()
            other_board.stop()
    finally:
        attacker.stop()


def free_port():
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def check_rebound_name(driver, folder):
    """DNS rebinding: the attacker's page is loaded from evil.test, whose server then goes
    away; evil.test's port is then relayd's, so the page's own-origin requests reach relayd
    with Host: evil.test. relayd answers none of them with the board's data, and sends
    nothing to the board."""
    port = free_port()
    attacker = AttackServer(REBOUND_PAGE, port)
    driver.get(f"http://evil.test:{port}/")
    attacker.stop()
    board = PtyBoard()
    relayd = Relayd(tempfile.mkdtemp(dir=folder), board.path, port=port)
    try:
        wait_open(relayd)
        seen = driver.execute_async_script("window.go().then(arguments[0]);")
        assert seen["read"].startswith("421 ") and "bancada" not in seen["read"], seen
        assert seen["command"] == "421 application/json", seen
        assert seen["commandNoType"] == "421 application/json", seen
        assert seen["socket"] == "refused", seen
        heard = heard_only_a_command_after(board, relayd, 0)
        assert heard == b"", f"a rebound page made the board hear {heard!r}"
    finally:
        relayd.stop()
        board.stop()


def drive_with_token(driver, folder):
    """With a token, the page asks for it, sends it with each call, and follows the live
    events through a one-time ticket (a browser's WebSocket cannot carry the token, and the
    token never stands in a URL): a command's traffic shows without the page reading the
    log again."""
    board = PtyBoard()
    relayd = Relayd(folder, board.path, token="s3gredo-da-bancada")
    try:
        driver.get(relayd.url("/"))
        form = driver.find_element(By.ID, "token-form")
        page = Page(driver, "bancada")
        page.wait(form.is_displayed, "the token form")
        driver.find_element(By.ID, "token").send_keys("s3gredo-da-bancada")
        page.button(form, "Entra").click()
        page.wait(lambda: driver.find_elements(By.CSS_SELECTOR, "section[data-board]"),
                  "the board once the token was given")
        assert not form.is_displayed()
        page.wait(lambda: driver.find_element(By.ID, "connection").text == "ao vivo",
                  "the live events followed with the token")
        page.click(page.relay(5), "Liga", "Liga relé 5")
        page.click(page.section(), "Estado", "Estado")
        assert page.labels() == ["Desligado"] * 4 + ["Ligado"] + ["Desligado"] * 2, page.labels()
        page.wait(lambda: any("[>] 3;5;L;0;\\r" in line for line in page.log_lines()),
                  "the traffic read with the token")
        heard = board.heard_bytes()
        assert heard.startswith(b"3;5;L;0;\r2;1;\r"), f"the board heard {heard!r}"
    finally:
        relayd.stop()
        board.stop()


def drive_unread(driver, folder):
    """A relay whose state query gets no reading shows "indeterminado", and the answer says
    why; the others show what was read."""
    board = PtyBoard(refused={4})
    relayd = Relayd(folder, board.path)
    try:
        driver.get(relayd.url("/"))
        page = Page(driver, "bancada")
        page.wait(lambda: driver.find_elements(By.CSS_SELECTOR, 'section[data-board="bancada"]'),
                  "the board's section")
        section = page.section()
        page.wait(lambda: "porta aberta" in section.find_element(By.CLASS_NAME, "open").text,
                  "the board's port open")
        count = page.outcome().get_attribute("data-count") or "0"
        page.button(section, "Estado").click()
        page.answer_after(count)
        message = page.outcome().text
        assert message.startswith("Estado: ") and "relé 4" in message, message
        assert page.labels() == ["Desligado"] * 3 + ["indeterminado"] + ["Desligado"] * 3, \
            page.labels()
    finally:
        relayd.stop()
        board.stop()


def drive_named(driver, folder):
    """Relays named in relayd's file show their names as text, markup and all, whatever
    they hold: nothing of a name becomes an element or runs; unnamed relays stay "Relé N".
    A reload that renames relays shows the new names on the open page, from the live
    events."""
    markup = "<img src=x onerror=window.named=1>"
    board = PtyBoard()
    relayd = Relayd(folder, board.path,
                    board_lines=f"relay3 = {markup}\nrelay5 = Bomba d'água & poço\n")
    try:
        driver.get(relayd.url("/"))
        page = Page(driver, "bancada")
        page.wait(lambda: driver.find_elements(By.CSS_SELECTOR, 'section[data-board="bancada"]'),
                  "the board's section")
        names = driver.execute_script(
            "return Array.from(document.querySelectorAll("
            "  'section[data-board=\"bancada\"] .relay-name'),"
            "  label => [label.textContent, label.title]);")
        assert names[2] == [markup, "Relé 3"], names
        assert names[4] == ["Bomba d'água & poço", "Relé 5"], names
        assert names[0] == ["Relé 1", ""], names
        assert not page.section().find_elements(By.TAG_NAME, "img")
        assert driver.execute_script("return window.named === undefined;")

        page.wait(lambda: driver.find_element(By.ID, "connection").text == "ao vivo",
                  "the live events followed")
        relayd.reload("relay3 = Portão\nrelay5 = Bomba d'água & poço\n")
        page.wait(lambda: driver.execute_script(
            "return document.querySelectorAll("
            "  'section[data-board=\"bancada\"] .relay-name')[2].textContent;") == "Portão",
                  'relay 3 renamed "Portão"')
        assert driver.find_element(By.ID, "connection").text == "ao vivo"
    finally:
        relayd.stop()
        board.stop()


def main():
    if webdriver is None or not CHROMIUM or not CHROMEDRIVER:
        print("SKIP: the browser test needs chromium, chromium-driver and python3-selenium "
              "(scripts/deps.sh installs them)")
        return SKIP
    started = time.monotonic()
    folder = tempfile.mkdtemp(prefix="relayd-page-")
    shots = os.environ.get("RELAYD_PAGE_SHOTS") or folder
    os.makedirs(shots, exist_ok=True)
    board = PtyBoard()
    relayd = Relayd(folder, board.path)
    driver = None
    try:
        check_headers(relayd)
        driver = start_browser(folder)
        driver.get(relayd.url("/"))
        page = Page(driver, "bancada")
        drive(page, shots)
        heard = board.heard_bytes()
        assert heard == expected_bytes(), f"the board heard {heard!r}"
        check_log(page)
        shoot(driver, os.path.join(shots, "relayd-page-phone-end.png"), 390, 844, True)
        errors = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        assert not errors, f"the browser reported errors: {errors}"
        drive_with_token(driver, folder)
        check_foreign_pages(driver, folder, board, relayd)
        check_rebound_name(driver, folder)
        drive_unread(driver, folder)
        drive_named(driver, folder)
    finally:
        if driver is not None:
            driver.quit()
        relayd.stop()
        board.stop()
        shutil.rmtree(os.path.join(folder, "chromium"), ignore_errors=True)
    print(f"relayd's page passed in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
