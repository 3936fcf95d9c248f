#!/usr/bin/env python3
"""Keeps the translations in po/ in step with the program's texts.

Writes po/plim.pot from the texts the sources mark (Tr, NTr and TrNoop, see
platform/base/translate.h) with xgettext, and brings each language of
po/LINGUAS up to it with msgmerge: a new text is then untranslated, a changed
one fuzzy, until a translator sees to it.

Run from anywhere: python3 scripts/update-po.py
With --check it writes nothing, and exits with status 1 when plim.pot is not
what the sources give, or a language is not complete and valid: each text of
plim.pot translated, none fuzzy, none left over, msgfmt --check content, and
each translation with as many "&" (the access key) and "@" (FLTK's "@@") as
its English.
The references name files, not lines, so that moving code changes nothing.
"""

import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
PO = os.path.join(ROOT, "po")
POT = os.path.join(PO, "plim.pot")
# The program's own code; the tests' texts are not the program's.
SOURCE_FOLDERS = ["app", "led", "platform"]
XGETTEXT = ["xgettext", "--language=C++", "--from-code=UTF-8", "--keyword=", "--keyword=Tr",
            "--keyword=NTr:1,2", "--keyword=TrNoop", "--add-comments=TRANSLATORS:", "--add-location=file",
            "--package-name=plim", "--msgid-bugs-address=plim@example.invalid"]


def sources():
    found = []
    for folder in SOURCE_FOLDERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, folder)):
            found += [os.path.relpath(os.path.join(dirpath, n), ROOT)
                      for n in filenames if n.endswith((".cpp", ".h"))]
    return sorted(found)


def languages():
    with open(os.path.join(PO, "LINGUAS")) as f:
        return [w for line in f for w in line.split("#", 1)[0].split()]


def make_pot(path):
    subprocess.run(XGETTEXT + ["-o", path] + sources(), cwd=ROOT, check=True)


def unquote(text):
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), text)


def entries(path):
    """The catalogue's messages: {msgid: entry}, each entry a dict with the
    texts (msgid, msgid_plural, msgstr, msgstr[N]), flags, comments (#.),
    references (#:) and whether it is obsolete (#~)."""
    found = {}
    entry, key = None, None

    def close():
        if entry is not None and "msgid" in entry:
            found[entry["msgid"]] = entry

    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for line in lines + [""]:
        obsolete = line.startswith("#~")
        if obsolete:
            line = line[2:].lstrip()
        if not line.strip():
            close()
            entry, key = None, None
            continue
        if entry is None:
            entry = {"flags": set(), "comments": [], "references": [], "obsolete": False, "texts": {}}
        entry["obsolete"] |= obsolete
        if line.startswith("#,"):
            entry["flags"] |= {f.strip() for f in line[2:].split(",")}
        elif line.startswith("#."):
            entry["comments"].append(line[2:].strip())
        elif line.startswith("#:"):
            entry["references"] += line[2:].split()
        elif line.startswith("#"):
            continue
        elif line.startswith('"'):
            entry["texts"][key] += unquote(line[1:-1])
        else:
            key, value = line.split(" ", 1)
            entry["texts"][key] = unquote(value.strip()[1:-1])
            if key == "msgid":
                entry["msgid"] = entry["texts"][key]
    return found


def pot_differences(fresh):
    """What differs between plim.pot and the one the sources give now."""
    have, want = entries(POT), entries(fresh)
    problems = []
    for msgid in sorted(set(have) | set(want), key=repr):
        if msgid not in want:
            problems.append("plim.pot has %r, which the sources no longer mark" % msgid)
        elif msgid not in have:
            problems.append("plim.pot lacks %r" % msgid)
        else:
            for part in ("texts", "flags", "comments", "references"):
                if msgid and have[msgid][part] != want[msgid][part]:
                    problems.append("plim.pot's %r differs in its %s" % (msgid, part))
    return problems


def language_problems(lang, pot):
    path = os.path.join(PO, lang + ".po")
    problems = []
    r = subprocess.run(["msgfmt", "--check", "--statistics", "-o", os.devnull, path],
                       capture_output=True, text=True)
    if r.returncode != 0:
        problems.append("msgfmt --check: " + r.stderr.strip())
    elif re.search(r"fuzzy|untranslated", r.stderr):
        problems.append(r.stderr.strip())
    have = entries(path)
    for msgid, entry in have.items():
        if not msgid:
            continue
        if entry["obsolete"] or msgid not in pot:
            problems.append("%r is not in plim.pot" % msgid)
            continue
        if "fuzzy" in entry["flags"]:
            problems.append("%r is fuzzy" % msgid)
        texts = entry["texts"]
        english = [texts.get("msgid", ""), texts.get("msgid_plural", texts.get("msgid", ""))]
        translations = [(k, v) for k, v in texts.items() if k.startswith("msgstr")]
        for k, v in translations:
            if not v:
                problems.append("%r is untranslated" % msgid)
                continue
            source = english[1] if k not in ("msgstr", "msgstr[0]") else english[0]
            for mark, what in (("&", "access keys"), ("@", "@ signs")):
                if v.count(mark) != source.count(mark):
                    problems.append("%r: %s has %d %s, the English %d" % (msgid, k, v.count(mark), what,
                                                                          source.count(mark)))
    for msgid in pot:
        if msgid and msgid not in have:
            problems.append("%r is missing" % msgid)
    return problems


def check():
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        fresh = os.path.join(tmp, "plim.pot")
        make_pot(fresh)
        for problem in pot_differences(fresh):
            print("po/plim.pot: %s" % problem)
            failed = True
        pot = entries(fresh)
    for lang in languages():
        for problem in language_problems(lang, pot):
            print("po/%s.po: %s" % (lang, problem))
            failed = True
    if failed:
        print("run scripts/update-po.py, then translate what it leaves untranslated or fuzzy")
    return 1 if failed else 0


def update():
    make_pot(POT)
    for lang in languages():
        subprocess.run(["msgmerge", "--quiet", "--update", "--backup=none", "--add-location=file",
                        os.path.join(PO, lang + ".po"), POT], check=True)
    return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--check"]:
        sys.exit(check())
    if sys.argv[1:]:
        sys.stderr.write("usage: %s [--check]\n" % sys.argv[0])
        sys.exit(2)
    sys.exit(update())
