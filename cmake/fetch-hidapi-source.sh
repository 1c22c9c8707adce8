#!/usr/bin/env bash
# Puts hidapi's source where the Windows build looks for it (HIDAPI_SOURCE_DIR, default third_party/hidapi).
# The source comes from Debian's own source package for the archive this machine already uses, so the
# Windows padrelay.exe is built from the same hidapi release as the Linux one.
# Usage: cmake/fetch-hidapi-source.sh [dest]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="${1:-$root/third_party/hidapi}"

if [[ -f "$dest/windows/hid.c" ]]; then
  echo "hidapi source already in $dest"
  exit 0
fi
if [[ -e "$dest" ]] && [[ -n "$(ls -A "$dest" 2>/dev/null)" ]]; then
  echo "$dest exists but holds no windows/hid.c; move it away first" >&2
  exit 1
fi

as_root=()
if [[ "$(id -u)" -ne 0 ]]; then as_root=(sudo); fi

has_deb_src() {
  grep -Eqs '^[[:space:]]*Types:.*\bdeb-src\b' /etc/apt/sources.list.d/*.sources ||
    grep -Eqs '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list
}

# apt-get source needs a deb-src entry; derive it from the binary entries so it names the same archive.
if ! has_deb_src; then
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed -E 's/^([[:space:]]*)Types:.*/\1Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${as_root[@]}" tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
  elif [[ -f /etc/apt/sources.list ]]; then
    grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list | sed -E 's/^([[:space:]]*)deb[[:space:]]/\1deb-src /' |
      "${as_root[@]}" tee /etc/apt/sources.list.d/debian-src.list >/dev/null
  else
    echo "no apt source entries found to derive a deb-src entry from" >&2
    exit 1
  fi
fi

# apt-get source unpacks with dpkg-source.
if ! command -v dpkg-source >/dev/null; then
  "${as_root[@]}" apt-get install -y --no-install-recommends dpkg-dev
fi
"${as_root[@]}" apt-get update

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source hidapi)

src="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'hidapi-*' | head -n 1)"
if [[ -z "$src" || ! -f "$src/windows/hid.c" ]]; then
  echo "the unpacked hidapi source holds no windows/hid.c" >&2
  exit 1
fi
mkdir -p "$(dirname "$dest")"
rmdir "$dest" 2>/dev/null || true
mv "$src" "$dest"
echo "hidapi source in $dest"
