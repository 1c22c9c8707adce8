#!/usr/bin/env bash
# Runs padrelay against the kernel's own DualSense driver: boots Debian's kernel in qemu (no KVM
# needed) with busybox, the uhid pad, padrelay and Debian's hidapi in an initramfs made here, then
# checks what the pad went through. The kernel package is fetched into WORK once and kept there.
# PADRELAY is the Debian build, which brings the system's libraries along, or the portable one (a
# static program), which brings nothing.
# Usage: run-vm.sh WORK UHID_DUALSENSE PADRELAY CHECKER
set -euo pipefail
work=$1 uhid_pad=$2 padrelay=$3 checker=$4
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$work"
work="$(cd "$work" && pwd)"

# shellcheck source=vm-common.sh
. "$here/vm-common.sh"
fetch_kernel "$work"

if ldd "$padrelay" >/dev/null 2>&1; then kind=debian; else kind=portable; fi
root=$work/initramfs-$kind
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,run}
stage_modules "$root" hid uhid hid-playstation

busybox=$(static_busybox)
cp "$busybox" "$root/bin/busybox"
cp "$uhid_pad" "$root/bin/uhid-dualsense"
cp "$padrelay" "$root/bin/padrelay"
if [[ $kind == debian ]]; then
  # padrelay's libraries as the system resolves them (Debian's libhidapi-hidraw.so.0 among them),
  # and the dynamic loader, at their own paths.
  libraries=$(ldd "$padrelay")
  for library in $(grep -o '/[^ ]*' <<<"$libraries"); do
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library"
  done
  [[ $libraries == *'libhidapi-hidraw.so.0 => /'* ]] || { echo "padrelay does not use the system's hidapi" >&2; exit 1; }
fi
cp "$here/init.sh" "$root/init"
cp "$here/vm-guest-common.sh" "$root/"
chmod +x "$root/init"
(cd "$root" && find . | "$busybox" cpio -o -H newc 2>/dev/null | gzip -1 >"$work/initramfs-$kind.gz")

console=$work/console-$kind.log
echo "booting $(basename "$vmlinuz") (console in $console)"
timeout 900 qemu-system-x86_64 -m 512 -smp 1 -nographic -no-reboot -nodefaults -serial stdio \
  -kernel "$vmlinuz" -initrd "$work/initramfs-$kind.gz" \
  -append "console=ttyS0 panic=-1 quiet loglevel=4" </dev/null >"$console" 2>&1 || {
  echo "qemu failed or timed out; console:" >&2
  tail -n 50 "$console" >&2
  exit 1
}
"$checker" "$console"
