"""Report receiver for the web-sender tests: takes one multipart POST per
request and stores its fields and file in the given folder.

usage: http_receiver.py FOLDER [CERT KEY]   (with CERT and KEY: HTTPS)
Prints the port it listens on (127.0.0.1), then serves until killed."""

import email.parser
import email.policy
import http.server
import pathlib
import ssl
import sys

folder = pathlib.Path(sys.argv[1])


class Receiver(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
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
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
