#!/bin/sh
# The Wine VM's scenario, run as the first process of the Debian root: for each link and product,
# presents a pad through uhid, runs padrelay.exe under Wine on it through the steps of the kernel
# test but the unplug and replug (start, a rewrite of the status file, Ctrl+C) and prints the pad's
# trace and padrelay's output to the console, every line tagged with its run. The host checks them.
# Wine 10 loses a pad made again at once with the same serial number: it adds the new device, then
# removes it along with the old one, whose removal was still pending; so no replug here.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root WINEPREFIX=/opt/prefix WINEDEBUG=-all
export XDG_RUNTIME_DIR=/run/user
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
mkdir -m 700 "$XDG_RUNTIME_DIR"

# wait_for FILE TEXT: until FILE holds TEXT, at most 300 s (Wine without acceleration is slow).
wait_for() {
  give_up=$(($(date +%s) + 300))
  # shellcheck disable=SC2086 # FILE may be a pattern
  until grep -q -- "$2" $1 2>/dev/null; do
    if [ "$(date +%s)" -gt "$give_up" ]; then
      echo "@@ $run timed out waiting for \"$2\" in $1"
      ls -l /sys/class/hidraw/
      return 1
    fi
    sleep 0.1
  done
}

status() {
  printf 'MODE=%s\r\nSTIFFNESS=%s\r\nPULSE_RATE=0.000000\r\nHEALTH=1.000000\r\nHEALTH_OVERPOWERED=0\r\nLEFT_TRIGGER_MODE=1' \
    "$1" "$2" >"$dir/inputs.dat"
}

mark() {
  echo "t=0 ev=mark step=$*" >>"$trace"
  echo "@@ $run $*"
}

scenario() {
  wait_for "/sys/class/hidraw/hidraw*/device/uevent" "DRIVER=playstation" || return 1
  sleep 0.5
  mark relay
  status GUN_MANUAL 0.500000
  started=$(date +%s)
  (cd "$dir" && exec wine /opt/padrelay.exe >"$dir/relay.out" 2>&1) &
  relay=$!
  wait_for "$trace" "right=Pulse rp=0,135," || return 1
  echo "@@ $run first effect $(($(date +%s) - started)) s after the start"
  mark rewrite
  status LASSO_ATTACHED 0.000000
  wait_for "$trace" "right=Rigid rp=0,190," || return 1
}

for run in usb:0x0ce6 bluetooth:0x0ce6 usb:0x0df2 bluetooth:0x0df2; do
  bus=${run%:*}
  product=${run#*:}
  dir=/run/$bus-$product
  trace=$dir/trace
  relay=
  mkdir -p "$dir"
  : >"$trace"
  /opt/uhid-dualsense "$bus" "$product" "$trace" &
  pad=$!
  scenario
  if [ -n "$relay" ]; then
    mark interrupt
    kill -INT "$relay"
    (sleep 60 && kill -KILL "$relay" 2>/dev/null) &
    watchdog=$!
    wait "$relay"
    mark "exit status=$?"
    kill "$watchdog" 2>/dev/null
  fi
  kill -TERM "$pad"
  wait "$pad"
  # Wine's own processes end with the last program's, so the next run starts afresh.
  wineserver --wait
  sed "s|^|@T $run |" "$trace"
  sed "s|^|@R $run |" "$dir/relay.out" 2>/dev/null
done
echo "@@ done"
/opt/busybox poweroff -f
