#!/usr/bin/env python3
"""WebKitWebDriver starts the real app with --automation and reads the page title.

Usage: webdriver_title.py <path to the tavro executable>
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request


def request(method, url, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=60) as resp:
            return resp.status, json.loads(resp.read() or b"null")
    except urllib.error.HTTPError as err:
        return err.code, json.loads(err.read() or b"null")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    binary = os.path.abspath(sys.argv[1])
    port = free_port()
    home = tempfile.mkdtemp(prefix="tavro-webdriver-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"))
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    base = f"http://127.0.0.1:{port}"
    session = None
    try:
        deadline = time.time() + 20
        while True:
            try:
                if request("GET", f"{base}/status")[0] == 200:
                    break
            except OSError:
                pass
            if time.time() > deadline:
                raise SystemExit("WebKitWebDriver did not start")
            time.sleep(0.1)
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "tavro",
            "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]},
        }}}
        status, body = request("POST", f"{base}/session", caps)
        if status != 200:
            raise SystemExit(f"session not created ({status}): {body}")
        session = body["value"]["sessionId"]
        title = None
        deadline = time.time() + 30
        while time.time() < deadline:
            status, body = request("GET", f"{base}/session/{session}/title")
            title = body.get("value") if status == 200 else None
            if title:
                break
            time.sleep(0.2)
        status, url = request("GET", f"{base}/session/{session}/url")
        print(f"title={title!r} url={url.get('value')!r}")
        if title != "tavro":
            raise SystemExit(f"expected the page title 'tavro', got {title!r}")
        if not str(url.get("value", "")).startswith("tavro://localhost/"):
            raise SystemExit(f"expected the app's own page, got {url}")
    finally:
        if session:
            try:
                request("DELETE", f"{base}/session/{session}")
            except OSError:
                pass
        driver.terminate()
        driver.wait(timeout=10)
        subprocess.run(["rm", "-rf", home], check=False)


if __name__ == "__main__":
    main()
