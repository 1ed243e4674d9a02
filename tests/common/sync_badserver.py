#!/usr/bin/python3
"""A server that misbehaves in one chosen way, for the sync's error paths.

    sync_badserver.py MODE     prints the port it listens on, then serves

MODE: 401, 403, 404, 500 (every request), redirectloop, cut (a body cut off
mid-way), huge (a 50 MB answer), badxml, hang (never answers), 412 (a
working server that refuses every PUT as changed meanwhile), many (a
working server whose calendar holds 100,000 events).
"""
import re
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

mode = sys.argv[1]
MANY = 100000

PRINCIPAL = """<?xml version="1.0"?><d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"
 xmlns:card="urn:ietf:params:xml:ns:carddav"><d:response><d:href>{path}</d:href><d:propstat><d:prop>
<d:current-user-principal><d:href>/p/</d:href></d:current-user-principal>
<c:calendar-home-set><d:href>/p/</d:href></c:calendar-home-set>
<card:addressbook-home-set><d:href>/p/</d:href></card:addressbook-home-set>
</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>"""

HOME = """<?xml version="1.0"?><d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav"
 xmlns:card="urn:ietf:params:xml:ns:carddav">
<d:response><d:href>/p/cal/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/><c:calendar/></d:resourcetype>
</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
<d:response><d:href>/p/card/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/><card:addressbook/></d:resourcetype>
</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>"""


def day(n):
    import datetime
    return (datetime.date(2000, 1, 1) + datetime.timedelta(days=n)).strftime("%Y%m%d")


def event(n):
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:e%d\r\nDTSTAMP:20260101T000000Z\r\n"
            "DTSTART;VALUE=DATE:%s\r\nSUMMARY:予定%d\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n") % (n, day(n), n)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", headers=None):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        n = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(n).decode("utf-8", "replace")

    def handle_any(self):
        req = self.body()
        if mode in ("401", "403", "404", "500"):
            return self.send(int(mode), "no", {"WWW-Authenticate": 'Basic realm="x"'} if mode == "401" else None)
        if mode == "redirectloop":
            return self.send(301, "", {"Location": self.path})
        if mode == "hang":
            time.sleep(600)
            return
        if mode == "cut":
            self.send_response(207)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b'<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">' + b" " * 1000)
            self.wfile.flush()
            self.close_connection = True
            return
        if mode == "huge":
            size = 50 << 20
            self.send_response(207)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = b" " * (1 << 20)
            try:
                for _ in range(50):
                    self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass
            return
        if mode == "badxml":
            return self.send(207, '<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"><d:response><d:href>/p/<')
        # A working server, more or less.
        if self.command == "PROPFIND":
            if self.path in ("/", "/.well-known/caldav", "/.well-known/carddav"):
                return self.send(207, PRINCIPAL.format(path=self.path))
            if self.path == "/p/" and self.headers.get("Depth") == "0":
                return self.send(207, PRINCIPAL.format(path="/p/"))
            if self.path == "/p/":
                return self.send(207, HOME)
            return self.send(404)
        if self.command == "REPORT" and "sync-collection" in req:
            out = ['<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">']
            if mode == "many" and self.path == "/p/cal/":
                for n in range(MANY):
                    out.append('<d:response><d:href>/p/cal/e%d.ics</d:href><d:propstat><d:prop><d:getetag>"%d"</d:getetag>'
                               '</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>' % (n, n))
            out.append("<d:sync-token>http://x/1</d:sync-token></d:multistatus>")
            return self.send(207, "".join(out))
        if self.command == "REPORT":
            out = ['<?xml version="1.0"?><d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">']
            for href in re.findall(r"<d:href>([^<]*)</d:href>", req):
                m = re.search(r"/e(\d+)\.ics$", href)
                if m:
                    n = int(m.group(1))
                    out.append('<d:response><d:href>%s</d:href><d:propstat><d:prop><d:getetag>"%d"</d:getetag>'
                               '<c:calendar-data>%s</c:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status>'
                               '</d:propstat></d:response>' % (href, n, event(n)))
            out.append("</d:multistatus>")
            return self.send(207, "".join(out))
        if self.command == "PUT":
            return self.send(412 if mode == "412" else 201, "", {"ETag": '"1"'})
        if self.command == "DELETE":
            return self.send(412 if mode == "412" else 204)
        return self.send(405)

    do_GET = do_PUT = do_DELETE = do_PROPFIND = do_REPORT = do_MKCOL = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
