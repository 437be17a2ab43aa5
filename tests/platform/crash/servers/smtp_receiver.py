"""SMTP sink for the mail-sender tests: stores each message with its
envelope in FOLDER. With USER and PASSWORD it demands that login.

usage: smtp_receiver.py FOLDER [USER PASSWORD]
Prints the port it listens on (127.0.0.1), then serves until killed."""

import asyncio
import pathlib
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

folder = pathlib.Path(sys.argv[1])
login = tuple(a.encode() for a in sys.argv[2:4]) or None
count = 0


class Sink:
    async def handle_DATA(self, server, session, envelope):
        global count
        count += 1
        (folder / f"message{count}.eml").write_bytes(envelope.original_content)
        auth = session.auth_data
        user = auth.login.decode() if isinstance(auth, LoginPassword) else ""
        (folder / f"envelope{count}.txt").write_text(
            f"{envelope.mail_from}\n{','.join(envelope.rcpt_tos)}\n{user}\n")
        return "250 OK"


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and (auth_data.login, auth_data.password) == login
    return AuthResult(success=ok, handled=False, auth_data=auth_data)


async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(Sink(), authenticator=authenticate if login else None,
                     auth_required=bool(login), auth_require_tls=False),
        "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())
