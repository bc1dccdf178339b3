#!/usr/bin/python3
"""Loopback HTTPS stand-in for the beauty-scoring service, for the client's tests.

usage: fake_scoring_service.py CERT KEY BEHAVIOUR RECORD PORTFILE

CERT and KEY "-": plain HTTP instead of HTTPS (a stand-in for a third party's server).
BEHAVIOUR is a JSON file: {"upload": {"status": 200, "body": "...", "delay": 0,
                                      "size": 0, "location": ""},
                           "process": {...}}
  "upload" answers the paths under /api/image/, "process" every other path; "delay" is in
  seconds before the answer; "size" > 0 pads the body with blanks to that many bytes (sent
  in pieces, so that a client may give up early); "location" adds that Location header;
  "hold_while" names a file: while it exists (60 s at the most) the answer waits.
Each request read is appended to RECORD as one JSON line: method, path (with the query),
headers (name and value pairs in the order received) and body (Latin-1 text).
The chosen port is written to PORTFILE once the server listens.
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time

cert, key, behaviour_path, record_path, port_path = sys.argv[1:6]
with open(behaviour_path, encoding="utf-8") as f:
    behaviour = json.load(f)
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        self.serve("POST")

    def do_GET(self):
        self.serve("GET")

    def serve(self, method):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with lock, open(record_path, "a", encoding="utf-8") as f:
            f.write(json.dumps({"method": method, "path": self.path, "headers": self.headers.items(),
                                "body": body.decode("latin-1")}) + "\n")
        answer = behaviour.get("upload" if self.path.startswith("/api/image/") else "process",
                               {"status": 404, "body": ""})
        time.sleep(answer.get("delay", 0))
        hold = answer.get("hold_while", "")
        held_until = time.monotonic() + 60
        while hold and os.path.exists(hold) and time.monotonic() < held_until:
            time.sleep(0.05)
        payload = answer.get("body", "").encode("utf-8")
        size = max(len(payload), answer.get("size", 0))
        try:
            self.send_response(answer.get("status", 200))
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(size))
            if answer.get("location"):
                self.send_header("Location", answer["location"])
            self.end_headers()
            self.wfile.write(payload)
            padding = size - len(payload)
            piece = b" " * (1 << 20)
            while padding > 0:
                n = min(padding, len(piece))
                self.wfile.write(piece[:n])
                padding -= n
        except OSError:
            pass  # the client gave up waiting

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if cert != "-":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_path + ".part", "w", encoding="utf-8") as f:
    f.write(str(server.server_address[1]))
os.rename(port_path + ".part", port_path)
server.serve_forever()
