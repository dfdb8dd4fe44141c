#!/usr/bin/env python3
"""Sorts ThreadSanitizer's reports of a test run: a report passes only when both of its
accesses are made by code in Qt's libraries (Debian's Qt is not built for the tool, so the
synchronisation inside it is invisible and its own threads look racy), or when one access is
made by the C library's time-zone code and the other in the C library too: that is its private
copy of the time zone, which it guards with a lock of its own that the tool cannot see either
(two threads asking for the local time). Every other report fails the run, and every report that
passes is listed by what made its accesses.

    check_reports.py LOG-OR-FOLDER...      (logs written with TSAN_OPTIONS=log_path=...)
"""
import collections
import os
import re
import sys

FRAME = re.compile(r"^\s+#(\d+) (.+?) (\S+) \((.+?)\+0x[0-9a-f]+\)")
# The tool's own interceptors stand in the test binary, above the code that called them.
INTERCEPTORS = re.compile(
    r"^(operator (new|delete)|malloc|calloc|realloc|free|mem(cpy|move|set|cmp)|str\w+|"
    r"pthread_\w+|close|write|read|ioctl|poll|ppoll|__interceptor_\w+|__tsan\w*)")
QT = re.compile(r"(^|/)libQt6[A-Za-z]+\.so")
LIBC = re.compile(r"(^|/)libc\.so")
TIME_ZONE = re.compile(r"^(tzset\w*|__tz\w*|__tzfile\w*)$")
# The C library's own sources, as its debug information names them ("time/./time/tzset.c"); the
# symbolizer may put such a frame in the module of the frame before it.
LIBC_SOURCE = re.compile(r"^(time|string|stdlib|malloc|libio|nptl|posix)/")


def accesses(report):
    """The frames of each memory access of a report (not of locations or threads)."""
    out, current = [], None
    for line in report.splitlines():
        if re.match(r"^  (Write|Read|Previous write|Previous read|Atomic \w+|Previous atomic \w+)",
                    line):
            current = []
            out.append(current)
        elif re.match(r"^  \S", line) or not line.strip():
            current = None
        elif current is not None:
            m = FRAME.match(line)
            if m:
                current.append((m.group(2), m.group(3), m.group(4)))
    return out


def made_by(frames):
    """The module or function that made an access: its first frame that is no interceptor."""
    for function, where, module in frames:
        if where == "<null>" and not QT.search(module):
            # The tool's interceptors and the C library: the program's code always has a source
            # line, as it is built with line tables. (The symbolizer sometimes names such a frame
            # after the Qt function of the next one.)
            continue
        if QT.search(module):
            return "Qt", module.rsplit("/", 1)[-1] + (" " + function if function != "<null>" else "")
        if LIBC.search(module) or LIBC_SOURCE.match(where):
            return ("time zone" if TIME_ZONE.match(function) else "C library"), f"libc {function}"
        return "program", f"{function} {where}"
    return "program", "?"


def main(paths):
    passed = collections.Counter()
    failed = []
    files = []
    for p in paths:
        files += [os.path.join(p, f) for f in sorted(os.listdir(p))] if os.path.isdir(p) else [p]
    for path in files:
        if path.endswith("summary.txt"):
            continue
        text = open(path, errors="replace").read()
        for report in text.split("WARNING: ThreadSanitizer:")[1:]:
            report = report.split("==================")[0]
            makers = [made_by(a) for a in accesses(report)]
            kinds = {kind for kind, _ in makers}
            if kinds == {"Qt"} or ("time zone" in kinds and kinds <= {"time zone", "C library"}):
                passed[" / ".join(sorted(name for _, name in makers))] += 1
            else:
                failed.append(report)
    for sig, n in passed.most_common():
        print(f"only in Qt or the C library's time zone, {n}x: {sig}")
    for report in failed:
        print("WARNING: ThreadSanitizer:" + report)
    print(f"{sum(passed.values())} reports only in Qt's libraries or the C library's time "
          f"zone, {len(failed)} with the program's code")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
