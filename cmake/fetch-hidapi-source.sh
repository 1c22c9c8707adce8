#!/usr/bin/env bash
# Puts hidapi's source where the Windows build looks for it (HIDAPI_SOURCE_DIR, default third_party/hidapi).
# The source is Debian's own source package, at the version of the libhidapi-dev this machine has (or
# would install), so the Windows padrelay.exe is built from the same hidapi release as the Linux one.
# The machine's apt configuration is left as it is: the source entries, derived from the machine's own
# archive entries, live in a private folder that only this script's apt commands read.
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

# The source package and version behind libhidapi-dev: the installed one, else apt's candidate.
if version=$(dpkg-query -W -f='${source:Version}' libhidapi-dev 2>/dev/null) && [[ -n $version ]]; then
  package=$(dpkg-query -W -f='${source:Package}' libhidapi-dev)
else
  candidate=$(apt-cache show --no-all-versions libhidapi-dev 2>/dev/null || true)
  version=$(sed -n 's/^Version: //p;T;q' <<<"$candidate")
  package=$(sed -n 's/^Source: \([^ ]*\).*/\1/p;T;q' <<<"$candidate")
  package=${package:-hidapi}
fi
if [[ -z $version ]]; then
  echo "apt knows no libhidapi-dev, so there is no version to match" >&2
  exit 1
fi

# apt-get source unpacks with dpkg-source.
if ! command -v dpkg-source >/dev/null; then
  echo "dpkg-source is missing: installing dpkg-dev"
  as_root=()
  if [[ "$(id -u)" -ne 0 ]]; then as_root=(sudo); fi
  "${as_root[@]}" apt-get install -y --no-install-recommends dpkg-dev
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/source"

# deb-src entries for the archives the machine's deb entries name, in the private folder.
shopt -s nullglob
for entries in /etc/apt/sources.list.d/*.sources; do
  sed -E 's/^([[:space:]]*)Types:.*/\1Types: deb-src/' "$entries" >"$work/sources.list.d/$(basename "$entries")"
done
for entries in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -f $entries ]] || continue
  grep -E '^[[:space:]]*deb[[:space:]]' "$entries" | sed -E 's/^([[:space:]]*)deb[[:space:]]/\1deb-src /' \
    >>"$work/sources.list.d/derived.list" || true
done
shopt -u nullglob
if [[ -z "$(ls -A "$work/sources.list.d")" ]]; then
  echo "no apt source entries found to derive source entries from" >&2
  exit 1
fi

apt_private=(
  -o "Dir::Etc::SourceList=$work/sources.list.d/none.list"
  -o "Dir::Etc::SourceParts=$work/sources.list.d"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache::pkgcache="
  -o "Dir::Cache::srcpkgcache="
)
echo "Reading the source package lists of this machine's archives into $work (apt's own configuration stays as it is)"
apt-get "${apt_private[@]}" -q update
echo "Fetching and unpacking $package $version (the version of libhidapi-dev)"
(cd "$work/source" && apt-get "${apt_private[@]}" -q source "$package=$version")

src="$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name "$package-*" -print -quit)"
if [[ -z "$src" || ! -f "$src/windows/hid.c" ]]; then
  echo "the unpacked hidapi source holds no windows/hid.c" >&2
  exit 1
fi
mkdir -p "$(dirname "$dest")"
rmdir "$dest" 2>/dev/null || true
mv "$src" "$dest"
echo "hidapi $version source in $dest"
