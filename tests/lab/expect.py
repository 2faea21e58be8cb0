"""A scenario's expected transcript: the system's texts with the lab's values filled in.

Placeholders in the texts:
  ${NAME}         a value of the world (addresses and names, world.ADDRESSES)
  ${TOOL:cmd}     what our console tool prints for "cmd" in the client namespace right after
                  the run, captured as the console runner captures it
  ${NUMBER:name}  a printf %f number (six decimals), captured as <name> for range checks;
                  a second ${NUMBER:name} must be the same number
  ${MS:name}      a printf %.1f number (one decimal: the round trips' milliseconds), the same
  ${INT:name}     a whole number (a printf %.0f), the same
  ${MBIT:name}    a printf %.2f number (two decimals: a summary's Mbit/s), the same
  ${TEXT:name}    any text within one line (a grade, a confidence, a limit's reason), captured
                  as text, not for range checks
  ${ANY:name}     any text, as short as the rest allows: the steps a lossy line takes vary
                  from run to run (each name once)
  ${UTC:name}     a time as "2027-01-03 08:41 UTC" (not captured: the run's own clock)
  ${MISSING:dom}  the random name under the domain dom that the DNS servers are asked for as
                  one that cannot exist (not captured: each run draws its own)

Everything else is compared byte for byte: the transcript must be the whole of what the program
reported, CR LF included, followed by exactly one completion line."""

import difflib
import re

PLACEHOLDER = re.compile(r"\$\{([A-Za-z_][A-Za-z0-9_]*)(?::([^}]*))?\}")


class ExpectError(Exception):
    pass


def expand(text, variables):
    """Fills the world's values into a text that has no TOOL or NUMBER placeholders."""
    def value(m):
        if m.group(2) is not None:
            raise ExpectError("%s not allowed here: %r" % (m.group(1), text))
        if m.group(1) not in variables:
            raise ExpectError("unknown placeholder ${%s}" % m.group(1))
        return variables[m.group(1)]
    return PLACEHOLDER.sub(value, text)


class Expectation:
    def __init__(self, template, variables, tool_output):
        self.template = template
        self.variables = variables
        self.tool_output = tool_output  # function: command line -> captured text
        self.words = set()  # the TEXT captures: not numbers
        self.regex, self.display = self._compile()

    def _compile(self):
        pattern, display, seen = [], [], set()
        pos = 0
        for m in PLACEHOLDER.finditer(self.template):
            literal = self.template[pos:m.start()]
            pattern.append(re.escape(literal))
            display.append(literal)
            kind, arg = m.group(1), m.group(2)
            if arg is None:
                value = expand(m.group(0), self.variables)
                pattern.append(re.escape(value))
                display.append(value)
            elif kind == "TOOL":
                value = self.tool_output(arg)
                pattern.append(re.escape(value))
                display.append(value)
            elif kind in ("NUMBER", "MS", "MBIT", "INT", "TEXT"):
                if arg in seen:
                    pattern.append("(?P=%s)" % arg)
                else:
                    if kind == "TEXT":
                        pattern.append(r"(?P<%s>[^\r\n]*?)" % arg)
                        self.words.add(arg)
                    elif kind == "INT":
                        pattern.append(r"(?P<%s>[0-9]+)" % arg)
                    else:
                        decimals = {"NUMBER": 6, "MS": 1, "MBIT": 2}[kind]
                        pattern.append(r"(?P<%s>-?[0-9]+\.[0-9]{%d})" % (arg, decimals))
                    seen.add(arg)
                display.append("<%s>" % arg)
            elif kind == "ANY":
                pattern.append("(?P<any_%s>.*?)" % arg)
                display.append("<any %s>" % arg)
            elif kind == "UTC":
                pattern.append(r"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} UTC")
                display.append("<%s>" % arg)
            elif kind == "MISSING":
                pattern.append(r"nx-[0-9a-f]{15}\." + re.escape(arg))
                display.append("nx-<random>." + arg)
            else:
                raise ExpectError("unknown placeholder ${%s:%s}" % (kind, arg))
            pos = m.end()
        pattern.append(re.escape(self.template[pos:]))
        display.append(self.template[pos:])
        return re.compile("".join(pattern), re.DOTALL), "".join(display)

    def match(self, actual):
        """The captured numbers when the actual transcript matches, else None."""
        texts = self.texts(actual)
        if texts is None:
            return None
        return {k: float(v) for k, v in texts.items()
                if k not in self.words and not k.startswith("any_")}

    def texts(self, actual):
        """The captured numbers as written, when the actual transcript matches, else None."""
        m = self.regex.fullmatch(actual)
        return None if m is None else m.groupdict()

    def diff(self, actual):
        return visible_diff(self.display, actual)


def visible_diff(expected, actual):
    """A line diff in which CR shows as \\r, so a missing or extra CR is seen."""
    def lines(text):
        return [line.replace("\r", "\\r") + "\n" for line in text.split("\n")]
    return "".join(difflib.unified_diff(lines(expected), lines(actual), "expected", "actual",
                                        n=2))


def console_capture(raw):
    """The console runner's capture rule: a CR directly after a stored CR is dropped."""
    out = []
    for ch in raw:
        if ch == "\r" and out and out[-1] == "\r":
            continue
        out.append(ch)
    return "".join(out)
