#!/usr/bin/env python3
"""The published schema against the documents pelliton-cli writes: each sample validates, and
each of a set of faults in them is refused, so the schema holds what the documents promise.

  json_schema_test.py SAMPLES_DIR"""

import copy
import json
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lab"))
from json_check import load_schema, problems  # noqa: E402


def broken(name, change):
    def apply(document):
        document = copy.deepcopy(document)
        change(document)
        return document
    return name, apply


def drop(key):
    return lambda d: d.pop(key)


def put(path, value):
    def change(d):
        *parents, last = path
        for p in parents:
            d = d[p]
        d[last] = value
    return change


# (sample, fault, change): each changed document must fail.
FAULTS = [
    ("answered",) + broken("no version", drop("version")),
    ("answered",) + broken("version 1", put(["version"], 1)),
    ("answered",) + broken("a field the schema does not know", put(["extra"], 1)),
    ("answered",) + broken("no steps", drop("steps")),
    ("answered",) + broken("a step outcome of another kind", put(["steps", 0, "outcome"], "maybe")),
    ("answered",) + broken("a count that is text", put(["steps", 0, "findings", "count"], "1")),
    ("answered",) + broken("a finding the schema does not type",
                           put(["steps", 0, "findings", "mystery"], "x")),
    ("answered",) + broken("a finding key with a hyphen",
                           put(["steps", 0, "findings", "http-status"], 200)),
    ("answered",) + broken("status 0 without an answer",
                           put(["verdict", "target_answers"], False)),
    ("answered",) + broken("an expert address without the anchor",
                           put(["verdict", "expert_url"], "http://speed.test/expert.php")),
    ("answered",) + broken("a speed figure in a troubleshooting run", put(["figure"], None)),
    ("answered",) + broken("a start time in local time",
                           put(["started_at"], "2025-01-15 11:00:00")),
    ("gateway-down",) + broken("status 0 for a fault", put(["exit_status"], 0)),
    ("gateway-down",) + broken("a status of bad usage", put(["exit_status"], 2)),
    ("gateway-down",) + broken("no verdict key", drop("verdict")),
    ("download",) + broken("status 0 without a figure", put(["figure"], None)),
    ("download",) + broken("a speed that is no number", put(["figure", "kbps"], "fast")),
    ("download",) + broken("a negative byte count", put(["figure", "bytes"], -1)),
    ("download",) + broken("a latency that is no number", put(["figure", "latency_ms"], "low")),
    ("download",) + broken("no loaded latency", lambda d: d["figure"].pop("loaded_latency_ms")),
    ("download",) + broken("a verdict in a speed test", put(["verdict"], None)),
    ("upload-failed",) + broken("status 0 for a test not made", put(["exit_status"], 0)),
    ("speed",) + broken("a grade off the table", put(["download", "responsiveness", "grade"], "E")),
    ("speed",) + broken("a queue of another place",
                        put(["download", "responsiveness", "queue"], "router")),
    ("speed",) + broken("a confidence of another kind",
                        put(["upload", "responsiveness", "confidence"], "certain")),
    ("speed",) + broken("a limit of another cause", put(["download", "limit", "cause"], "cpu")),
    ("speed",) + broken("a share above one", put(["download", "limit", "rwnd_limited_share"], 1.5)),
    ("speed",) + broken("status 0 with a direction not measured", put(["upload"], None)),
    ("speed",) + broken("no upload key", drop("upload")),
    ("speed-upload-failed",) + broken("status 0 for a run missing a direction",
                                      put(["exit_status"], 0)),
    ("download",) + broken("a combined run's direction in a download run", put(["upload"], None)),
    ("answered",) + broken("no interrupted key", drop("interrupted")),
    ("answered",) + broken("status 0 with a signal",
                           put(["interrupted"], {"signal": "SIGINT", "number": 2})),
    ("answered",) + broken("a signal status for a run that ended", put(["exit_status"], 130)),
    ("answered-interrupted",) + broken("an interrupted run with a verdict's status",
                                       put(["exit_status"], 0)),
    ("answered-interrupted",) + broken("SIGTERM's status for SIGINT", put(["exit_status"], 143)),
    ("answered-interrupted",) + broken("a signal of another number",
                                       put(["interrupted", "number"], 15)),
    ("download-interrupted",) + broken("no signal name", lambda d: d["interrupted"].pop("signal")),
    ("usage-error",) + broken("bad usage with status 1", put(["exit_status"], 1)),
    ("usage-error",) + broken("bad usage without its reason", drop("error")),
    ("usage-error",) + broken("bad usage with an empty reason", put(["error"], "")),
    ("usage-error",) + broken("bad usage with steps", put(["steps"], [])),
    ("usage-error-blank-host",) + broken("an unknown command word", put(["command"], "fly")),
    ("answered",) + broken("a headline with its CR LF",
                           put(["verdict", "headline"],
                               "Found: The website http://www.target.test is responding.\r\n")),
    ("answered",) + broken("a headline that is no verdict's",
                           put(["verdict", "headline"], "The website answers")),
    ("answered",) + broken("advice with CR", put(["verdict", "advice"], "Refresh.\r\nAgain.")),
    ("answered",) + broken("no advice key", lambda d: d["verdict"].pop("advice")),
    ("download",) + broken("no Mbit/s", lambda d: d["figure"].pop("mbit_per_second")),
    ("download",) + broken("Mbit/s that is no number", put(["figure", "mbit_per_second"], "8")),
    ("config",) + broken("no configuration", drop("config")),
    ("config",) + broken("a route table of another name",
                         put(["config", "routes", 0, "table"], "other")),
    ("config",) + broken("an address family of another name",
                         put(["config", "addresses", 0, "family"], "ipx")),
]


HISTORY_SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                   "docs", "pelliton-cli-history.schema.json")

# The history export's samples (history-*.json) against its own schema, with faults of its own.
HISTORY_FAULTS = [
    ("history-export",) + broken("a median that is text",
                                 put(["comparison", "download", "median_mbit_per_second"], "8")),
    ("history-export",) + broken("an entry of a troubleshooting run",
                                 put(["entries", 0, "command"], "troubleshoot")),
    ("history-export",) + broken("an entry with neither direction",
                                 put(["entries", 0, "download"], None)),
    ("history-export",) + broken("a hardware address in capitals",
                                 put(["entries", 0, "connection", "gateway_mac"],
                                     "AA-BB-CC-00-00-01")),
    ("history-export",) + broken("a grade past F", put(["entries", 0, "download", "grade"], "G")),
    ("history-empty",) + broken("no skipped counts", drop("skipped")),
    ("line-download",) + broken("a connection without its ssid",
                                lambda d: d["connection"].pop("ssid")),
]


def main():
    samples_dir = sys.argv[1]
    schema = load_schema()
    history_schema = load_schema(HISTORY_SCHEMA_PATH)
    documents = {}
    failures = []
    for name in sorted(os.listdir(samples_dir)):
        if not name.endswith(".json"):
            continue
        with open(os.path.join(samples_dir, name)) as f:
            text = f.read()
        document, errors = problems(text, history_schema if name.startswith("history-") else schema)
        failures += ["%s: %s" % (name, e) for e in errors]
        documents[name[:-5]] = document
    for sample, fault, change in FAULTS + HISTORY_FAULTS:
        if sample not in documents:
            failures.append("no sample %s" % sample)
            continue
        text = json.dumps(change(documents[sample]), indent=2) + "\n"
        against = history_schema if sample.startswith("history-") else schema
        if not problems(text, against)[1]:
            failures.append("%s with %s passes the schema" % (sample, fault))
    if failures:
        print("\n".join(failures))
        print("FAILED")
        return 1
    print("PASSED: %d samples valid, %d faults refused" % (len(documents),
                                                            len(FAULTS) + len(HISTORY_FAULTS)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
