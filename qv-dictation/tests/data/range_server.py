"""A loopback HTTPS server of one file for the download tests.

Usage: range_server.py CERT KEY FILE LOG MODE
MODE: "whole" (honours Range), "cut" (the first full transfer stops half way, later
requests honour Range), "ignore-range" (always sends the whole file with 200).
Prints the port on its first line, then serves until killed. Every request's Range
header (or "-") is appended to LOG, one per line.
"""
import http.server
import ssl
import sys
import threading

cert, key, path, log, mode = sys.argv[1:6]
body = open(path, "rb").read()
state = {"cut_done": False}
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        rng = self.headers.get("Range")
        with lock:
            with open(log, "a") as f:
                f.write((rng or "-") + "\n")
        if rng and mode != "ignore-range" and rng.startswith("bytes="):
            start = int(rng[len("bytes="):].split("-")[0])
            if start >= len(body):
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % len(body))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            part = body[start:]
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body)))
            self.send_header("Content-Length", str(len(part)))
            self.end_headers()
            self.wfile.write(part)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        with lock:
            cut = mode == "cut" and not state["cut_done"]
            state["cut_done"] = True
        if cut:
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
            return
        self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A client that hangs up mid-transfer is what some tests are about.
        pass


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
