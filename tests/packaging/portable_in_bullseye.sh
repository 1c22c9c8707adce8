#!/usr/bin/env bash
# The portable padrelay where Steam's container puts it: a Debian 11 (glibc 2.31) root made with
# debootstrap --variant=minbase from the archive apt uses, with nothing added. In it, with the
# root's own /dev (no hidraw node) and no /sys, the relay starts, says it found no pad, and ends on
# an interrupt with status 0 and "Closing". The root is made once and kept in WORK.
# Usage: portable_in_bullseye.sh WORK PADRELAY
# Exits 77 (a skip for CTest) where it cannot run: not root, no debootstrap, no Debian 11 archive.
set -euo pipefail
work=$1 padrelay=$2
PATH=$PATH:/usr/sbin:/sbin

skip() {
  echo "skipped: $*"
  exit 77
}
[[ $(id -u) == 0 ]] || skip "making a root and changing into it needs root"
command -v debootstrap >/dev/null || skip "no debootstrap"
mkdir -p "$work"
work="$(cd "$work" && pwd)"

root=$work/root
recipe="bullseye minbase"
if [[ ! -f $work/root.done || $(cat "$work/root.done") != "$recipe" ]]; then
  rm -rf "$root" "$work/root.done"
  # shellcheck disable=SC1091
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  # shellcheck disable=SC2016 # apt's own format field
  mirrors=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' "Codename: $codename")
  mirror=${mirrors%%$'\n'*}
  [[ -n $mirror ]] || skip "apt names no archive"
  echo "making the Debian 11 root ($root) from $mirror"
  start=$(date +%s)
  if ! debootstrap --variant=minbase bullseye "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 20 "$work/debootstrap.log" >&2
    # An archive without Debian 11, or none reachable, is nothing the relay did.
    grep -E 'Failed getting release file|Failure trying to run|Release signed by unknown key' \
      "$work/debootstrap.log" >/dev/null || exit 1
    rm -rf "$root"
    skip "the archive gives no Debian 11"
  fi
  rm -f "$root/var/cache/apt/archives/"*.deb
  echo "debootstrap: $(($(date +%s) - start)) s"
  echo "$recipe" >"$work/root.done"
fi
glibc=$(chroot "$root" ldd --version | sed -n '1s/.* //p')
echo "glibc in the root: $glibc"
[[ $glibc == 2.31 ]] || { echo "the root is not Debian 11's glibc 2.31" >&2; exit 1; }

# A folder of this run's own in the root, as the game's DualSense folder.
run=$(mktemp -d "$root/tmp/relay-XXXXXX")
inside=/tmp/$(basename "$run")
cleanup() {
  [[ -n ${relay:-} ]] && kill -KILL "$relay" 2>/dev/null
  rm -rf "$run"
}
trap cleanup EXIT
cp "$padrelay" "$run/padrelay"

# /proc as in Steam's container; in a mount namespace of its own where the system gives one, inside
# a chroot (whose root is no mount point) in this one, taken away again at the end.
own_namespace=(unshare --mount --fork)
mountpoint -q / || own_namespace=()
# The relay's pid is the shell's that execs it, in this pid namespace.
# shellcheck disable=SC2016 # expanded by the inner shells
"${own_namespace[@]}" sh -c '
  mount -t proc proc "$1/proc" || exit 1
  chroot "$1" /bin/sh -c "cd \"$2\" && echo \$\$ >pid && XDG_RUNTIME_DIR=\"$2\" exec ./padrelay" >"$3/out" 2>&1
  status=$?
  umount "$1/proc"
  exit $status
' sh "$root" "$inside" "$run" &
runner=$!

# wait_for TEXT: until the relay's output holds TEXT, at most 60 s, and while the relay runs.
wait_for() {
  local give_up=$(($(date +%s) + 60))
  until grep -F -- "$1" "$run/out" >/dev/null 2>&1; do
    if [[ $(date +%s) -gt $give_up ]] || ! kill -0 "$runner" 2>/dev/null; then
      echo "no \"$1\" within 60 s or before the relay ended; it said:" >&2
      cat "$run/out" >&2 2>/dev/null
      return 1
    fi
    sleep 0.1
  done
}
wait_for "failed to initialize controller: No DualSense found"
relay=$(cat "$run/pid")
kill -INT "$relay"
give_up=$(($(date +%s) + 30))
while kill -0 "$relay" 2>/dev/null; do
  [[ $(date +%s) -le $give_up ]] || { echo "the relay did not end within 30 s of the interrupt" >&2; exit 1; }
  sleep 0.1
done
relay=
status=0
wait "$runner" || status=$?
echo "the relay said:"
cat "$run/out"
[[ $status == 0 ]] || { echo "exit status $status after the interrupt, not 0" >&2; exit 1; }
grep -F -- "Closing" "$run/out" >/dev/null || { echo "no \"Closing\"" >&2; exit 1; }
echo "ok: Debian 11 root, glibc $glibc"
