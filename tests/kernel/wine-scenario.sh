#!/bin/sh
# The Wine VM's scenario, run as the first process of the Debian root: for each link and product,
# presents a pad through uhid, runs padrelay.exe under Wine on it through the steps of the kernel
# test but the unplug and replug (start, a rewrite of the status file, Ctrl+C) and prints the pad's
# trace and padrelay's output to the console, every line tagged with its run. The host checks them.
# Wine 10 loses a pad made again at once with the same serial number: it adds the new device, then
# removes it along with the old one, whose removal was still pending; so no replug here.
# The DualSense goes through a prefix with Wine's defaults (SDL on, libSDL2 installed), the Edge
# through one with "Enable SDL"=0, so both what players get at first and the registry step they are
# told of where a prefix gives the pad to SDL hold over USB and Bluetooth.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root WINEDEBUG=-all
export XDG_RUNTIME_DIR=/run/user
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
mkdir -m 700 "$XDG_RUNTIME_DIR"

# shellcheck source=vm-guest-common.sh
. /opt/vm-guest-common.sh
# Wine without acceleration is slow.
wait_seconds=300

status() {
  printf 'MODE=%s\r\nSTIFFNESS=%s\r\nPULSE_RATE=0.000000\r\nHEALTH=1.000000\r\nHEALTH_OVERPOWERED=0\r\nLEFT_TRIGGER_MODE=1' \
    "$1" "$2" >"$dir/inputs.dat"
}

scenario() {
  # Exported: the settle after the run waits for this prefix's wineserver.
  case $product in
    0x0ce6) export WINEPREFIX=/opt/prefix ;;
    *) export WINEPREFIX=/opt/prefix-sdl-off ;;
  esac
  wait_for "/sys/class/hidraw/hidraw*/device/uevent" "DRIVER=playstation" || return 1
  sleep 0.5
  mark relay
  status GUN_MANUAL 0.500000
  started=$(date +%s)
  (cd "$dir" && exec wine /opt/padrelay.exe >"$dir/relay.out" 2>&1) &
  relay=$!
  wait_for "$trace" "right=Pulse rp=0,135," || return 1
  echo "@@ $run first effect $(($(date +%s) - started)) s after the start"
  # Whether the prefix's setting took: winebus loads libSDL2 only where SDL is on.
  if grep -q libSDL2 /proc/[0-9]*/maps 2>/dev/null; then sdl=on; else sdl=off; fi
  echo "@@ $run SDL $sdl"
  mark rewrite
  status LASSO_ATTACHED 0.000000
  wait_for "$trace" "right=Rigid rp=0,190," || return 1
}

# Wine's own processes end with the last program's, so the next run starts afresh.
each_run /opt/uhid-dualsense 60 wineserver --wait
/opt/busybox poweroff -f
