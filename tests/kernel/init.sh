#!/bin/busybox sh
# shellcheck shell=dash
# /init of the test VM: loads the kernel's HID modules, then for each link and product presents a
# pad through uhid, runs padrelay on it through the scenario and prints the pad's trace and
# padrelay's output to the console, every line tagged with its run. The host checks them.
/bin/busybox --install -s /bin
# A stand-in for Steam, named as a player sees it: busybox started through a link called steam is a
# process whose name (comm) is "steam"; "exec -a sleep" makes it run busybox's sleep.
ln -s /bin/busybox /bin/steam
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
while read -r module; do
  insmod "/modules/$module.ko" || echo "@@ insmod $module failed"
done </modules/order

# wait_for FILE TEXT: until FILE holds TEXT, at most 60 s (the VM runs without acceleration).
wait_for() {
  give_up=$(($(date +%s) + 60))
  # shellcheck disable=SC2086 # FILE may be a pattern
  until grep -q -- "$2" $1 2>/dev/null; do
    if [ "$(date +%s)" -gt "$give_up" ]; then
      echo "@@ $run timed out waiting for \"$2\" in $1"
      return 1
    fi
    sleep 0.1
  done
}

# The status file as the plug-in writes it: rewritten in place.
status() {
  printf 'MODE=%s\nSTIFFNESS=%s\nPULSE_RATE=0.000000\nHEALTH=1.000000\nHEALTH_OVERPOWERED=0\nLEFT_TRIGGER_MODE=1' \
    "$1" "$2" >"$dir/inputs.dat"
}

mark() {
  echo "t=0 ev=mark step=$*" >>"$trace"
}

# The scenario of one run; stops at the first thing that does not happen.
scenario() {
  # Bound once the kernel's driver finished its probe; its LED reports follow from a worker.
  wait_for "/sys/class/hidraw/hidraw*/device/uevent" "DRIVER=playstation" || return 1
  sleep 0.5
  # Another program holds the pad's hidraw node open, as Steam does, from before padrelay starts.
  node=/dev/$(ls /sys/class/hidraw)
  (exec 3<>"$node" && exec -a sleep /bin/steam 600) &
  holder=$!
  wait_for "/proc/$holder/comm" "steam" || return 1
  mark "relay holder=$holder"
  status GUN_MANUAL 0.500000
  (cd "$dir" && exec padrelay >"$dir/relay.out" 2>&1) &
  relay=$!
  wait_for "$dir/relay.out" "also holding the DualSense: steam (pid $holder)" || return 1
  # The game learns of it from the relay's state file.
  wait_for "$dir/padrelay.state" "HOLDERS=steam" || return 1
  wait_for "$trace" "right=Pulse rp=0,135," || return 1
  mark rewrite
  status LASSO_ATTACHED 0.000000
  wait_for "$trace" "right=Rigid rp=0,190," || return 1
  # It leaves; padrelay's next look, at the loss of the pad below, finds it gone.
  kill "$holder"
  wait "$holder"
  holder=
  mark unplug
  kill -USR1 "$pad"
  wait_for "$dir/relay.out" "DualSense disconnected" || return 1
  mark replug
  kill -USR2 "$pad"
  wait_for "$dir/relay.out" "DualSense reconnected" || return 1
  # The state goes back after the reconnect line; give the sender its report slot.
  sleep 1
}

for run in usb:0x0ce6 bluetooth:0x0ce6 usb:0x0df2 bluetooth:0x0df2; do
  bus=${run%:*}
  product=${run#*:}
  dir=/run/$bus-$product
  trace=$dir/trace
  relay=
  holder=
  mkdir -p "$dir"
  : >"$trace"
  uhid-dualsense "$bus" "$product" "$trace" &
  pad=$!
  scenario
  if [ -n "$relay" ]; then
    mark interrupt
    kill -INT "$relay"
    # A relay that does not end by itself is cut off (and its exit status is not 0).
    (sleep 20 && kill -KILL "$relay" 2>/dev/null) &
    watchdog=$!
    wait "$relay"
    mark "exit status=$?"
    kill "$watchdog" 2>/dev/null
  fi
  if [ -n "$holder" ]; then
    kill "$holder"
    wait "$holder"
  fi
  kill -TERM "$pad"
  wait "$pad"
  sed "s|^|@T $run |" "$trace"
  sed "s|^|@R $run |" "$dir/relay.out" 2>/dev/null
done
echo "@@ done"
poweroff -f
