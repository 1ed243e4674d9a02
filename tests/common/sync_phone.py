#!/usr/bin/python3
"""Another client on the same server, as a phone would be: plain HTTP from
the standard library, and the cards and events read back by vobject and
icalendar.

    sync_phone.py BASE USER PASSWORD put PATH  (body on stdin; prints the ETag)
    sync_phone.py BASE USER PASSWORD get PATH
    sync_phone.py BASE USER PASSWORD delete PATH
    sync_phone.py BASE USER PASSWORD list COLLECTION     (one path per line)
    sync_phone.py BASE USER PASSWORD events COLLECTION   (JSON: every event read by icalendar)
    sync_phone.py BASE USER PASSWORD cards COLLECTION    (JSON: every card read by vobject)
"""
import base64
import json
import sys
import urllib.request
import xml.etree.ElementTree as ET

base, user, password, command, path = sys.argv[1:6]
auth = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


def request(method, path, body=None, headers=None):
    url = base.rstrip("/") + path
    req = urllib.request.Request(url, data=body, method=method)
    req.add_header("Authorization", auth)
    for k, v in (headers or {}).items():
        req.add_header(k, v)
    try:
        with urllib.request.urlopen(req) as r:
            return r.status, r.headers, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read()


def members(collection):
    body = b'<?xml version="1.0"?><propfind xmlns="DAV:"><prop><getetag/></prop></propfind>'
    status, _, data = request("PROPFIND", collection, body, {"Depth": "1", "Content-Type": "application/xml"})
    assert status == 207, status
    out = []
    for resp in ET.fromstring(data).findall("{DAV:}response"):
        href = urllib.parse.unquote(resp.find("{DAV:}href").text)
        if href.rstrip("/") != collection.rstrip("/"):
            out.append(href)
    return sorted(out)


if command == "put":
    status, headers, _ = request("PUT", path, sys.stdin.buffer.read())
    print(headers.get("ETag", ""))
    sys.exit(0 if status in (200, 201, 204) else 1)
elif command == "get":
    status, _, data = request("GET", path)
    sys.stdout.buffer.write(data)
    sys.exit(0 if status == 200 else 1)
elif command == "delete":
    status, _, _ = request("DELETE", path)
    sys.exit(0 if status in (200, 204) else 1)
elif command == "list":
    print("\n".join(members(path)))
elif command == "events":
    import icalendar
    out = []
    for href in members(path):
        _, _, data = request("GET", href)
        cal = icalendar.Calendar.from_ical(data)
        for ev in cal.walk("VEVENT"):
            start = ev.get("DTSTART").dt
            out.append({"href": href, "uid": str(ev.get("UID")), "summary": str(ev.get("SUMMARY", "")),
                        "description": str(ev.get("DESCRIPTION", "")), "start": start.isoformat(),
                        "allday": not hasattr(start, "hour"), "alarms": len(ev.walk("VALARM"))})
    print(json.dumps(out, ensure_ascii=False))
elif command == "cards":
    import vobject
    out = []
    for href in members(path):
        _, _, data = request("GET", href)
        card = vobject.readOne(data.decode("utf-8"))
        c = card.contents
        out.append({"href": href, "fn": card.fn.value,
                    "tel": [t.value for t in c.get("tel", [])],
                    "categories": [v for cat in c.get("categories", []) for v in cat.value],
                    "phonetic": [p.value for k, ps in c.items() if k.startswith("x-phonetic") for p in ps],
                    "uid": card.uid.value if "uid" in c else ""})
    print(json.dumps(out, ensure_ascii=False))
else:
    sys.exit(f"unknown command {command}")
