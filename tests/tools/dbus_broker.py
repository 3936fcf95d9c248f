#!/usr/bin/python3
"""Serves a private bus with dbus-broker, the bus of Fedora, Arch and others,
in place of dbus-daemon.

    dbus_broker.py SOCKET CONFIG

Listens on the unix socket SOCKET with the bus configuration CONFIG, prints
the bus's address on standard output once the broker is ready, and runs until
it is stopped (the world stops its whole process group).

dbus-broker-launch takes its listening socket the way systemd hands one over
(LISTEN_FDS), and logs only to the journal, refusing to start where there is
no journal socket. Here it runs in a mount namespace of its own, in which a
fresh /run/systemd holds a stand-in journal socket whose messages go to
standard error. A mount namespace needs root; world.py checks for it and for
dbus-broker before it starts this.

Installing Debian's dbus-broker package makes it the machine's system bus at
the next boot, so scripts/deps.sh installs it only on CI machines.
"""

import ctypes
import os
import select
import shutil
import signal
import socket
import sys

CLONE_NEWNS = 0x00020000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18
PR_SET_PDEATHSIG = 1
JOURNAL = "/run/systemd/journal/socket"


def fail(text, code=1):
    sys.stderr.write("dbus_broker.py: %s\n" % text)
    sys.exit(code)


def private_run(libc):
    """A mount namespace of our own with an empty tmpfs where the journal's
    socket goes: on /run/systemd where there is one, else on /run."""
    def check(r, what):
        if r != 0:
            fail("%s: %s" % (what, os.strerror(ctypes.get_errno())))
    check(libc.unshare(CLONE_NEWNS), "unshare")
    check(libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None), "making / private")
    where = "/run/systemd" if os.path.isdir("/run/systemd") else "/run"
    check(libc.mount(b"tmpfs", where.encode(), b"tmpfs", 0, b"mode=0755"), "mounting " + where)


def journal_fields(datagram):
    """The fields of a native journal message (text fields only)."""
    fields = {}
    for line in datagram.split(b"\n"):
        name, sep, value = line.partition(b"=")
        if sep:
            fields[name.decode(errors="replace")] = value.decode(errors="replace")
    return fields


def main(argv):
    if len(argv) != 2:
        fail("usage: dbus_broker.py SOCKET CONFIG", 2)
    sock_path, config = argv
    launcher = shutil.which("dbus-broker-launch")
    if launcher is None:
        fail("dbus-broker is not installed")
    libc = ctypes.CDLL(None, use_errno=True)
    private_run(libc)

    os.makedirs(os.path.dirname(JOURNAL), exist_ok=True)
    journal = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    journal.bind(JOURNAL)
    if os.path.exists(sock_path):
        os.unlink(sock_path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(sock_path)
    os.chmod(sock_path, 0o777)  # the program may run as another user
    listener.listen(64)
    address = "unix:path=" + sock_path

    pid = os.fork()
    if pid == 0:
        try:
            libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
            os.dup2(listener.fileno(), 3)  # dup2 leaves the copy inheritable
            # The launcher is a client of the bus it serves, found through
            # the system bus's address like any other.
            env = dict(os.environ, LISTEN_FDS="1", LISTEN_PID=str(os.getpid()),
                       DBUS_SYSTEM_BUS_ADDRESS=address)
            os.execve(launcher, [launcher, "--scope", "system", "--config-file", config], env)
        finally:
            os._exit(127)
    listener.close()

    child = os.pidfd_open(pid)
    while True:
        ready, _, _ = select.select([journal, child], [], [])
        if child in ready:
            _, status = os.waitpid(pid, 0)
            fail("dbus-broker-launch ended (%s)" % os.waitstatus_to_exitcode(status))
        fields = journal_fields(journal.recv(65536))
        text = fields.get("MESSAGE")
        if text is None:
            continue
        sys.stderr.write("%s: %s\n" % (fields.get("SYSLOG_IDENTIFIER", "dbus-broker"), text))
        sys.stderr.flush()
        if text == "Ready" and fields.get("SYSLOG_IDENTIFIER") == "dbus-broker-launch":
            sys.stdout.write(address + "\n")
            sys.stdout.flush()


if __name__ == "__main__":
    main(sys.argv[1:])
