"""Messaging peer of the gateway tests, run by MailPeer with Debian's python3.

Listens on 127.0.0.1 only: SMTP in plain text, with STARTTLS and with TLS from
the first byte (each in strict ASCII), SMTP in plain text offering SMTPUTF8, and HTTP in plain text and over TLS. Every command and request
it receives is written to stdout as one JSON line, before it is answered, so
that a test can see exactly what arrived. Ends when stdin closes.

Arguments: certificate, key, user name, password, seconds a stalled reply waits,
and optionally the largest message the SMTP servers take (advertised as SIZE;
the "limited" and "quiet" servers always take up to 32 MiB, so that a message
can be large enough to be cut off while its data is on the way) and the number
of messages the "limited" SMTP server (plain text) takes in one session: the next MAIL FROM of that session is answered "421 4.7.0 Too many
messages in this session" and the connection closed, as hosted relays do.
The "quiet" SMTP server (TLS from the first byte) ends a session after as many
messages another way, as asyncio relays do: at the next MAIL FROM it sends the
close alert of its TLS session, without an answer, and keeps TCP open until
the client closes it.
The SMTP servers offer AUTH PLAIN only, as many hosted mail services do.
Recipients steer the SMTP server by their local part: "refuse..." is refused at
RCPT TO, "stall..." is answered only after the stall, "drop..." closes the
connection, "quietclose..." ends the session at RCPT TO without an answer (the
close alert under TLS, the end of the stream in plain text), "taken-then-close..."
has its message taken after DATA and the session ended before the answer,
"reject-data..." has its message refused after DATA, "cut-in-data..." has the
session ended while its data comes in (the server reads none of it for a moment,
then sends the close alert under TLS and closes the stream in plain text, with no
answer), "greylist..."
is put off with "451 4.7.1 Greylisted, please try again later" at RCPT TO. The user name
"echo" is refused with a reply that repeats the password. An HTTP path
"/status/NNN" is answered with that status, every other path with 200.
"""
import asyncio
import base64
import json
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from aiosmtpd.smtp import SMTP, AuthResult

# How long a "cut-in-data" session reads nothing of the data before it ends:
# long enough for the client to fill the buffers on the way, so that part of
# the message is still waiting on its side when the session ends.
CUT_IN_DATA_PAUSE_SECONDS = 0.3

CERT, KEY, USER, PASSWORD = sys.argv[1:5]
STALL_SECONDS = float(sys.argv[5])
LARGE_SIZE_LIMIT = 33554432
SIZE_LIMIT = int(sys.argv[6]) if len(sys.argv) > 6 and int(sys.argv[6]) > 0 else LARGE_SIZE_LIMIT
SESSION_LIMIT = int(sys.argv[7]) if len(sys.argv) > 7 else 10

_out = threading.Lock()


def emit(**event):
    with _out:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


def server_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    return context


class PeerSmtp(SMTP):
    async def smtp_DATA(self, arg):
        if not any(r.split("@")[0].startswith("cut-in-data") for r in self.envelope.rcpt_tos):
            return await super().smtp_DATA(arg)
        self.event_handler.event(self, self.session, "DATACUT", rcpt_tos=self.envelope.rcpt_tos)
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        # The link itself stops reading (under TLS, the socket beneath the
        # TLS session), so that no more than the system buffers is on the way.
        link = self.transport
        tls = getattr(link, "_ssl_protocol", None)
        if tls is not None:
            link = tls._transport
        link.pause_reading()
        await asyncio.sleep(CUT_IN_DATA_PAUSE_SECONDS)
        self.transport.close()


class SmtpHandler:
    def __init__(self, listener):
        self.listener = listener

    def event(self, server, session, command, **details):
        encrypted = session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None
        emit(listener=self.listener, conn=id(session), cmd=command, tls=encrypted, **details)

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        self.event(server, session, "EHLO", arg=hostname)
        return responses

    async def handle_MAIL(self, server, session, envelope, address, options):
        self.event(server, session, "MAIL", arg=address, options=options)
        if self.listener == "limited" and getattr(session, "accepted", 0) >= SESSION_LIMIT:
            # Closed once the answer has gone out: the write below happens
            # before the loop runs this callback, and a close flushes it.
            asyncio.get_running_loop().call_soon(server.transport.close)
            return "421 4.7.0 Too many messages in this session"
        if self.listener == "quiet" and getattr(session, "accepted", 0) >= SESSION_LIMIT:
            # Closed before the answer: the answer is never written.
            server.transport.close()
            return "421 4.7.0 Too many messages in this session"
        envelope.mail_from = address
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        self.event(server, session, "RCPT", arg=address)
        local = address.split("@")[0]
        if local.startswith("refuse"):
            return "550 5.1.1 Mailbox unavailable"
        if local.startswith("greylist"):
            return "451 4.7.1 Greylisted, please try again later"
        if local.startswith("stall"):
            await asyncio.sleep(STALL_SECONDS)
        if local.startswith("drop"):
            server.transport.abort()
            return "421 4.4.2 Closing"
        if local.startswith("quietclose"):
            server.transport.close()
            return "250 OK"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.event(server, session, "DATA", mail_from=envelope.mail_from, rcpt_tos=envelope.rcpt_tos,
                   content=base64.b64encode(envelope.original_content).decode("ascii"))
        if any(r.split("@")[0].startswith("reject-data") for r in envelope.rcpt_tos):
            return "554 5.6.0 Message refused"
        session.accepted = getattr(session, "accepted", 0) + 1
        if any(r.split("@")[0].startswith("taken-then-close") for r in envelope.rcpt_tos):
            server.transport.close()
        return "250 2.0.0 Message accepted"

    async def handle_RSET(self, server, session, envelope):
        self.event(server, session, "RSET")
        return "250 2.0.0 OK"

    async def handle_QUIT(self, server, session, envelope):
        self.event(server, session, "QUIT")
        return "221 2.0.0 Bye"

    def authenticator(self, server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        self.event(server, session, "AUTH", mechanism=mechanism, login=login, password=password)
        if login == "echo":
            return AuthResult(success=False, handled=False, message="535 5.7.8 Bad credentials: " + password)
        return AuthResult(success=login == USER and password == PASSWORD, handled=False)


class HttpHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        emit(listener=self.server.listener, cmd=self.command, path=self.path, headers=dict(self.headers),
             body=base64.b64encode(body).decode("ascii"))
        status = 200
        if self.path.startswith("/status/"):
            status = int(self.path.split("/")[2])
        reply = b'{"ok": true}'
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    do_GET = do_POST = do_PUT = answer

    def log_message(self, *args):
        pass


def http_server(listener, context=None):
    server = ThreadingHTTPServer(("127.0.0.1", 0), HttpHandler)
    server.daemon_threads = True
    server.listener = listener
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


async def smtp_server(loop, listener, require_tls_for_auth, tls_context=None, implicit=None, utf8=False,
                      size_limit=None):
    handler = SmtpHandler(listener)

    def factory():
        return PeerSmtp(handler, hostname="peer.test", ident="Orvanta test peer", loop=loop,
                    tls_context=tls_context, auth_require_tls=require_tls_for_auth,
                    authenticator=handler.authenticator, auth_exclude_mechanism=["LOGIN"],
                    data_size_limit=size_limit or SIZE_LIMIT, enable_SMTPUTF8=utf8)

    server = await loop.create_server(factory, host="127.0.0.1", port=0, ssl=implicit)
    return server.sockets[0].getsockname()[1]


def main():
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    ports = {
        "plain": loop.run_until_complete(smtp_server(loop, "plain", False)),
        "starttls": loop.run_until_complete(smtp_server(loop, "starttls", True, tls_context=server_context())),
        "implicit": loop.run_until_complete(smtp_server(loop, "implicit", False, implicit=server_context())),
        "utf8": loop.run_until_complete(smtp_server(loop, "utf8", False, utf8=True)),
        "limited": loop.run_until_complete(smtp_server(loop, "limited", False, size_limit=LARGE_SIZE_LIMIT)),
        "quiet": loop.run_until_complete(smtp_server(loop, "quiet", False, implicit=server_context(),
                                                     size_limit=LARGE_SIZE_LIMIT)),
        "http": http_server("http"),
        "https": http_server("https", server_context()),
    }

    def wait_for_stdin_close():
        sys.stdin.read()
        loop.call_soon_threadsafe(loop.stop)

    threading.Thread(target=wait_for_stdin_close, daemon=True).start()
    emit(ready=ports)
    loop.run_forever()


if __name__ == "__main__":
    main()
