#!/usr/bin/env bash
# Runs the shipped padrelay.exe through Wine's own HID stack on the kernel's own DualSense driver:
# boots Debian's kernel in qemu with a Debian 13 root holding Wine (winebus on hidraw, hidclass,
# setupapi, hid.dll between padrelay.exe and the pad), presents the pad through uhid, then checks
# what the pad went through as the kernel test does, but for the unplug and replug (see
# wine-scenario.sh). The root (debootstrap from the archive apt
# uses, with a Wine prefix made in it) and the kernel are made once and kept in the build folder.
# Usage: run-wine-vm.sh WORK KERNEL_WORK UHID_DUALSENSE PADRELAY_EXE CHECKER
set -euo pipefail
work=$1 kernel_work=$2 uhid_pad=$3 padrelay=$4 checker=$5
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$work" "$kernel_work"
work="$(cd "$work" && pwd)"

# shellcheck source=vm-common.sh
. "$here/vm-common.sh"
fetch_kernel "$(cd "$kernel_work" && pwd)"

# The root: Debian 13 with its Wine, and a prefix made on this machine (faster than in the VM) in
# which winebus leaves SDL alone (it would take the pad as a plain game pad) and finds the device
# nodes itself (no udev daemon in the VM).
image=$work/root.img
if [[ ! -f $work/root.done ]]; then
  rm -rf "$work/root" "$image"
  # shellcheck disable=SC1091
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  # shellcheck disable=SC2016 # apt's own format field
  mirrors=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' "Codename: $codename")
  mirror=${mirrors%%$'\n'*}
  [[ -n $mirror ]] || { echo "apt names no archive for $codename" >&2; exit 1; }
  echo "making the Debian 13 root with Wine ($work/root)"
  start=$(date +%s)
  debootstrap --variant=minbase --include=wine64,wine trixie "$work/root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
    tail -n 20 "$work/debootstrap.log" >&2
    exit 1
  }
  rm -f "$work/root/var/cache/apt/archives/"*.deb
  echo "debootstrap: $(($(date +%s) - start)) s"
  # Wine needs /proc in the root (debootstrap made the device nodes it needs). The mount goes in a
  # mount namespace of its own where the system gives one; inside a chroot, whose root is no mount
  # point, it goes in this one and is taken away again.
  own_namespace=(unshare --mount --fork)
  mountpoint -q / || own_namespace=()
  # shellcheck disable=SC2016 # expanded by the inner shell
  "${own_namespace[@]}" sh -c '
    set -e
    mount -t proc proc "$1/proc"
    trap "umount \"\$1/proc\"" EXIT
    chroot "$1" env HOME=/root WINEPREFIX=/opt/prefix WINEDEBUG=-all sh -c "
      wine wineboot --init
      wine reg add HKLM\\\\System\\\\CurrentControlSet\\\\Services\\\\winebus /v \"Enable SDL\" /t REG_DWORD /d 0 /f
      wine reg add HKLM\\\\System\\\\CurrentControlSet\\\\Services\\\\winebus /v DisableUdevd /t REG_DWORD /d 1 /f
      wineserver --wait"
  ' sh "$work/root" >"$work/prefix.log" 2>&1 || {
    tail -n 20 "$work/prefix.log" >&2
    exit 1
  }
  echo "root and prefix: $(($(date +%s) - start)) s, $(du -sh --exclude=proc "$work/root" | cut -f1)"
  mkfs.ext4 -q -d "$work/root" "$image" 3G >/dev/null
  rm -rf "$work/root"
  touch "$work/root.done"
fi

initramfs=$work/initramfs
rm -rf "$initramfs"
mkdir -p "$initramfs"/{bin,dev,proc,sys,newroot,relay}
stage_modules "$initramfs" virtio_pci virtio_blk ext4 crc32c_generic hid uhid hid-playstation
cp "$(static_busybox)" "$initramfs/bin/busybox"
cp "$uhid_pad" "$padrelay" "$here/wine-scenario.sh" "$here/vm-guest-common.sh" "$initramfs/relay/"
cp "$here/wine-init.sh" "$initramfs/init"
chmod +x "$initramfs/init" "$initramfs/relay/wine-scenario.sh"
(cd "$initramfs" && find . | "$initramfs/bin/busybox" cpio -o -H newc 2>/dev/null | gzip -1 >"$work/initramfs.gz")

console=$work/console.log
echo "booting $(basename "$vmlinuz") (console in $console)"
start=$(date +%s)
timeout 1800 qemu-system-x86_64 -m 2048 -smp 2 -nographic -no-reboot -nodefaults \
  -serial stdio -kernel "$vmlinuz" -initrd "$work/initramfs.gz" \
  -drive "file=$image,format=raw,if=virtio,snapshot=on" \
  -append "console=ttyS0 panic=-1 quiet loglevel=4" </dev/null >"$console" 2>&1 || {
  echo "qemu failed or timed out; console:" >&2
  tail -n 50 "$console" >&2
  exit 1
}
echo "VM: $(($(date +%s) - start)) s"
"$checker" "$console" --without-replug
