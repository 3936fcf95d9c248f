#!/bin/sh
# Runs a command from this checkout inside a root of another Debian release,
# made with mmdebstrap from the archive this machine uses.
#   release-root.sh [--root DIR [--reuse]] RELEASE [command...]
# RELEASE is a Debian suite (bookworm, trixie, sid). The command runs in a
# clone of HEAD at /srv/<checkout's folder name>, as root, with a clean environment; it defaults
# to "sh scripts/test.sh". Without --root the root is made in a temporary
# folder and removed afterwards; with it, a root already there is used again
# (handy while working, never in CI); --reuse then also keeps the clone and
# its build/, brought to HEAD. The command's exit status is returned.
set -eu
root_dir=""
reuse=""
if [ "${1:-}" = --root ]; then root_dir="$2"; shift 2; fi
if [ -n "$root_dir" ] && [ "${1:-}" = --reuse ]; then reuse=1; shift; fi
[ $# -ge 1 ] || { echo "usage: $0 [--root DIR] RELEASE [command...]" >&2; exit 2; }
release="$1"; shift
[ $# -gt 0 ] || set -- sh scripts/test.sh
checkout=$(cd "$(dirname "$0")/../.." && pwd)

[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (mmdebstrap, chroot, mounts)" >&2; exit 2; }
command -v mmdebstrap >/dev/null || {
    apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends mmdebstrap >/dev/null
}

work=""
cleanup() { if [ -n "$work" ]; then rm -rf "$work"; fi; }
trap cleanup EXIT INT TERM
if [ -z "$root_dir" ]; then
    work=$(mktemp -d /var/tmp/plim-root.XXXXXX)
    root_dir="$work"
fi
mkdir -p "$root_dir"
root="$root_dir/root"

if [ ! -x "$root/usr/bin/apt-get" ]; then
    # The same mirror as this machine's own sources, whichever format they use.
    uri=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
    [ -n "$uri" ] || uri=$(awk '$1=="deb"{for(i=2;i<=NF;i++) if($i ~ /^https?:/){print $i; exit}}' /etc/apt/sources.list 2>/dev/null || true)
    [ -n "$uri" ] || uri=http://deb.debian.org/debian
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $release main" > "$root_dir/sources.list"
    rm -rf "$root"
    # The archive may be a frozen copy whose Release files are past Valid-Until.
    mmdebstrap --quiet --variant=apt --include=sudo,ca-certificates,git,locales \
        --aptopt='Acquire::Check-Valid-Until "false"' \
        "$release" "$root" "$root_dir/sources.list"
    echo 'Acquire::Check-Valid-Until "false";' > "$root/etc/apt/apt.conf.d/99plim-frozen-archive"
fi

# The work goes in as a fresh clone of what is committed, as CI sees it,
# named after the checkout so that two checkouts can share one root.
name=$(basename "$checkout")
mkdir -p "$root/srv"
if [ -n "$reuse" ] && [ -d "$root/srv/$name/.git" ]; then
    git -C "$root/srv/$name" fetch -q "$checkout" HEAD
    git -C "$root/srv/$name" reset -q --hard FETCH_HEAD
else
    rm -rf "$root/srv/$name"
    git clone -q "$checkout" "$root/srv/$name"
fi
chmod 0755 "$root/srv" "$root/srv/$name"

cmd=$(printf '%s ' "$@")
# A mount namespace of its own, so that nothing mounted outlives the command.
status=0
unshare --mount --propagation private sh -ec '
    root="$1"; name="$2"; shift 2
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    mount -t tmpfs -o mode=0755 tmpfs "$root/run"
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 CI="${CI:-}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        sh -c "cd /srv/$name && $*"
' sh "$root" "$name" "$cmd" || status=$?
exit $status
