"""Report receiver for the web-sender tests: takes one multipart POST per
request and stores its fields and file in the given folder.

usage: http_receiver.py FOLDER [--login USER:PASSWORD] [CERT KEY]
With --login it demands that HTTP Basic login; with CERT and KEY it speaks HTTPS.
Prints the port it listens on (127.0.0.1), then serves until killed."""

import email.parser
import email.policy
import http.server
import pathlib
import ssl
import base64
import sys

args = sys.argv[1:]
folder = pathlib.Path(args.pop(0))
login = None
if args and args[0] == "--login":
    login = "Basic " + base64.b64encode(args[1].encode()).decode()
    args = args[2:]


class Receiver(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if login and self.headers.get("Authorization") != login:
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="reports"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        head = f"Content-Type: {self.headers.get('Content-Type')}\r\n\r\n".encode()
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
        fields = []
        for part in message.iter_parts():
            name = part.get_param("name", header="content-disposition")
            filename = part.get_filename()
            payload = part.get_payload(decode=True)
            if filename:
                (folder / filename).write_bytes(payload)
            else:
                fields.append(f"{name}={payload.decode()}")
        (folder / "fields.txt").write_text("\n".join(fields) + "\n")
        (folder / "request.txt").write_text(
            f"{self.path}\n{self.headers.get('Authorization', '')}\n")
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"OK")

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Receiver)
if len(args) == 2:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args[0], args[1])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
