# shellcheck shell=bash
# What the VM tests share: Debian's kernel, unpacked once into the build folder, and its modules
# staged into an initramfs in load order. Sourced by run-vm.sh and run-wine-vm.sh.

# shellcheck disable=SC2034 # vmlinuz and modules are for the caller
# fetch_kernel WORK: sets vmlinuz and modules to the kernel the package linux-image-amd64 currently
# points to, unpacked (never installed) in WORK/kernel on the first call.
fetch_kernel() {
  local work=$1 kernel_root=$1/kernel depends package deb
  if [[ ! -f $kernel_root/done ]]; then
    depends=$(apt-cache depends linux-image-amd64)
    package=$(sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p;T;q' <<<"$depends")
    [[ -n $package ]] || { echo "apt knows no package behind linux-image-amd64" >&2; exit 1; }
    rm -rf "$work/debs" "$kernel_root"
    mkdir -p "$work/debs"
    echo "fetching $package"
    # apt-get download writes to the current folder; as root it warns that _apt cannot write here.
    # apt's progress lines name the archive; only its errors are of interest here.
    (cd "$work/debs" && apt-get download -qq "$package") 2>&1 | grep -v '^W: Download is performed unsandboxed' || true
    deb=$(find "$work/debs" -name "${package}_*.deb" -print -quit)
    [[ -n $deb ]] || { echo "could not download $package" >&2; exit 1; }
    dpkg-deb -x "$deb" "$kernel_root"
    touch "$kernel_root/done"
  fi
  vmlinuz=$(find "$kernel_root/boot" -name 'vmlinuz-*' -print -quit)
  modules=$(find "$kernel_root/lib/modules" -mindepth 1 -maxdepth 1 -type d -print -quit)
}

# stage_modules ROOT NAME...: the named modules and what they depend on, uncompressed in
# ROOT/modules, their load order in ROOT/modules/order, each after what its "depends=" line in
# .modinfo names (the package carries no modules.dep: depmod makes it at install).
stage_modules() {
  local root=$1 name
  shift
  declare -A loaded=()
  local order=()
  mkdir -p "$root/modules"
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
  for name in "$@"; do load "$name"; done
  printf '%s\n' "${order[@]}" >"$root/modules/order"
}

# static_busybox: the path of a statically linked busybox, for a bare initramfs.
static_busybox() {
  local busybox
  busybox=$(command -v busybox)
  if ldd "$busybox" >/dev/null 2>&1; then
    echo "$busybox is linked dynamically; the initramfs needs busybox-static's" >&2
    exit 1
  fi
  echo "$busybox"
}
