#!/usr/bin/env bash
# Runs padrelay against the kernel's own DualSense driver: boots Debian's kernel in qemu (no KVM
# needed) with busybox, the uhid pad, padrelay and Debian's hidapi in an initramfs made here, then
# checks what the pad went through. The kernel package is fetched into WORK once and kept there.
# Usage: run-vm.sh WORK UHID_DUALSENSE PADRELAY CHECKER
set -euo pipefail
work=$1 uhid_pad=$2 padrelay=$3 checker=$4
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$work"
work="$(cd "$work" && pwd)"

# The kernel: the package linux-image-amd64 currently points to, unpacked, never installed.
kernel_root=$work/kernel
if [[ ! -f $kernel_root/done ]]; then
  depends=$(apt-cache depends linux-image-amd64)
  package=$(sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p;T;q' <<<"$depends")
  [[ -n $package ]] || { echo "apt knows no package behind linux-image-amd64" >&2; exit 1; }
  rm -rf "$work/debs" "$kernel_root"
  mkdir -p "$work/debs"
  echo "fetching $package"
  # apt-get download writes to the current folder; as root it warns that _apt cannot write here.
  (cd "$work/debs" && apt-get download -q "$package") 2>&1 | grep -v '^W: Download is performed unsandboxed' || true
  deb=$(find "$work/debs" -name "${package}_*.deb" -print -quit)
  [[ -n $deb ]] || { echo "could not download $package" >&2; exit 1; }
  dpkg-deb -x "$deb" "$kernel_root"
  touch "$kernel_root/done"
fi
vmlinuz=$(find "$kernel_root/boot" -name 'vmlinuz-*' -print -quit)
modules=$(find "$kernel_root/lib/modules" -mindepth 1 -maxdepth 1 -type d -print -quit)

root=$work/initramfs
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,run,modules}

# Modules in load order, each after what its "depends=" line in .modinfo names (the package
# carries no modules.dep: depmod makes it at install).
declare -A loaded=()
order=()
load() {
  local name=$1 file dep
  [[ -n ${loaded[$name]:-} ]] && return
  loaded[$name]=1
  file=$(find "$modules/kernel" -name "$name.ko*" -print -quit)
  [[ -n $file ]] || { echo "no module $name in the kernel package" >&2; exit 1; }
  case $file in
    *.xz) xz -dc "$file" >"$root/modules/$name.ko" ;;
    *.zst) zstd -qdc "$file" >"$root/modules/$name.ko" ;;
    *) cp "$file" "$root/modules/$name.ko" ;;
  esac
  for dep in $(tr '\0' '\n' <"$root/modules/$name.ko" | sed -n 's/^depends=//p' | tr ',' ' '); do
    load "$dep"
  done
  order+=("$name")
}
for name in hid uhid hid-playstation; do load "$name"; done
printf '%s\n' "${order[@]}" >"$root/modules/order"

busybox=$(command -v busybox)
if ldd "$busybox" >/dev/null 2>&1; then
  echo "$busybox is linked dynamically; the initramfs needs busybox-static's" >&2
  exit 1
fi
cp "$busybox" "$root/bin/busybox"
cp "$uhid_pad" "$root/bin/uhid-dualsense"
cp "$padrelay" "$root/bin/padrelay"
# padrelay's libraries as the system resolves them (Debian's libhidapi-hidraw.so.0 among them),
# and the dynamic loader, at their own paths.
libraries=$(ldd "$padrelay")
for library in $(grep -o '/[^ ]*' <<<"$libraries"); do
  mkdir -p "$root$(dirname "$library")"
  cp -L "$library" "$root$library"
done
[[ $libraries == *'libhidapi-hidraw.so.0 => /'* ]] || { echo "padrelay does not use the system's hidapi" >&2; exit 1; }
cp "$here/init.sh" "$root/init"
chmod +x "$root/init"
(cd "$root" && find . | "$busybox" cpio -o -H newc 2>/dev/null | gzip -1 >"$work/initramfs.gz")

console=$work/console.log
echo "booting $(basename "$vmlinuz") (console in $console)"
timeout 900 qemu-system-x86_64 -m 512 -smp 1 -nographic -no-reboot -nodefaults -serial stdio \
  -kernel "$vmlinuz" -initrd "$work/initramfs.gz" \
  -append "console=ttyS0 panic=-1 quiet loglevel=4" </dev/null >"$console" 2>&1 || {
  echo "qemu failed or timed out; console:" >&2
  tail -n 50 "$console" >&2
  exit 1
}
"$checker" "$console"
