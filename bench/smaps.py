#!/usr/bin/python3
"""Where a running program's memory goes, mapping by mapping.

    bench/smaps.py [-n ROWS] NAME=PID|FILE [NAME=PID|FILE ...]
    bench/smaps.py save [--world ROOT] PID FILE
    bench/smaps.py total [--world ROOT] PID

The first form prints, for every library, file, the heap, the stack and
anonymous memory of each process (live, or saved with "save"), three figures
in kB:
    PSS    proportional set size: each page divided among the processes
           that map it
    RSS    resident pages
    Dirty  private dirty pages: memory that is the process's alone and can
           only go to swap
Rows group all mappings of one file (a library's .bss joins it) and are
sorted by the first process's PSS; -n keeps that many and sums the rest.
"total" prints the three totals on one line.

PSS moves with whatever else on the machine maps the same libraries. With
--world ROOT (run as root, which may read page frame numbers), a page is
divided only among the processes descended from ROOT: the program's PSS in
its private world, as if nothing else ran on the machine.
Prints figures only; nothing passes or fails.
"""

import array
import json
import os
import sys

FIELDS = ("Pss", "Rss", "Private_Dirty")
PAGE = os.sysconf("SC_PAGE_SIZE")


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


def mappings(lines):
    """(start, end, row, {field: kB}) for each mapping of an smaps text."""
    result = []
    previous = ("", 0)  # the last writable file mapping's path and where it ended
    for line in lines:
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
            result.append((start, end, group_name(path), dict.fromkeys(FIELDS, 0)))
        elif parts[0].endswith(":") and parts[0][:-1] in FIELDS and result:
            result[-1][3][parts[0][:-1]] += int(parts[1])
    return result


def frames(pid, start, end):
    """The page frame numbers of the resident pages of one range (0 if unknown)."""
    with open("/proc/%d/pagemap" % pid, "rb") as f:
        f.seek(start // PAGE * 8)
        entries = array.array("Q")
        entries.frombytes(f.read((end - start) // PAGE * 8))
    present = 1 << 63
    return [e & ((1 << 55) - 1) for e in entries if e & present]


def descendants(root):
    """The process ids below root, root included."""
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(name))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def world_pss(pid, maps, root):
    """Replaces each mapping's PSS by its share among root's descendants."""
    users = {}
    for other in descendants(root):
        if other == os.getpid():
            continue
        try:
            with open("/proc/%d/maps" % other) as f:
                ranges = [tuple(int(a, 16) for a in line.split()[0].split("-")) for line in f]
            seen = set()
            for start, end in ranges:
                seen.update(frames(other, start, end))
        except OSError:
            continue  # gone, or a kernel thread
        for frame in seen:
            users[frame] = users.get(frame, 0) + 1
    if not users or set(users) == {0}:
        raise PermissionError("page frames are hidden: --world needs root")
    for start, end, _, values in maps:
        values["Pss"] = round(sum(PAGE / 1024 / max(1, users.get(frame, 1))
                                  for frame in frames(pid, start, end)))


def read(source, world=None):
    """{row: {field: kB}} for a live process, a saved snapshot, or an smaps file."""
    if source.endswith(".json"):
        with open(source) as f:
            return json.load(f)
    path = "/proc/%s/smaps" % source if source.isdigit() else source
    with open(path) as f:
        maps = mappings(f)
    if world is not None:
        world_pss(int(source), maps, world)
    rows = {}
    for _, _, row, values in maps:
        total = rows.setdefault(row, dict.fromkeys(FIELDS, 0))
        for field in FIELDS:
            total[field] += values[field]
    return rows


def show(procs, limit):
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


def main(argv):
    world = None
    if argv[:1] in (["save"], ["total"]):
        command, argv = argv[0], argv[1:]
        if argv[:1] == ["--world"]:
            world, argv = int(argv[1]), argv[2:]
        if len(argv) != (2 if command == "save" else 1):
            sys.stderr.write(__doc__)
            return 2
        rows = read(argv[0], world)
        if command == "save":
            with open(argv[1], "w") as f:
                json.dump(rows, f)
        else:
            print(" ".join(str(sum(v[f] for v in rows.values())) for f in FIELDS))
        return 0

    limit = None
    if argv[:1] == ["-n"]:
        limit, argv = int(argv[1]), argv[2:]
    if not argv or any("=" not in a for a in argv):
        sys.stderr.write(__doc__)
        return 2
    procs = []
    for arg in argv:
        name, source = arg.split("=", 1)
        try:
            procs.append((name, read(source)))
        except OSError as e:
            sys.stderr.write("%s: %s\n" % (name, e))
            return 1
    show(procs, limit)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
