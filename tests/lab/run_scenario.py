#!/usr/bin/env python3
"""Runs one lab scenario: builds its world in fresh network namespaces, runs each of its runs
in the client namespace, compares every transcript with the scenario's texts, tears down.

  run_scenario.py SCENARIO.toml --cli PATH --tools DIR [--speedd PATH] [--dialog PATH]

Exit status: 0 passed, 1 failed, 77 skipped (not root, or a program the scenario needs was not
built)."""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import time
import tomllib
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written into the source tree

from expect import Expectation, ExpectError, console_capture, expand, visible_diff  # noqa: E402
from json_check import load_schema, problems  # noqa: E402
from labnet import Lab, LabError, sweep_leftovers  # noqa: E402
from world import World, network_options  # noqa: E402

SKIP = 77
LEADER = re.compile(r"(?:[ \t]*\.)+[ \t]*:")
RUN_KEYS = {"command", "host", "hosts", "pane", "verbose", "env", "kioslaverc", "lparam", "pieces",
            "opened", "numbers", "contains", "stderr_contains", "timeout", "status", "verdict",
            "json", "shape_mbit", "comparison"}
COMMANDS = {"troubleshoot", "config", "download", "upload", "speed", "dialog", "history"}
KEYWORDS = {"give-us-all-trace", "give-us-no-trace"}
# The whole scenario, servers included, must end well within ctest's limit.
SCENARIO_DEADLINE_S = 150
EXIT_TABLE = os.path.join(HERE, "..", "..", "docs", "exit-status.md")


def verdict_statuses():
    """verdict id -> exit status, from the table of docs/exit-status.md."""
    row = re.compile(r"^\| `([a-z-]+)` \|.*\| ([0-9]) \|$")
    with open(EXIT_TABLE) as f:
        return {m.group(1): int(m.group(2)) for m in map(row.match, f) if m}


def expected_status(run):
    """The status a run states, else the one its verdict has in the documented table, else 0."""
    if "status" in run:
        return run["status"]
    if "verdict" in run:
        statuses = verdict_statuses()
        if run["verdict"] not in statuses:
            raise LabError("verdict %r is not in docs/exit-status.md" % run["verdict"])
        return statuses[run["verdict"]]
    return 0


class Interrupted(Exception):
    pass


def on_signal(signum, frame):
    raise Interrupted("signal %d" % signum)


def base_env(lab, world, paths):
    os.makedirs(lab.path("home"), exist_ok=True)
    os.makedirs(lab.path("config"), exist_ok=True)
    os.makedirs(lab.path("runtime"), mode=0o700, exist_ok=True)
    v = world.vars
    return {
        "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "HOME": lab.path("home"),
        "XDG_CONFIG_HOME": lab.path("config"),
        "XDG_DATA_HOME": lab.path("data"),  # the speed history
        "XDG_RUNTIME_DIR": lab.path("runtime"),
        "LANG": "C.UTF-8",
        # No system bus: the host's NetworkManager or resolved must not answer for the client.
        "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + lab.path("no-system-bus"),
        "PELLITON_SETTINGS_FILE": lab.path("no-settings.conf"),
        "PELLITON_DEFAULT_HOST": v["TARGET"],
        "PELLITON_REFERENCE_HOST": v["REFERENCE"],
        "PELLITON_SECOND_HOP": v["SECOND_HOP"],
        "PELLITON_SPEED_HOST": v["SPEED_HOST"],
        "PELLITON_EXPERT_URL": "http://%s/kestrune/expert.php" % v["SPEED_HOST"],
        "PELLITON_TOOL_DIR": paths["tools"],
        "PELLITON_URL_OPENER": paths["opener"],
        "PELLITON_CONNECT_TIMEOUT_MS": "1500",
        "PELLITON_LOOKUP_TIMEOUT_MS": "2000",
        "PELLITON_RECEIVE_TIMEOUT_MS": "2000",
        "PELLITON_TOOL_TIMEOUT_MS": "20000",
    }


def run_tool(lab, world, paths, env, command_line):
    """What our console tool prints for command_line in the client namespace."""
    words = command_line.split()
    tool = os.path.join(paths["tools"], words[0])
    out = subprocess.run(world.client_args([tool] + words[1:]), env=env,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=60).stdout
    return console_capture(out.decode("latin-1"))


def opened_urls(path, want, wait_s):
    """The addresses the recording opener was given; waits a little, as the opener is
    started detached and not waited for."""
    deadline = time.monotonic() + wait_s
    while True:
        try:
            with open(path) as f:
                got = [line.rstrip("\n") for line in f]
        except OSError:
            got = []
        if len(got) >= want or time.monotonic() >= deadline:
            return got
        time.sleep(0.05)


def check_run(index, run, lab, world, paths):
    """Returns a list of failure texts (empty when the run passed)."""
    unknown = set(run) - RUN_KEYS
    if unknown:
        raise LabError("run %d: unknown keys %s" % (index, sorted(unknown)))
    command = run["command"]
    if command not in COMMANDS:
        raise LabError("run %d: unknown command %r" % (index, command))
    env = base_env(lab, world, paths)
    for key, value in run.get("env", {}).items():
        env[key] = expand(value, world.vars)
    if "kioslaverc" in run:
        with open(lab.path("config", "kioslaverc"), "w") as f:
            f.write(expand(run["kioslaverc"], world.vars))
        env["XDG_CURRENT_DESKTOP"] = "KDE"
    opener_log = lab.path("opened-%d.log" % index)
    env["PELLITON_LAB_OPENED"] = opener_log
    host = expand(run["host"], world.vars) if "host" in run else None
    if "shape_mbit" in run:
        world.reshape(run["shape_mbit"])
    if command == "history":
        return check_history_run(index, run, world, paths, env)

    if command == "dialog":
        if not paths.get("dialog"):
            raise Skip("the dialog driver was not built (no pelliton_ui)")
        hosts = [expand(h, world.vars) for h in run["hosts"]]
        host = " ".join(hosts)
        args = [paths["dialog"]]
        for h in hosts:
            args += ["--host", h]
        env["QT_QPA_PLATFORM"] = "offscreen"
    else:
        args = [paths["cli"], "--raw"] + (["--verbose"] if run.get("verbose") else [])
        # Only a run that checks the opener lets a speed test open its page.
        args += ["--open"] if "opened" in run else []
        args.append(command)
        if host is not None:
            args += ["--", host]
    started = time.monotonic()
    proc = subprocess.run(world.client_args(args), env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=run.get("timeout", 90))
    elapsed = time.monotonic() - started
    actual = proc.stdout.decode("latin-1")
    label = "run %d (%s %s)" % (index, command, host if host is not None else "")
    print("%s: %.1f s" % (label, elapsed))

    failures = []
    status = expected_status(run)
    if proc.returncode != status:
        failures.append("%s: exit status %d, not %d\n%s" % (label, proc.returncode, status,
                                                            proc.stderr.decode("latin-1")))
    if command == "dialog":
        # One pane per host, as the driver prints it: the pane shows line ends without CR.
        template = "".join("".join(p["pieces"]).replace("\r", "") +
                           "<completion lParam=%d>\n" % p["lparam"] for p in run["pane"])
    elif status == 2:
        # Refused before the command ran: no completion.
        template = "".join(run.get("pieces", []))
    else:
        template = "".join(run.get("pieces", [])) + \
            "<WM_PROBE_DONE wParam=0 lParam=%d>\n" % run.get("lparam", 0)
    expectation = Expectation(template, world.vars,
                              lambda line: run_tool(lab, world, paths, env, line))
    numbers = expectation.match(actual)
    if numbers is None:
        failures.append("%s: transcript differs\n%s" % (label, expectation.diff(actual)))
        numbers = {}
    for name, value in sorted(numbers.items()):
        print("%s: %s = %f" % (label, name, value))
    # These checks are about values, not layout: blank runs count as one blank and the tools'
    # dot leaders ("DHCP Server . . . . : x") as a colon ("DHCP Server: x").
    def squeeze(text):
        return " ".join(LEADER.sub(":", text).split())
    squeezed = squeeze(actual)
    for text in run.get("contains", []):
        want = squeeze(expand(text, world.vars))
        if want not in squeezed:
            failures.append("%s: the transcript lacks %r" % (label, want))
    errors = proc.stderr.decode("latin-1")
    for text in run.get("stderr_contains", []):
        if expand(text, world.vars) not in errors:
            failures.append("%s: standard error lacks %r" % (label, expand(text, world.vars)))
    for name, (low, high) in run.get("numbers", {}).items():
        if name in numbers and not low <= numbers[name] <= high:
            failures.append("%s: %s = %f not within [%g, %g]" % (label, name, numbers[name],
                                                                 low, high))
    # The numbers as the transcript wrote them (six decimals, or one for a round trip).
    texts = expectation.texts(actual) or {}
    filled = dict(world.vars, **texts)
    # A text captured goes into a page's query escaped, as the program writes it there.
    filled.update({k + "_query": urllib.parse.quote(texts[k], safe="-._~:")
                   for k in expectation.words if k in texts})
    want = [expand(u, filled) for u in run.get("opened", [])]
    got = opened_urls(opener_log, len(want), 3.0 if want else 0.5)
    if got != want:
        failures.append("%s: opened addresses differ\n%s" % (label, visible_diff(
            "\n".join(want), "\n".join(got))))
    if failures:
        failures.append("stderr of %s:\n%s" % (label, proc.stderr.decode("latin-1")[-3000:]))
    if command != "dialog" and run.get("json", True):
        check = check_json_run if status != 2 else check_json_usage
        failures += check(index, run, lab, world, paths, env, host, status, got)
    return failures


def check_history_run(index, run, world, paths, env):
    """pelliton-cli history: its status, the texts it must contain, and the comparison of its
    --json export held to the ranges given ({"download": {"change_percent": [low, high]}})."""
    label = "run %d (history)" % index
    status = expected_status(run)
    failures = []
    text = subprocess.run(world.client_args([paths["cli"], "history"]), env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    shown = text.stdout.decode("utf-8", "replace")
    print("%s:\n%s" % (label, shown))
    if text.returncode != status:
        failures.append("%s: exit status %d, not %d" % (label, text.returncode, status))
    for want in run.get("contains", []):
        if expand(want, world.vars) not in shown:
            failures.append("%s: the listing lacks %r" % (label, expand(want, world.vars)))
    exported = subprocess.run(world.client_args([paths["cli"], "history", "--json"]), env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    try:
        comparison = json.loads(exported.stdout)["comparison"]
    except (ValueError, KeyError) as e:
        return failures + ["%s: no --json export: %s" % (label, e)]
    for direction, ranges in run.get("comparison", {}).items():
        got = comparison.get(direction) or {}
        for key, (low, high) in ranges.items():
            value = got.get(key)
            print("%s: %s %s = %s" % (label, direction, key, value))
            if not isinstance(value, (int, float)) or not low <= value <= high:
                failures.append("%s: %s %s = %s not within [%g, %g]" % (label, direction, key,
                                                                       value, low, high))
    if failures:
        failures.append("stderr of %s:\n%s" % (label, text.stderr.decode("latin-1")[-3000:]))
    return failures


def jq_text(value):
    """A value as jq -r prints it."""
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float) and value == int(value):
        return str(int(value))
    return str(value)


def script_queries(document):
    """The one-liners a script needs, each with what it must print: the verdict's id and text,
    whether the target answers, Mbit/s and the loaded latency."""
    if document.get("command") == "troubleshoot":
        verdict = document.get("verdict") or {}
        return [(".verdict.id", jq_text(verdict.get("id"))),
                (".verdict.headline", jq_text(verdict.get("headline"))),
                (".verdict.target_answers", jq_text(verdict.get("target_answers")))]
    if document.get("command") in ("download", "upload"):
        figure = document.get("figure") or {}
        return [(".figure.mbit_per_second", jq_text(figure.get("mbit_per_second"))),
                (".figure.loaded_latency_ms", jq_text(figure.get("loaded_latency_ms")))]
    if document.get("command") == "speed":
        queries = []
        for d in ("download", "upload"):
            figure = document.get(d) or {}
            r = figure.get("responsiveness") or {}
            queries += [(".%s.mbit_per_second" % d, jq_text(figure.get("mbit_per_second"))),
                        (".%s.responsiveness.grade" % d, jq_text(r.get("grade"))),
                        (".%s.limit.cause" % d, jq_text((figure.get("limit") or {}).get("cause")))]
        return queries
    return []


def jq(query, document_bytes):
    proc = subprocess.run(["jq", "-r", query], input=document_bytes, capture_output=True,
                          timeout=10)
    if proc.returncode != 0:
        return "jq failed: " + proc.stderr.decode("utf-8", "replace").strip()
    return proc.stdout.decode("utf-8", "replace").rstrip("\n")


def check_json_usage(index, run, lab, world, paths, env, host, status, opened_before):
    """Bad usage again with --json: exit status 2, and a document that validates against the
    schema and gives the reason standard error gives."""
    command = run["command"]
    args = [paths["cli"], "--json", command] + (["--", host] if host is not None else [])
    proc = subprocess.run(world.client_args(args), env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=run.get("timeout", 90))
    label = "run %d --json, bad usage (%s %s)" % (index, command, host if host is not None else "")
    failures = []
    if proc.returncode != 2:
        failures.append("%s: exit status %d, not 2" % (label, proc.returncode))
    document, wrong = problems(proc.stdout.decode("utf-8", "replace"), load_schema())
    failures += ["%s: %s" % (label, w) for w in wrong]
    if document is None:
        return failures
    # Each reason standard error gives (one line each) is in the document's error.
    error = document.get("error") or ""
    reasons = [line[len("pelliton-cli: "):] for line in
               proc.stderr.decode("utf-8", "replace").splitlines()
               if line.startswith("pelliton-cli: ")]
    if not error or not reasons or any(r not in error for r in reasons):
        failures.append("%s: the document's error %r is not what standard error gives: %r" % (
            label, error, reasons))
    if document.get("command") != command:
        failures.append("%s: command is %r, not %r" % (label, document.get("command"), command))
    return failures


def check_json_run(index, run, lab, world, paths, env, host, status, opened_before):
    """The same run again with --json: the document validates against the schema, holds the
    run's status, its report is the run's text, and its data agree with that text."""
    command = run["command"]
    args = [paths["cli"], "--json"] + (["--verbose"] if run.get("verbose") else []) + [command]
    if host is not None:
        args += ["--", host]
    started = time.monotonic()
    proc = subprocess.run(world.client_args(args), env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=run.get("timeout", 90))
    label = "run %d --json (%s %s)" % (index, command, host if host is not None else "")
    print("%s: %.1f s" % (label, time.monotonic() - started))
    errors = proc.stderr.decode("latin-1")
    failures = []
    if proc.returncode != status:
        failures.append("%s: exit status %d, not %d" % (label, proc.returncode, status))
    document, wrong = problems(proc.stdout.decode("utf-8", "replace"), load_schema())
    failures += ["%s: %s" % (label, w) for w in wrong]
    if document is None:
        return failures + ["stderr of %s:\n%s" % (label, errors[-3000:])]

    def want(what, got, expected):
        if got != expected:
            failures.append("%s: %s is %r, not %r" % (label, what, got, expected))

    want("command", document.get("command"), command)
    want("exit_status", document.get("exit_status"), status)
    # What a script writer types, read back by jq from the document's bytes.
    for query, expected in script_queries(document):
        got = jq(query, proc.stdout)
        if got != expected:
            failures.append("%s: jq %r gives %r, not %r" % (label, query, got, expected))
    expectation = Expectation("".join(run.get("pieces", [])), world.vars,
                              lambda line: run_tool(lab, world, paths, env, line))
    numbers = expectation.match(document.get("report", ""))
    if numbers is None:
        failures.append("%s: the report differs from the run's text\n%s" % (
            label, expectation.diff(document.get("report", ""))))
        numbers = {}
    if command == "troubleshoot":
        want("host", document.get("host"), host if host is not None else world.vars["TARGET"])
        verdict = document.get("verdict") or {}
        want("deciding verdict", verdict.get("id"), run.get("verdict"))
        if verdict:
            want("expert_url", verdict.get("expert_url"),
                 env["PELLITON_EXPERT_URL"] + "#" + verdict["id"])
            # The verdict's text is the report's, without CR LF.
            plain = "\n".join(line.rstrip(" ") for line in
                               document.get("report", "").replace("\r\n", "\n").split("\n"))
            headline = verdict.get("headline")
            if not headline or headline not in plain:
                failures.append("%s: headline %r is not in the report" % (label, headline))
            advice = verdict.get("advice")
            if advice is None or advice.rstrip("\n") not in plain:
                failures.append("%s: advice %r is not in the report" % (label, advice))
            elif advice and (headline or "") + "\n\n" + advice.split("\n")[0] not in plain:
                failures.append("%s: advice %r does not follow the headline" % (label, advice))
            # The mail and Telnet findings too, each the row its id has in the report.
            for other in document.get("verdicts", []):
                if not other.get("headline") or other["headline"] not in plain:
                    failures.append("%s: %s's headline %r is not in the report" % (
                        label, other.get("id"), other.get("headline")))
    elif command in ("download", "upload"):
        figure = document.get("figure")
        if status == 0 and figure:
            # The figure is the one the report's estimate line shows.
            if "kbps" in numbers:
                want("figure's kbps as %f", "%f" % figure["kbps"], "%f" % numbers["kbps"])
            low, high = run.get("numbers", {}).get("kbps", [0, float("inf")])
            if not low <= figure["kbps"] <= high:
                failures.append("%s: kbps %f not within [%g, %g]" % (label, figure["kbps"],
                                                                     low, high))
            want("bits_per_second", round(figure["bits_per_second"]),
                 round(figure["kbps"] * 1000))
    elif command == "speed":
        # Each direction's figure is its estimate line's, with the grade its line gives.
        for d, key in (("download", "down"), ("upload", "up")):
            figure = document.get(d) or {}
            if status == 0 and key in numbers:
                want("%s's kbps as %%f" % d, "%f" % figure.get("kbps", -1), "%f" % numbers[key])
            grade = (expectation.texts(document.get("report", "")) or {}).get(key + "_grade")
            if grade is not None:
                want("%s's grade" % d, (figure.get("responsiveness") or {}).get("grade"), grade)
    elif command == "config":
        config = document.get("config") or {}
        want("tables_read", config.get("tables_read"), True)
        # What the data name, the text of each tool that ran shows too.
        report = document.get("report", "")
        ran = {s["id"] for s in document.get("steps", []) if s["outcome"] == "passed"}
        shown = []
        if "ipconfig" in ran:
            shown += [a["address"] for ad in config.get("adapters", []) for a in ad["addresses"]]
        if "route" in ran:
            shown += [r["gateway"] for r in config.get("routes", [])
                      if r["family"] == "ipv4" and r["prefix_length"] == 0 and r["gateway"]]
        for value in shown:
            if value not in report:
                failures.append("%s: %s is in the data but not in the report" % (label, value))
    # The probes' console lines are for --verbose and --raw only.
    if not run.get("verbose") and errors:
        failures.append("%s: standard error is not empty:\n%s" % (label, errors[-3000:]))
    # Without --open nothing is opened.
    opened = opened_urls(lab.path("opened-%d.log" % index), len(opened_before) + 1, 0.5)
    if opened != opened_before:
        failures.append("%s: opened %r without --open" % (label, opened[len(opened_before):]))
    if failures:
        failures.append("stderr of %s:\n%s" % (label, errors[-3000:]))
    return failures


class Skip(Exception):
    pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario")
    parser.add_argument("--cli", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--speedd", default="")
    parser.add_argument("--dialog", default="")
    parser.add_argument("--exec", nargs=argparse.REMAINDER, default=None,
                        help="build the world, run this command in the client machine, tear down")
    args = parser.parse_args()

    if os.geteuid() != 0:
        print("SKIPPED: the lab builds network namespaces and needs root")
        return SKIP
    with open(args.scenario, "rb") as f:
        scenario = tomllib.load(f)
    name = os.path.splitext(os.path.basename(args.scenario))[0]
    print("scenario %s: %s" % (name, scenario.get("summary", "")))
    absolute = lambda p: os.path.abspath(p) if p else ""  # noqa: E731
    paths = {
        "cli": absolute(args.cli),
        "tools": absolute(args.tools),
        "speedd": absolute(args.speedd),
        "dialog": absolute(args.dialog),
        "listeners": os.path.join(HERE, "listeners.py"),
        "client_machine": os.path.join(HERE, "client-machine.sh"),
    }
    opts = network_options(scenario.get("network", {}))
    if opts["speedd"] and not (args.speedd and os.access(args.speedd, os.X_OK)):
        print("SKIPPED: pelliton-speedd was not built")
        return SKIP

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGALRM):
        signal.signal(sig, on_signal)
    signal.alarm(SCENARIO_DEADLINE_S)
    sweep_leftovers()
    failures = []
    lab = Lab()
    try:
        paths["opener"] = lab.write("url-opener", URL_OPENER, mode=0o755)
        world = World(lab, opts, paths).build()
        if args.exec is not None:
            subprocess.run(world.client_args(args.exec), env=base_env(lab, world, paths))
            return 0
        for i, run in enumerate(scenario.get("run", [])):
            failures += check_run(i, run, lab, world, paths)
        if failures:
            for log in ("dns", "listeners", "nginx", "tinyproxy", "speedd", "dhcp-server",
                        "dhclient-eth0", "dhclient-eth1"):
                text = lab.tail(log)
                if text:
                    failures.append("--- %s.log ---\n%s" % (log, text))
            try:
                with open(lab.path("requests.log")) as f:
                    failures.append("--- requests that reached the far hosts ---\n" + f.read())
            except OSError:
                pass
    except Skip as e:
        print("SKIPPED: %s" % e)
        return SKIP
    except (LabError, ExpectError, Interrupted, subprocess.TimeoutExpired) as e:
        failures.append("scenario %s broke off: %s" % (name, e))
    finally:
        signal.alarm(0)
        lab.teardown()
    if failures:
        print("\n\n".join(failures))
        print("FAILED: %s" % name)
        return 1
    print("PASSED: %s" % name)
    return 0


# The URL opener of the runs: records each address it is given, one per line.
URL_OPENER = """#!/bin/sh
printf '%s\\n' "$*" >> "$PELLITON_LAB_OPENED"
"""

if __name__ == "__main__":
    sys.exit(main())
