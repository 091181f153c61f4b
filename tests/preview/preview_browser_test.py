#!/usr/bin/env python3
"""`korvane preview` pages in headless Chromium, driven through the DevTools
protocol over a pipe.

- The actuator discs show the level at the page's time: a pattern that plays
  on one actuator only, from 0.3 s, leaves every disc dark at 0.1 s and lights
  that one disc alone at 0.5 s, on a desktop window and on a phone.
- Home, End, the arrows and space move the time, play and pause, and the
  paused page's address names its time; a click on the strip moves the
  cursor there.
- The page loads nothing but itself.
- With --watch, the open page reloads itself when the pattern changes, and
  the tool exits 0 on SIGINT.

The discs are measured on screenshots (the PNGs are decoded here), on a ring
between the edge and the number in the middle. Every screenshot is kept in
the working directory for a person to look at.

Usage: preview_browser_test.py KORVANE
Exit status 77 (skipped) when Chromium is not installed.
"""
import base64
import ctypes
import fcntl
import json
import os
import pathlib
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import unittest
import zlib

KORVANE = None  # the korvane program, from the command line
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")

SIDE_ACTUATORS = {4, 11, 18, 19}  # at x = 0: drawn on the front and on the back
LIT = 2          # on the front, the wearer's upper left
START = 0.3      # the sine starts here
BEFORE = 0.1     # silent
DURING = 0.5     # the sine (0.38 s long) is playing
DESKTOP = {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False}
PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True}

LIT_MARGIN = 60      # luminance (0..255) the lit disc stands above every other
SILENT_SPREAD = 20   # luminance spread among silent discs
SILENT_MAX = 40      # silent discs are dark
SAME_COLOUR = 12     # largest channel difference of an unlit disc between two times

WAIT = 10.0          # seconds for any one thing to happen
DEADLINE = 50        # seconds for the whole run

WORK_DIR = pathlib.Path.cwd()


# Every process started, each the leader of its own group: killed, with
# everything they started, if the run overstays its deadline.
STARTED = []


def pattern(actuator):
    """One sine sample from START, felt on one actuator only."""
    weights = [0] * 20
    weights[actuator] = 100
    return json.dumps({
        "duration": 1, "patternBoost": 0,
        "tracks": [{"volume": 100, "samples": [{
            "timestamp": START, "maxDuration": 0, "preDelay": 0, "postDelay": 0, "repeatCount": 1,
            "signalIndex": 123, "speed": 1, "startCrop": 0, "stopCrop": 0, "repeatSpat": False,
            "spatKeyframes": [{"timestamp": 0, "weights": weights}], "volumeKeyframes": []}]}]})


# --- PNG --------------------------------------------------------------------

def decode_png(data):
    """(width, height, rows of RGB(A) bytes) of an 8-bit RGB or RGBA PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat = 8, []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(f"PNG depth {depth}, colour type {colour}, interlace {interlace}")
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, bpp, rows


def ring_colour(png):
    """Mean RGB of a disc's ring between 55 % and 85 % of its radius, the disc
    filling the image."""
    width, height, bpp, rows = decode_png(png)
    cx, cy, radius = width / 2, height / 2, min(width, height) / 2
    total, count = [0, 0, 0], 0
    for y in range(height):
        for x in range(width):
            d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
            if 0.55 * radius <= d <= 0.85 * radius:
                pixel = rows[y][x * bpp:x * bpp + 3]
                for k in range(3):
                    total[k] += pixel[k]
                count += 1
    if count == 0:
        raise ValueError(f"disc of {width}x{height} pixels has no ring")
    return tuple(t / count for t in total)


def luminance(rgb):
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]


# --- Chromium over the DevTools pipe ------------------------------------------

class Browser:
    """Headless Chromium in a process group of its own, spoken to through
    --remote-debugging-pipe: commands on its fd 3, answers and events on its
    fd 4, each message JSON ended by a NUL."""

    FLAGS = [
        "--headless=new", "--disable-gpu", "--remote-debugging-pipe", "--window-size=1280,800",
        "--hide-scrollbars", "--mute-audio",
        # Nothing of its own on the network: no updates, sync, metrics, safe
        # browsing, and no name resolves.
        "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--metrics-recording-only",
        "--disable-domain-reliability", "--disable-breakpad", "--disable-client-side-phishing-detection",
        "--disable-default-apps", "--disable-extensions", "--disable-component-extensions-with-background-pages",
        "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication",
        "--password-store=basic", "--host-resolver-rules=MAP * ~NOTFOUND",
    ]

    def __init__(self, executable, home, log):
        commands_read, self._commands = os.pipe()
        self._answers, answers_write = os.pipe()
        flags = list(self.FLAGS) + [f"--user-data-dir={home / 'profile'}"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"),
                   XDG_CACHE_HOME=str(home / "cache"))
        die_with_parent = parent_death_signal()

        def child():
            # Above 10 first, so that neither end sits on 3 or 4 already;
            # these copies close on exec, 3 and 4 stay.
            high_read = fcntl.fcntl(commands_read, fcntl.F_DUPFD_CLOEXEC, 10)
            high_write = fcntl.fcntl(answers_write, fcntl.F_DUPFD_CLOEXEC, 10)
            os.dup2(high_read, 3)
            os.dup2(high_write, 4)
            die_with_parent()

        self.process = subprocess.Popen([executable, *flags, "about:blank"], stdin=subprocess.DEVNULL,
                                        stdout=log, stderr=log, env=env, close_fds=False,
                                        preexec_fn=child, start_new_session=True)
        STARTED.append(self.process)
        os.close(commands_read)
        os.close(answers_write)
        self._next_id = 0
        self._answered = {}
        self._events = []
        self._closed = False
        self._lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        buffer = b""
        while True:
            try:
                data = os.read(self._answers, 1 << 16)
            except OSError:
                data = b""
            if not data:
                with self._lock:
                    self._closed = True
                    self._lock.notify_all()
                return
            buffer += data
            *messages, buffer = buffer.split(b"\0")
            with self._lock:
                for text in messages:
                    message = json.loads(text)
                    if "id" in message:
                        self._answered[message["id"]] = message
                    else:
                        self._events.append(message)
                self._lock.notify_all()

    def call(self, method, session=None, timeout=WAIT, **params):
        with self._lock:
            self._next_id += 1
            ident = self._next_id
        message = {"id": ident, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self._commands, json.dumps(message).encode() + b"\0")
        with self._lock:
            if not self._lock.wait_for(lambda: ident in self._answered or self._closed, timeout):
                raise TimeoutError(f"Chromium did not answer {method} within {timeout} s")
            if ident not in self._answered:
                raise RuntimeError(f"Chromium closed its pipe before answering {method}")
            answer = self._answered.pop(ident)
        if "error" in answer:
            raise RuntimeError(f"{method}: {answer['error']}")
        return answer["result"]

    def events(self, session, method):
        with self._lock:
            return [e["params"] for e in self._events if e.get("sessionId") == session and e["method"] == method]

    def close(self):
        try:
            self.call("Browser.close", timeout=3)
            self.process.wait(timeout=3)
        except Exception:
            pass
        # The renderers and helpers too, whatever state the browser is in.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        os.close(self._commands)


def parent_death_signal():
    """A function for a child, before exec, that has it killed when this
    process dies, so that nothing outlives a killed test."""
    prctl = ctypes.CDLL(None, use_errno=True).prctl
    PR_SET_PDEATHSIG = 1

    def arm():
        prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    return arm


class Tab:
    """A page of its own, with its requests recorded from the start."""

    def __init__(self, browser, viewport):
        self.browser = browser
        self.target = browser.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = browser.call("Target.attachToTarget", targetId=self.target, flatten=True)["sessionId"]
        self.call("Page.enable")
        self.call("Network.enable")
        self.call("Emulation.setDeviceMetricsOverride", **viewport)
        if viewport["mobile"]:
            self.call("Emulation.setTouchEmulationEnabled", enabled=True)

    def call(self, method, **params):
        return self.browser.call(method, self.session, **params)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def open(self, url, seconds):
        self.call("Page.navigate", url=url)
        self.wait_for_time(seconds)

    def page_time(self):
        return self.evaluate("document.body ? document.body.dataset.time ?? null : null")

    def wait_for_time(self, seconds):
        wanted = f"{seconds:.3f}"
        deadline = time.monotonic() + WAIT
        shown = None
        while time.monotonic() < deadline:
            try:
                shown = self.page_time()
            except RuntimeError:  # between two documents
                shown = None
            if shown == wanted:
                return
            time.sleep(0.05)
        raise AssertionError(f"the page never showed t = {wanted} s (document.body.dataset.time: {shown!r})")

    def requests(self):
        sent = [e["request"]["url"] for e in self.browser.events(self.session, "Network.requestWillBeSent")]
        failed = [e.get("errorText", "") for e in self.browser.events(self.session, "Network.loadingFailed")]
        return sent, failed

    def discs(self):
        """Each actuator disc: its actuator and its box in CSS pixels, in the
        document's coordinates."""
        return self.evaluate("""
            Array.from(document.querySelectorAll('circle.actuator'), c => {
              const r = c.getBoundingClientRect();
              return {actuator: c.getAttribute('data-actuator'), x: r.left + scrollX, y: r.top + scrollY,
                      width: r.width, height: r.height};
            })""")

    def screenshot(self, clip=None):
        params = {"format": "png", "captureBeyondViewport": True}
        if clip:
            params["clip"] = dict(clip, scale=1)
        return base64.b64decode(self.call("Page.captureScreenshot", **params)["data"])

    def close(self):
        self.browser.call("Target.closeTarget", targetId=self.target)


def file_url(path, seconds):
    return f"{path.as_uri()}#t={seconds:.2f}"


def measure(tab, seconds, name):
    """{(actuator, k): (rgb, luminance)} of every disc of the page as it shows
    `seconds`, k counting the discs of one actuator; the whole page is saved as
    NAME.png."""
    (WORK_DIR / f"{name}.png").write_bytes(tab.screenshot())
    discs = tab.discs()
    found = {}
    for disc in discs:
        actuator = int(disc["actuator"])
        key = (actuator, sum(1 for k in found if k[0] == actuator))
        if disc["width"] < 4 or disc["height"] < 4:
            raise AssertionError(f"{name}: the disc of actuator {actuator} is {disc['width']}x{disc['height']} px")
        clip = {k: disc[k] for k in ("x", "y", "width", "height")}
        rgb = ring_colour(tab.screenshot(clip))
        found[key] = (rgb, luminance(rgb))
    # The page kept its time while it was measured.
    shown = tab.page_time()
    if shown != f"{seconds:.3f}":
        raise AssertionError(f"{name}: the page moved from t = {seconds:.3f} to {shown} while measured")
    return found


def describe(found):
    return ", ".join(f"{a}{'′' if k else ''}: {lum:.0f}" for (a, k), (_, lum) in sorted(found.items()))


class PreviewTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="korvane-preview-")
        cls.dir = pathlib.Path(cls.temp.name)
        (cls.dir / "chromium").mkdir()
        cls.log = open(WORK_DIR / "chromium.log", "wb")
        cls.browser = Browser(CHROMIUM, cls.dir / "chromium", cls.log)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.log.close()
        cls.temp.cleanup()

    def preview(self, name, actuator):
        """A page made by `korvane preview` of a pattern named NAME.json."""
        source = self.dir / f"{name}.json"
        source.write_text(pattern(actuator))
        page = self.dir / f"{name}.html"
        run = subprocess.run([KORVANE, "preview", str(source), "-o", str(page)],
                             capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(run.returncode, 0, f"korvane preview failed:\n{run.stdout}{run.stderr}")
        return page

    def tab(self, viewport):
        tab = Tab(self.browser, viewport)
        self.addCleanup(tab.close)
        return tab

    def assert_lit_alone(self, found, actuator, seconds, name):
        lit = [found[key][1] for key in found if key[0] == actuator]
        self.assertTrue(lit, f"{name}: no disc for actuator {actuator}")
        others = {key: value for key, value in found.items() if key[0] != actuator}
        brightest = max(others, key=lambda key: others[key][1])
        self.assertGreater(min(lit) - others[brightest][1], LIT_MARGIN,
                           f"{name}: at t = {seconds:.3f} s actuator {actuator} should be lit and every other disc dark; "
                           f"ring luminance (0-255) by actuator: {describe(found)} (see {name}.png)")

    def assert_discs(self, found, name):
        counts = {}
        for actuator, _ in found:
            counts[actuator] = counts.get(actuator, 0) + 1
        wanted = {a: 2 if a in SIDE_ACTUATORS else 1 for a in range(20)}
        self.assertEqual(counts, wanted, f"{name}: discs per actuator (the side ones on both views)")

    def test_the_playing_actuator_alone_is_lit(self):
        page = self.preview("one-actuator", LIT)
        tab = self.tab(DESKTOP)
        tab.open(file_url(page, BEFORE), BEFORE)
        self.assertEqual(tab.evaluate("document.title"), "one-actuator.json — korvane preview")
        before = measure(tab, BEFORE, "desktop-before")
        self.assert_discs(before, "desktop-before")
        # A page of its own: a new time in the address is a new visit.
        tab = self.tab(DESKTOP)
        tab.open(file_url(page, DURING), DURING)
        during = measure(tab, DURING, "desktop-during")
        self.assert_discs(during, "desktop-during")

        silent = [lum for _, lum in before.values()]
        self.assertLessEqual(max(silent) - min(silent), SILENT_SPREAD,
                             f"at t = {BEFORE} s nothing plays, yet the discs differ; "
                             f"ring luminance: {describe(before)} (see desktop-before.png)")
        self.assertLessEqual(max(silent), SILENT_MAX,
                             f"at t = {BEFORE} s nothing plays, yet a disc is bright; "
                             f"ring luminance: {describe(before)} (see desktop-before.png)")
        self.assert_lit_alone(during, LIT, DURING, "desktop-during")
        for key, (rgb, _) in during.items():
            if key[0] != LIT:
                change = max(abs(a - b) for a, b in zip(rgb, before[key][0]))
                self.assertLessEqual(change, SAME_COLOUR,
                                     f"actuator {key[0]} is silent throughout but its disc changed colour "
                                     f"from {before[key][0]} at {BEFORE} s to {rgb} at {DURING} s")

        phone = self.tab(PHONE)
        phone.open(file_url(page, DURING), DURING)
        found = measure(phone, DURING, "phone-during")
        self.assert_discs(found, "phone-during")
        self.assert_lit_alone(found, LIT, DURING, "phone-during")

    def test_the_keys_and_the_strip_move_the_time(self):
        page = self.preview("controls", LIT)
        tab = self.tab(DESKTOP)
        tab.open(file_url(page, DURING), DURING)
        duration = tab.evaluate("data.render.duration")
        keys = {" ": ("Space", 32), "Home": ("Home", 36), "End": ("End", 35), "ArrowRight": ("ArrowRight", 39)}

        def press(key, shift=False):
            code, number = keys[key]
            for kind in ("keyDown", "keyUp"):
                tab.call("Input.dispatchKeyEvent", type=kind, key=key, code=code, windowsVirtualKeyCode=number,
                         modifiers=8 if shift else 0, **({"text": key} if key == " " and kind == "keyDown" else {}))

        for key, shift, wanted in (("Home", False, 0.0), ("ArrowRight", False, 0.1), ("End", False, duration),
                                   ("Home", False, 0.0), ("ArrowRight", True, min(1.0, duration))):
            press(key, shift)
            tab.wait_for_time(wanted)
            # Paused: the address names the time shown, ready to share.
            self.assertEqual(tab.evaluate("location.hash"), f"#t={float(f'{wanted:.3f}'):g}")

        # Space plays from the start once at the end, and pauses again.
        press(" ")
        time.sleep(0.25)
        press(" ")
        shown = float(tab.page_time())
        self.assertGreater(shown, 0.05, "space did not play")
        self.assertLess(shown, duration, "the play ran to the end in a quarter of a second")
        self.assertEqual(tab.evaluate("document.getElementById('play').textContent"), "Play")

        # A click on the strip puts the cursor under it.
        box = tab.evaluate("""(() => { const r = document.getElementById('strip-box').getBoundingClientRect();
                                      return {left: r.left, width: r.width, y: r.top + 20}; })()""")
        plot_left, plot_width = box["left"] + 30, box["width"] - 38  # the row labels, the right margin
        x = plot_left + 0.25 * plot_width
        for kind in ("mousePressed", "mouseReleased"):
            tab.call("Input.dispatchMouseEvent", type=kind, x=x, y=box["y"], button="left", clickCount=1)
        self.assertAlmostEqual(float(tab.page_time()), 0.25 * duration, delta=0.01)

    def test_the_page_loads_nothing_but_itself(self):
        page = self.preview("offline", LIT)
        tab = self.tab(DESKTOP)
        tab.open(file_url(page, DURING), DURING)
        time.sleep(1.5)  # anything the page loads later, on a timer
        sent, failed = tab.requests()
        others = [url for url in sent if url.split("#")[0] != page.as_uri()]
        self.assertEqual(others, [], f"requests besides the page itself ({len(failed)} failed: {failed})")
        self.assertIn(page.as_uri(), [url.split("#")[0] for url in sent], "the page's own load was not seen")

    def test_the_watched_page_follows_the_pattern(self):
        folder = self.dir / "watched"
        folder.mkdir()
        source = folder / "watched.json"
        source.write_text(pattern(LIT))
        page = folder / "watched.html"
        script = folder / "watched.html.watch.js"
        log = open(WORK_DIR / "korvane-watch.log", "w+")
        self.addCleanup(log.close)
        tool = subprocess.Popen([KORVANE, "preview", str(source), "-o", str(page), "--watch"],
                                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True, preexec_fn=parent_death_signal())
        STARTED.append(tool)
        self.addCleanup(stop_group, tool)

        def output():
            log.seek(0)
            return log.read()

        deadline = time.monotonic() + WAIT
        while not (page.exists() and script.exists()) and tool.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(page.exists() and script.exists(),
                        f"--watch did not write {page.name} and {script.name} "
                        f"(exit status {tool.poll()}):\n{output()}")

        tab = self.tab(DESKTOP)
        tab.open(file_url(page, DURING), DURING)
        self.assert_lit_alone(measure(tab, DURING, "watch-0"), LIT, DURING, "watch-0")
        # No reload while the pattern stays as it is.
        tab.evaluate("window.previewTestMark = true")
        time.sleep(2.5)
        self.assertTrue(tab.evaluate("window.previewTestMark === true"),
                        "the page reloaded though the pattern did not change")

        # The pattern changes as editors save: replaced by a rename, then
        # written over in place.
        for step, (actuator, how) in enumerate([(14, "rename"), (10, "in place")], start=1):
            if how == "rename":
                fresh = folder / "watched.json.new"
                fresh.write_text(pattern(actuator))
                os.rename(fresh, source)
            else:
                with open(source, "w") as f:
                    f.write(pattern(actuator))
            deadline = time.monotonic() + WAIT
            while time.monotonic() < deadline:
                try:
                    if tab.evaluate("window.previewTestMark !== true"):
                        break
                except RuntimeError:  # between two documents
                    pass
                time.sleep(0.1)
            else:
                self.fail(f"the page did not reload within {WAIT} s of the pattern being saved ({how}) "
                          f"(korvane: {output()!r})")
            tab.wait_for_time(DURING)
            name = f"watch-{step}"
            self.assert_lit_alone(measure(tab, DURING, name), actuator, DURING, f"{name}, saved {how}")
            tab.evaluate("window.previewTestMark = true")

        sent, _ = tab.requests()
        polls = [url for url in sent if url.startswith(script.as_uri() + "?")]
        others = [url for url in sent if url.split("#")[0] != page.as_uri() and url not in polls]
        self.assertEqual(others, [], "requests besides the page and its watch script")
        self.assertTrue(polls, f"the page never loaded {script.name}")

        tool.send_signal(signal.SIGINT)
        try:
            status = tool.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.fail(f"korvane preview --watch still runs 5 s after SIGINT:\n{output()}")
        self.assertEqual(status, 0, f"korvane preview --watch after SIGINT:\n{output()}")


def stop_group(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait(timeout=5)


def on_deadline(signum, frame):
    print(f"FAILED: the test ran for more than {DEADLINE} s; stack:", flush=True)
    traceback.print_stack(frame)
    for process in STARTED:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    os._exit(1)


def main():
    global KORVANE
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    KORVANE = sys.argv[1]
    if not CHROMIUM:
        print("Chromium is not installed (scripts/install-deps.sh installs it)")
        return 77
    signal.signal(signal.SIGALRM, on_deadline)
    signal.alarm(DEADLINE)
    started = time.monotonic()
    result = unittest.main(module=__name__, argv=[sys.argv[0], "-v"], exit=False).result
    print(f"{time.monotonic() - started:.1f} s; screenshots in {WORK_DIR}")
    return 0 if result.wasSuccessful() and result.testsRun else 1


if __name__ == "__main__":
    sys.exit(main())
