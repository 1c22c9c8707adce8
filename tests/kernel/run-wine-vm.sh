#!/usr/bin/env bash
# Runs the shipped padrelay.exe through Wine's own HID stack on the kernel's own DualSense driver:
# boots Debian's kernel in qemu with a Debian 13 root holding Wine (winebus on hidraw, hidclass,
# setupapi, hid.dll between padrelay.exe and the pad), presents the pad through uhid, then checks
# what the pad went through as the kernel test does, but for the unplug and replug (see
# wine-scenario.sh), and that Wine ran each run with SDL as its prefix says. The root (debootstrap
# from the archive apt uses, with two Wine prefixes made in it) and the kernel are made once and
# kept in the build folder.
# Before those runs, the game's own (wine-scenario.sh): the real plug-in (HAPTICFEED_ASI) in the
# stand-in host (ASIRUNNER_DIR: asirunner.exe and the stand-in ScriptHookRDR2.dll) starts the native
# relay (PORTABLE_PADRELAY) from the zip's layout, or padrelay.exe where the native one is removed.
# Usage: run-wine-vm.sh WORK KERNEL_WORK UHID_DUALSENSE PADRELAY_EXE CHECKER PORTABLE_PADRELAY
#                       HAPTICFEED_ASI ASIRUNNER_DIR SCENARIO
set -euo pipefail
work=$1 kernel_work=$2 uhid_pad=$3 padrelay=$4 checker=$5
portable=$6 asi=$7 asirunner_dir=$8 scenario_file=$9
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$work" "$kernel_work"
work="$(cd "$work" && pwd)"

# shellcheck source=vm-common.sh
. "$here/vm-common.sh"
fetch_kernel "$(cd "$kernel_work" && pwd)"

# The root: Debian 13 with its Wine and libSDL2 (which a player's Wine has: Wine recommends it), and
# two prefixes made on this machine (faster than in the VM) in which winebus finds the device nodes
# itself (no udev daemon in the VM): /opt/prefix with Wine's defaults otherwise, "Enable SDL" unset,
# and /opt/prefix-sdl-off with "Enable SDL"=0, the setting players are told of where a prefix gives
# the pad to SDL. root.done holds the recipe it was made by, so a changed recipe makes the root again.
recipe="trixie minbase wine64 wine libsdl2-2.0-0; DisableUdevd; prefix-sdl-off"
image=$work/root.img
if [[ ! -f $image || $(cat "$work/root.done" 2>/dev/null) != "$recipe" ]]; then
  rm -rf "$work/root" "$image"
  # shellcheck disable=SC1091
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  # shellcheck disable=SC2016 # apt's own format field
  mirrors=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' "Codename: $codename")
  mirror=${mirrors%%$'\n'*}
  [[ -n $mirror ]] || { echo "apt names no archive for $codename" >&2; exit 1; }
  echo "making the Debian 13 root with Wine ($work/root)"
  start=$(date +%s)
  debootstrap --variant=minbase --include=wine64,wine,libsdl2-2.0-0 trixie "$work/root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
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
      wine reg add HKLM\\\\System\\\\CurrentControlSet\\\\Services\\\\winebus /v DisableUdevd /t REG_DWORD /d 1 /f
      wineserver --wait
      cp -a /opt/prefix /opt/prefix-sdl-off
      WINEPREFIX=/opt/prefix-sdl-off wine reg add HKLM\\\\System\\\\CurrentControlSet\\\\Services\\\\winebus /v \"Enable SDL\" /t REG_DWORD /d 0 /f
      WINEPREFIX=/opt/prefix-sdl-off wineserver --wait"
  ' sh "$work/root" >"$work/prefix.log" 2>&1 || {
    tail -n 20 "$work/prefix.log" >&2
    exit 1
  }
  echo "root and prefix: $(($(date +%s) - start)) s, $(du -sh --exclude=proc "$work/root" | cut -f1)"
  mkfs.ext4 -q -d "$work/root" "$image" 4G >/dev/null
  rm -rf "$work/root"
  echo "$recipe" >"$work/root.done"
fi

initramfs=$work/initramfs
rm -rf "$initramfs"
mkdir -p "$initramfs"/{bin,dev,proc,sys,newroot,relay}
stage_modules "$initramfs" virtio_pci virtio_blk ext4 crc32c_generic hid uhid hid-playstation
cp "$(static_busybox)" "$initramfs/bin/busybox"
cp "$uhid_pad" "$padrelay" "$portable" "$asi" "$asirunner_dir/asirunner.exe" \
  "$asirunner_dir/ScriptHookRDR2.dll" "$scenario_file" "$here/wine-scenario.sh" \
  "$here/vm-guest-common.sh" "$initramfs/relay/"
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
status=0
"$checker" "$console" --without-replug --game-runs || status=1
# Each prefix ran as set (wine-scenario.sh): SDL on by Wine's defaults, off by the registry step.
for want in "usb:0x0ce6 SDL on" "bluetooth:0x0ce6 SDL on" "usb:0x0df2 SDL off" "bluetooth:0x0df2 SDL off"; do
  grep -q "@@ $want" "$console" || { echo "FAIL: the console lacks \"@@ $want\""; status=1; }
done
exit $status
