#!/usr/bin/python3
"""Where a running program's memory goes, mapping by mapping.

    bench/smaps.py [-n ROWS] NAME=PID|FILE [NAME=PID|FILE ...]

Reads /proc/PID/smaps of each process (or a saved copy of one) and prints, for every library, file,
the heap, the stack and anonymous memory, three figures in kB:
    PSS    proportional set size (shared pages divided among their users)
    RSS    resident pages
    Dirty  private dirty pages: memory that is the process's alone and can
           only go to swap; the part no other program shares
Rows are grouped by file (all mappings of one library together) and sorted by
the first process's PSS; with several processes each gets its own columns.
Font files and fontconfig caches keep their own rows. -n limits the rows (the
rest are summed into "(others)"). Prints figures only; nothing passes or fails.
"""

import os
import sys

FIELDS = ("Pss", "Rss", "Private_Dirty")


def group_name(path):
    """The row a mapping belongs to."""
    if not path:
        return "[anon]"
    if path.startswith("["):
        return path  # [heap], [stack], [vdso], [vvar]
    if path.startswith("/memfd:") or path.startswith("/dev/shm/") or path.startswith("/SYSV"):
        return "[shared memory]"
    base = os.path.basename(path.replace(" (deleted)", ""))
    if path.startswith("/var/cache/fontconfig") or "/fontconfig/" in path:
        return "fontconfig cache " + base[:12]
    return base


def read_smaps(source):
    """{row: {field: kB}} for one process, by its id or a saved smaps file."""
    rows = {}
    current = None
    previous = ("", 0)  # the last writable file mapping's path and where it ended
    with open("/proc/%s/smaps" % source if source.isdigit() else source) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if "-" in parts[0] and not parts[0].endswith(":"):
                start, end = (int(a, 16) for a in parts[0].split("-"))
                path = " ".join(parts[5:]) if len(parts) > 5 else ""
                if not path and previous[0] and previous[1] == start:
                    path = previous[0]  # a library's .bss, right after its data
                writable_file = path.startswith("/") and parts[1].startswith("rw")
                previous = (path if writable_file else "", end)
                current = rows.setdefault(group_name(path), dict.fromkeys(FIELDS, 0))
            elif parts[0].endswith(":") and parts[0][:-1] in FIELDS and current is not None:
                current[parts[0][:-1]] += int(parts[1])
    return rows


def main(argv):
    limit = None
    if len(argv) > 1 and argv[0] == "-n":
        limit = int(argv[1])
        argv = argv[2:]
    if not argv or any("=" not in a for a in argv):
        sys.stderr.write(__doc__)
        return 2
    procs = []
    for arg in argv:
        name, source = arg.split("=", 1)
        try:
            procs.append((name, read_smaps(source)))
        except OSError as e:
            sys.stderr.write("%s: %s\n" % (name, e))
            return 1

    first = procs[0][1]
    names = sorted({row for _, rows in procs for row in rows},
                   key=lambda row: (-first.get(row, {}).get("Pss", 0), row))
    shown = names if limit is None else names[:limit]
    rest = [] if limit is None else names[limit:]

    width = max([len(n) for n in shown] + [len("mapping"), len("(others)")])
    head1 = "%-*s" % (width, "")
    head2 = "%-*s" % (width, "mapping")
    for name, _ in procs:
        head1 += "  %-26s" % ("-- " + name + " " + "-" * max(0, 22 - len(name)))
        head2 += "  %8s %8s %8s" % ("PSS", "RSS", "Dirty")
    print(head1.rstrip())
    print(head2)

    def line(label, rows_of):
        text = "%-*s" % (width, label)
        for _, rows in procs:
            values = rows_of(rows)
            if values is None:
                text += "  %8s %8s %8s" % ("-", "-", "-")
            else:
                text += "  %8d %8d %8d" % tuple(values[f] for f in FIELDS)
        print(text)

    for row in shown:
        line(row, lambda rows: rows.get(row))
    if rest:
        line("(others)", lambda rows: {f: sum(rows.get(r, {}).get(f, 0) for r in rest) for f in FIELDS})
    line("total", lambda rows: {f: sum(v[f] for v in rows.values()) for f in FIELDS})
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
