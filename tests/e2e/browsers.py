"""Real browsers as devices: the page of tests/e2e/devicepage, served by the node from a web folder of the test
together with the terminal emulator it draws with, opened headless by Chromium or Firefox, each with a profile
and home folder of its own, and a collector on 127.0.0.1 to which the page posts what it saw."""
import json
import os
import queue
import shutil
import signal
import subprocess
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

from nodeproc import LIMIT

SOURCE = Path(os.environ["VANTLE_SOURCE_DIR"])
PAGE = SOURCE / "tests" / "e2e" / "devicepage"
# Where scripts/setup.sh installs it.
XTERM = SOURCE / "build" / "xterm-cache" / "node_modules" / "@xterm" / "xterm"
BROWSERS = ("chromium", "firefox-esr")


def unavailable(browser):
    """Why the browser cannot run the page here, or None when it can."""
    if shutil.which(browser) is None:
        return f"{browser} is not installed (scripts/setup.sh installs it)"
    if not (XTERM / "lib" / "xterm.js").is_file():
        return (f"@xterm/xterm is not installed at {XTERM} (scripts/setup.sh installs it there when it can reach "
                "the npm registry)")
    return None


def web_folder(folder):
    """A folder for the node's --web with the page and the terminal emulator's script and style."""
    folder.mkdir()
    for source in (*PAGE.iterdir(), XTERM / "lib" / "xterm.js", XTERM / "css" / "xterm.css"):
        shutil.copy(source, folder)
    return folder


class Collector:
    """Takes the page's reports, one JSON object per POST, in the order they come."""

    def __init__(self):
        reports = queue.Queue()

        class Handler(BaseHTTPRequestHandler):
            def do_POST(self):
                reports.put(json.loads(self.rfile.read(int(self.headers["Content-Length"]))))
                self.send_response(204)
                # The page's origin is the node's, another port than this one.
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

            def log_message(self, *arguments):
                pass

        self.reports = reports
        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def next(self, kind, limit=LIMIT):
        """The page's next report, which must be of the kind; a failure the page reports fails the test."""
        try:
            report = self.reports.get(timeout=limit)
        except queue.Empty:
            raise AssertionError(f"the page reported no {kind} within {limit} s") from None
        assert report["kind"] != "failed", f"the page failed: {report['error']}"
        assert report["kind"] == kind, report
        return report

    def close(self):
        self.server.shutdown()
        self.server.server_close()


# Preferences that keep Firefox from asking anything or reaching out on its own.
FIREFOX_PREFERENCES = {
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.disabledForTesting": True,
    "network.proxy.type": 0,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "browser.safebrowsing.update.enabled": False,
    "extensions.update.enabled": False,
}


class Browser:
    """One browser started headless on a page, its output in a log file; ended by its process id."""

    def __init__(self, name, folder, url):
        folder.mkdir()
        home, profile = folder / "home", folder / "profile"
        home.mkdir()
        profile.mkdir()
        environment = {
            "PATH": os.environ["PATH"],
            "HOME": str(home),
            "XDG_CONFIG_HOME": str(home / ".config"),
            "XDG_CACHE_HOME": str(home / ".cache"),
            "XDG_RUNTIME_DIR": str(home),
            "LANG": "C.UTF-8",
            "MOZ_HEADLESS": "1",
        }
        if name == "chromium":
            command = ["chromium", "--headless", f"--user-data-dir={profile}", "--no-first-run",
                       "--no-default-browser-check", "--disable-gpu", "--disable-extensions", "--disable-sync",
                       "--disable-background-networking", "--disable-component-update", "--no-proxy-server",
                       "--disable-dev-shm-usage"]
            # Chromium's sandbox refuses to run as root.
            if os.geteuid() == 0:
                command.append("--no-sandbox")
        else:
            (profile / "user.js").write_text("".join(
                f"user_pref({json.dumps(key)}, {json.dumps(value)});\n" for key, value in FIREFOX_PREFERENCES.items()))
            command = ["firefox-esr", "--headless", "--no-remote", "--profile", str(profile)]
        self.log_path = folder / "browser.log"
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen([*command, url], env=environment, stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=subprocess.STDOUT, start_new_session=True)

    def stop(self):
        """Ends the browser, then whatever of its helper processes outlived it (they share its process group)."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=LIMIT)
            except subprocess.TimeoutExpired:
                pass
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


def page_address(port, **asked):
    return f"http://127.0.0.1:{port}/?" + urllib.parse.urlencode(asked)
