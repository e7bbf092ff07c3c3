#!/usr/bin/python3
"""Pictures the window and relayd's page as seats of one board at once, for the README.

A simulated board behind relayd on loopback; the window (tests' window_driver, on a virtual
display) joins it through "http://127.0.0.1:PORT/bancada", switches relay 1 on with a timing
and relay 4 on; the page, in headless Chromium at a phone's width, switches relay 3 on. Each
then shows the other's commands with their seats.

    scripts/screenshot-seats.py [build folder] [output folder]   (default: build/, docs/)

Needs what scripts/deps.sh installs (Xvfb, ImageMagick, chromium, chromium-driver,
python3-selenium) and a build with the tests (scripts/test.sh makes one).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
OUT = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "docs"))
PORT = 8657
DISPLAY = ":95"
WAIT_S = 20


def wait_until(condition, what):
    deadline = time.monotonic() + WAIT_S
    while not condition():
        if time.monotonic() > deadline:
            sys.exit("screenshot-seats: " + what + " never came")
        time.sleep(0.1)


def board_open():
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{PORT}/api/boards/bancada", timeout=2) as r:
            return b'"open":true' in r.read()
    except OSError:
        return False


class Window:
    """The window driven by window_driver's line commands."""

    def __init__(self, env):
        self.process = subprocess.Popen([os.path.join(BUILD, "tests", "window_driver")],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, env=env)

    def say(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if not answer.startswith("ok"):
            sys.exit(f"screenshot-seats: window: {command}: {answer}")
        return answer


def browser(folder):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in ["--headless", "--disable-gpu", "--no-first-run", "--no-sandbox",
                 "--user-data-dir=" + os.path.join(folder, "chromium")]:
        options.add_argument(flag)
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


def main():
    folder = tempfile.mkdtemp(prefix="screenshot-seats-")
    started = []
    try:
        sim = subprocess.Popen([os.path.join(BUILD, "tools", "board-sim", "relay-board-sim"),
                                "--link", os.path.join(folder, "com7")],
                               stdout=subprocess.PIPE, text=True)
        started.append(sim)
        sim.stdout.readline()
        config = os.path.join(folder, "relayd.conf")
        with open(config, "w") as file:
            file.write(f"[server]\nlisten = 127.0.0.1\nport = {PORT}\n[bancada]\n"
                       f"port = {folder}/com7\nrelay1 = Luz da bancada\nrelay3 = Bomba d'água\n")
        started.append(subprocess.Popen([os.path.join(BUILD, "relayd", "relayd"),
                                         "--config", config]))
        wait_until(board_open, "relayd's board")
        started.append(subprocess.Popen(["Xvfb", DISPLAY, "-screen", "0", "900x560x24"]))
        env = dict(os.environ, DISPLAY=DISPLAY)
        env.pop("QT_QPA_PLATFORM", None)
        time.sleep(1)
        window = Window(env)
        started.append(window.process)
        window.say(f"choose cb_com_portnum http://127.0.0.1:{PORT}/bancada")
        window.say("click bt_open")
        window.say("wait 5000 2;7;")  # the opening's read-back
        window.say("type edt_1 500")
        window.say("click bt_L1")
        window.say("click bt_L4")

        driver = browser(folder)
        try:
            driver.set_window_size(480, 1400)
            driver.get(f"http://127.0.0.1:{PORT}/")
            WebDriverWait(driver, WAIT_S).until(lambda d: d.find_elements(
                By.CSS_SELECTOR, 'section[data-board="bancada"] li.relay[data-relay="3"]'))
            relay3 = driver.find_element(
                By.CSS_SELECTOR, 'section[data-board="bancada"] li.relay[data-relay="3"]')
            relay3.find_element(By.XPATH, './/button[normalize-space(.)="Liga"]').click()
            window.say("wait 5000 (pagina)")
            time.sleep(1)  # relay 1's timing over, its state read again by relayd
            driver.save_screenshot(os.path.join(OUT, "seats-page.png"))
        finally:
            driver.quit()
        # The window alone: the largest of the program's windows (Qt's own are tiny).
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                              str(window.process.pid)], env=env, capture_output=True,
                             text=True).stdout.split()
        if not ids:
            sys.exit("screenshot-seats: the window is not on the display")
        subprocess.run(["import", "-display", DISPLAY, "-window", ids[-1],
                        os.path.join(OUT, "seats-window.png")], check=True)
        window.say("quit")
    finally:
        for process in reversed(started):
            process.terminate()
            process.wait(10)
        shutil.rmtree(folder, ignore_errors=True)
    print("screenshot-seats:", os.path.join(OUT, "seats-window.png"),
          os.path.join(OUT, "seats-page.png"))


main()
