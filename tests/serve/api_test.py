#!/usr/bin/env python3
"""The service console's HTTP API against a running `korvex serve`: every
request, every kind of bad request, the bearer token, a failing controller
and the tree's names.

usage: api_test.py KORVEX SAMPLE_MACHINE WORK
"""
import http.client
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from console import Console, fail  # noqa: E402

korvex, sample, work = sys.argv[1:4]
failures = []
checks = [0]


def check(what, condition, detail=""):
    checks[0] += 1
    if not condition:
        failures.append("%s %s" % (what, detail))


def expect(console, what, method, path, status, test=None, **kwargs):
    got, document, response = console.request(method, path, **kwargs)
    check(what, got == status, "-> %s %r (expected %s)" % (got, document, status))
    if got == status and test is not None:
        try:
            ok = test(document, response)
        except (KeyError, TypeError, IndexError) as error:
            ok, document = False, "%r: %r" % (error, document)
        check(what, ok, "-> %r" % (document,))
    return document


def error_is(code):
    return lambda doc, _: set(doc) == {"error", "text"} and doc["error"] == code and doc["text"]


JSON = {"Content-Type": "application/json"}

# ---------------------------------------------------------------- plain machine
console = Console(korvex, sample, os.path.join(work, "plain"),
                  script="setraw XParkPos 123456\nsetraw MachineName ABC\nsim table ParCmdLine 10\n"
                         "sim wave YParkPos 0 sine 1000 50000 100000",
                  serve_args=["--writable", "TDiaD", "--writable", "xpark*", "--interval", "100"])
c = console
cases = [
    # (what, method, path, status, test, extra)
    ("the page", "GET", "/", 200,
     lambda d, r: b"KORVEX service console" in d and r.getheader("Content-Type").startswith("text/html"), {}),
    ("its script", "GET", "/console.js", 200,
     lambda d, r: "javascript" in r.getheader("Content-Type"), {}),
    ("dygraphs", "GET", "/dygraph.min.js", 200, None, {}),
    ("a file that is not the page's", "GET", "/passwd", 404, None, {}),
    ("a path outside", "GET", "/../../etc/passwd", 404, None, {}),
    ("names by glob", "GET", "/api/names?match=xpark*", 200,
     lambda d, _: d["total"] == len(d["names"]) >= 1 and d["names"][0] == {
         "name": "XParkPos", "handle": d["names"][0]["handle"], "type": "QZREAL", "unit": "[mm]",
         "elements": 1, "writable": True} and isinstance(d["names"][0]["handle"], int), {}),
    ("names: the limit", "GET", "/api/names?match=*&limit=5", 200,
     lambda d, _: len(d["names"]) == 5 and d["total"] == 253, {}),
    ("names: the default limit", "GET", "/api/names?match=*", 200,
     lambda d, _: len(d["names"]) == 200, {}),
    ("names: a page further", "GET", "/api/names?match=*&limit=10&offset=250", 200,
     lambda d, _: len(d["names"]) == 3 and d["total"] == 253, {}),
    ("names: none match", "GET", "/api/names?match=nothing*", 200,
     lambda d, _: d == {"names": [], "total": 0}, {}),
    ("names: case does not matter", "GET", "/api/names?match=TDIAD", 200,
     lambda d, _: [n["name"] for n in d["names"]] == ["TDiaD"], {}),
    ("names: a limit that is no number", "GET", "/api/names?match=*&limit=x", 400, error_is(13), {}),
    ("names: a limit too large", "GET", "/api/names?match=*&limit=9999999999", 400, error_is(3), {}),
    ("names: a negative offset", "GET", "/api/names?match=*&offset=-1", 400, error_is(13), {}),
    ("a value", "GET", "/api/value/XParkPos", 200,
     lambda d, _: d == {"handle": d["handle"], "name": "XParkPos", "index": 0, "raw": 123456,
                        "text": d["text"], "unit": "[mm]"} and d["text"].strip() == "123.456", {}),
    ("a text value", "GET", "/api/value/MachineName", 200, lambda d, _: d["raw"] == "ABC", {}),
    ("a value by another case", "GET", "/api/value/xparkpos", 200,
     lambda d, _: d["raw"] == 123456, {}),
    ("an unknown name", "GET", "/api/value/NoSuchName", 404, error_is(6), {}),
    ("an index that is no number", "GET", "/api/value/XParkPos?index=one", 400, error_is(13), {}),
    ("an index past the table", "GET", "/api/value/XParkPos?index=1", 400, error_is(3), {}),
    ("a name not in Latin-1", "GET", "/api/value/%E2%82%AC", 404, error_is(6), {}),
    ("a table", "GET", "/api/table/XParkPos", 200,
     lambda d, _: d["elements"] == 1 and [v["raw"] for v in d["values"]] == [123456], {}),
    ("a table: too many at once", "GET", "/api/table/XParkPos?count=501", 400, error_is(3), {}),
    ("a table of an unknown name", "GET", "/api/table/Nothing", 404, error_is(6), {}),
    ("the units", "GET", "/api/units", 200, lambda d, _: d == {"inch1": 0, "inch2": 0}, {}),
    ("the units: not JSON", "POST", "/api/units", 400, error_is(7),
     {"raw_body": "inch", "headers": JSON}),
    ("the units: no truth", "POST", "/api/units", 400, error_is(13), {"body": {"inch": 1}}),
    ("a POST as a form", "POST", "/api/units", 400, error_is(13),
     {"raw_body": "inch=true", "headers": {"Content-Type": "application/x-www-form-urlencoded"}}),
    ("a POST without a type", "POST", "/api/input/TDiaD", 400, error_is(13),
     {"raw_body": '{"text":"1"}'}),
    ("input for a name not writable", "POST", "/api/input/YParkPos", 403, error_is(2),
     {"body": {"text": "1"}}),
    ("input for an unknown name", "POST", "/api/input/NoSuchName", 404, error_is(6),
     {"body": {"text": "1"}}),
    ("input: not an object", "POST", "/api/input/TDiaD", 400, error_is(7), {"body": [1]}),
    ("input: broken JSON", "POST", "/api/input/TDiaD", 400, error_is(7),
     {"raw_body": '{"text":', "headers": JSON}),
    ("input: no text", "POST", "/api/input/TDiaD", 400, error_is(13), {"body": {"index": 1}}),
    ("input: a number for text", "POST", "/api/input/TDiaD", 400, error_is(13), {"body": {"text": 5}}),
    ("input: a negative index", "POST", "/api/input/TDiaD", 400, error_is(13),
     {"body": {"text": "1", "index": -1}}),
    ("input: an index too large", "POST", "/api/input/TDiaD", 400, error_is(3),
     {"body": {"text": "1", "index": 70000}}),
    ("input: preview not a truth", "POST", "/api/input/TDiaD", 400, error_is(13),
     {"body": {"text": "1", "preview": "yes"}}),
    ("input: a text the controller cannot store", "POST", "/api/input/TDiaD", 400, error_is(13),
     {"body": {"text": "1\u20ac"}}),
    ("input: a text too long", "POST", "/api/input/TDiaD", 400, error_is(4),
     {"body": {"text": "1" * 300}}),
    ("a body too large", "POST", "/api/input/TDiaD", 413, None,
     {"raw_body": "x" * 100000, "headers": JSON}),
    ("lint findings", "GET", "/api/lint", 200,
     lambda d, _: isinstance(d["findings"], list) and all(
         set(f) == {"file", "line", "caption", "text"} for f in d["findings"]), {}),
    ("an unknown request", "GET", "/api/nothing", 404, error_is(12), {}),
    ("a method the path does not take", "DELETE", "/api/value/XParkPos", 404, error_is(12), {}),
    ("another host's name", "GET", "/api/names", 403, error_is(2), {"headers": {"Host": "evil.example"}}),
    ("events without names", "GET", "/api/events", 400, error_is(11), {}),
]
for what, method, path, status, test, extra in cases:
    expect(c, what, method, path, status, test, **extra)

# Inch and back: the value's text and unit follow the switch.
expect(c, "inch on", "POST", "/api/units", 200, lambda d, _: d == {"inch1": 1, "inch2": 1},
       body={"inch": True})
expect(c, "a value in inch", "GET", "/api/value/XParkPos", 200,
       lambda d, _: d["unit"] == "[inch]" and d["raw"] == 123456)
expect(c, "inch off", "POST", "/api/units", 200, lambda d, _: d == {"inch1": 0, "inch2": 0},
       body={"inch": False})

# Checked input: the preview names the line and sends nothing; the input
# sends it; the check refuses what the controller would misread.
before = c.get("/api/value/ParCmdLine?index=4")[1]
expect(c, "a preview", "POST", "/api/input/TDiaD", 200,
       lambda d, _: d == {"error": 0, "text": "", "sent": ["T5D1.2"]},
       body={"text": "1.2", "index": 4, "preview": True})
expect(c, "a preview sends nothing", "GET", "/api/value/ParCmdLine?index=4", 200,
       lambda d, _: d["raw"] == before["raw"])
expect(c, "input: not a number", "POST", "/api/input/TDiaD", 400,
       lambda d, _: d["error"] == 13 and d["sent"] == [], body={"text": "1.2x", "index": 4})
expect(c, "input: out of range", "POST", "/api/input/TDiaD", 400,
       lambda d, _: d["error"] == 3 and d["sent"] == [], body={"text": "99999", "index": 4})
expect(c, "an input", "POST", "/api/input/TDiaD", 200,
       lambda d, _: d == {"error": 0, "text": "", "sent": ["T5D1.2"]}, body={"text": "1.2", "index": 4})
expect(c, "the input reached the controller", "GET", "/api/value/ParCmdLine?index=4", 200,
       lambda d, _: d["raw"] == "T5D1.2")

# Live values: every value at once, then the changes; an input shows
# within the stream's next pass.
status, found = c.events("/api/events?names=XParkPos,MachineName", 2)
check("events: every value at once", status == 200 and
      sorted((d["name"], d["raw"]) for _, d in found) == [("MachineName", "ABC"), ("XParkPos", 123456)],
      repr(found))
status, found = c.events("/api/events?names=YParkPos", 4)
check("events: a waving value changes", status == 200 and len({d["raw"] for _, d in found}) >= 3,
      repr(found))
for what, path, status_expected, code in [
        ("events: an unknown name", "/api/events?names=XParkPos,NoSuchName", 404, 6),
        ("events: an empty name", "/api/events?names=XParkPos,,TDiaD", 400, 13),
        ("events: an index that is no number", "/api/events?names=XParkPos&index=x", 400, 13),
        ("events: an index past the table", "/api/events?names=XParkPos&index=3", 400, 3)]:
    status, document = c.events(path, 1)
    check(what, status == status_expected and document["error"] == code, "-> %s %r" % (status, document))

stream = http.client.HTTPConnection(c.host, c.port, timeout=10)
stream.request("GET", "/api/events?names=XParkPos")
response = stream.getresponse()


def next_event(seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            line = response.fp.readline().decode()
        except TimeoutError:
            return None
        if not line:
            return None
        if line.startswith("data: "):
            return json.loads(line[6:])
    return None


first = next_event()
expect(c, "input for the stream", "POST", "/api/input/XParkPos", 200,
       lambda d, _: d["error"] == 0, body={"text": "2.5"})
changed = next_event()
check("events: an input shows in the stream", first and changed and first["raw"] == 123456 and
      changed["raw"] == 2500, "%r %r" % (first, changed))
stream.close()

code = c.stop()
check("serve leaves on SIGTERM", code == 130 and "leaving" in c.stderr, "%s %s" % (code, c.stderr))

# ---------------------------------------------------------------- a token
token_file = os.path.join(work, "token")
os.makedirs(work, exist_ok=True)
with open(token_file, "w") as out:
    out.write("s3cret-token-for-tests\n")
c = Console(korvex, sample, os.path.join(work, "token-run"), serve_args=["--token-file", token_file])
good = "Bearer s3cret-token-for-tests"
for what, path, headers, status in [
        ("no token", "/api/names?match=x*", {}, 401),
        ("no token for the page", "/", {}, 401),
        ("a wrong token", "/api/names?match=x*", {"Authorization": "Bearer s3cret-token-for-test"}, 401),
        ("a token of another scheme", "/api/names?match=x*", {"Authorization": "Basic s3cret-token-for-tests"}, 401),
        ("the token", "/api/names?match=x*", {"Authorization": good}, 200),
        ("the token in the query", "/api/names?match=x*&access_token=s3cret-token-for-tests", {}, 200),
        ("the token as the page's cookie", "/api/names?match=x*", {"Cookie": "a=b; korvex_token=s3cret-token-for-tests"}, 200),
        ("the token for events", "/api/events?names=XParkPos", {"Authorization": good}, 200)]:
    if path.startswith("/api/events"):
        status_got, _ = c.events(path, 1, headers=headers)
        check(what, status_got == status, "-> %s" % status_got)
        continue
    got, document, response = c.get(path, headers=headers)
    check(what, got == status, "-> %s %r" % (got, document))
    if status == 401:
        check(what + " (challenge)", response.getheader("WWW-Authenticate", "").startswith("Bearer")
              and document["error"] == 2, repr(document))
got, _, response = c.get("/?access_token=s3cret-token-for-tests")
check("the page keeps the token", got == 200 and "korvex_token=s3cret-token-for-tests" in
      response.getheader("Set-Cookie", "") and "HttpOnly" in response.getheader("Set-Cookie", ""))
c.stop()

# ---------------------------------------------------------------- a failing controller
c = Console(korvex, sample, os.path.join(work, "failing"),
            script="check\nsim fail ReadByHandle 1000000", serve_args=[])
expect(c, "a value the controller fails", "GET", "/api/value/XParkPos", 502, error_is(15))
expect(c, "a table the controller fails", "GET", "/api/table/XParkPos", 200,
       lambda d, _: d["values"] == [{"index": 0, "error": 15, "text": d["values"][0]["text"]}])
status, found = c.events("/api/events?names=XParkPos", 1)
check("events: a failing value", status == 200 and found and found[0][0] == "failed" and
      found[0][1]["error"] == 15, repr(found))
check("a failing controller leaves the server up", c.stop() == 130)

# ---------------------------------------------------------------- the structure tree
c = Console(korvex, sample, os.path.join(work, "tree"), structures=True, serve_args=[])
started = time.monotonic()
expect(c, "tree names", "GET", "/api/names?match=*Achsen_Data_4*&limit=1000", 200,
       lambda d, _: d["total"] > 100 and len(d["names"]) == 1000)
elapsed = time.monotonic() - started
total = expect(c, "all the tree's names", "GET", "/api/names?match=*&limit=0", 200,
               lambda d, _: d["total"] > 56000 and d["names"] == [])
# The names without a number come last.
document = c.get("/api/names?match=*&limit=5&offset=%d" % ((total or {}).get("total", 5) - 5))[1]
unnumbered = [n for n in (document or {}).get("names", []) if n["handle"] is None]
if unnumbered:
    name = unnumbered[0]["name"]
    expect(c, "a field without a number", "GET", "/api/value/" + name, 200,
           lambda d, _: d["handle"] is None and d["name"] == name)
else:
    check("fields without a number are found", False)
c.stop()
print("tree search over the whole tree, end to end: %.0f ms" % (elapsed * 1000))

for failure in failures:
    print("FAIL:", failure)
print("%d passed, %d failed" % (checks[0] - len(failures), len(failures)))
sys.exit(1 if failures else 0)
