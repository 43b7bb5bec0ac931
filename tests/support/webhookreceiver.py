#!/usr/bin/python3
"""A webhook receiver for the tests, on 127.0.0.1 and a free port. Each request it gets is a line
of JSON appended to a log file, written before it answers: the id and moment headers, whether
the signature checks out under the secret, the status it answers and the body. It answers 200,
or 500 to the first N requests (--fail N), or never (--hang), or after a pause (--slow SECONDS).
Prints its port, then serves until its standard input closes."""
import argparse
import hashlib
import hmac
import http.server
import json
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("--secret-file", required=True)
    parser.add_argument("--fail", type=int, default=0)
    parser.add_argument("--hang", action="store_true")
    parser.add_argument("--slow", type=float, default=0.0)
    arguments = parser.parse_args()
    with open(arguments.secret_file, "rb") as file:
        secret = file.read().strip()
    lock = threading.Lock()
    seen = [0]
    stopping = threading.Event()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            expected = "sha256=" + hmac.new(secret, body, hashlib.sha256).hexdigest()
            given = self.headers.get("X-Bilhetador-Assinatura", "")
            with lock:
                seen[0] += 1
                status = 500 if seen[0] <= arguments.fail else 200
                try:
                    parsed = json.loads(body)
                except ValueError:
                    parsed = None
                entry = {"id": self.headers.get("X-Bilhetador-Id"),
                         "moment": self.headers.get("X-Bilhetador-Momento"),
                         "valid": hmac.compare_digest(expected, given),
                         "status": status, "body": parsed}
                with open(arguments.log, "a") as log:
                    log.write(json.dumps(entry) + "\n")
            if arguments.hang:
                stopping.wait()
                return
            if arguments.slow:
                time.sleep(arguments.slow)
            answer = b"recebido" if status == 200 else b"falha de teste"
            self.send_response(status)
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            self.wfile.write(answer)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()
    stopping.set()
    server.shutdown()


if __name__ == "__main__":
    main()
