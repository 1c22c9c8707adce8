#!/bin/busybox sh
# shellcheck shell=dash
# /init of the test VM: loads the kernel's HID modules, then for each link and product presents a
# pad through uhid, runs padrelay on it through the scenario and prints the pad's trace and
# padrelay's output to the console, every line tagged with its run. The host checks them.
# shellcheck source=vm-guest-common.sh
. /vm-guest-common.sh
start_system
# A stand-in for Steam, named as a player sees it: uhid-dualsense started through a link called
# steam is a process whose name (comm) is "steam". Its "hold" mode holds the pad's hidraw node and,
# when asked, sets the light bar to Steam's blue with one report that carries no host timestamp.
ln -s /bin/uhid-dualsense /bin/steam

# The status file as the plug-in writes it: rewritten in place.
status() {
  printf 'MODE=%s\nSTIFFNESS=%s\nPULSE_RATE=0.000000\nHEALTH=1.000000\nHEALTH_OVERPOWERED=0\nLEFT_TRIGGER_MODE=1' \
    "$1" "$2" >"$dir/inputs.dat"
}

# wait_after FILE FIRST TEXT SECONDS: until FILE holds TEXT on a line after the first line holding
# FIRST, at most SECONDS.
wait_after() {
  give_up=$(($(date +%s) + $4))
  until sed -n "/$2/,\$p" "$1" | sed 1d | grep -- "$3" >/dev/null; do
    if [ "$(date +%s)" -gt "$give_up" ]; then
      echo "@@ $run timed out waiting for \"$3\" after \"$2\" in $1"
      return 1
    fi
    sleep 0.1
  done
}

# cost PID: what the relay PID cost so far, on the console, to compare its builds on the same
# runs (nothing checks it): memory it wrote, read- and write-like calls, CPU in clock ticks, and the
# reports the pad took from anyone.
cost() {
  # Anonymous, not Private_Dirty: the initramfs's files stay dirty in memory, and so would count
  # the program's own mapped file.
  anonymous=$(sed -n 's/^Anonymous: *//p' "/proc/$1/smaps_rollup")
  calls=0
  for count in $(sed -n 's/^sysc[rw]: //p' "/proc/$1/io"); do calls=$((calls + count)); done
  set -- $(cut -d' ' -f14,15 "/proc/$1/stat")
  echo "@@ $run cost anonymous=$anonymous read_write_calls=$calls cpu_ticks=$(($1 + $2)) pad_reports=$(grep -c 'ev=report' "$trace")"
}

# The scenario of one run; stops at the first thing that does not happen.
scenario() {
  # Bound once the kernel's driver finished its probe; its LED reports follow from a worker.
  wait_for "/sys/class/hidraw/hidraw*/device/uevent" "DRIVER=playstation" || return 1
  sleep 0.5
  # Another program holds the pad's hidraw node open, as Steam does, from before padrelay starts.
  node=/dev/$(ls /sys/class/hidraw)
  steam hold "$node" "$bus" lightbar 0 0 255 >"$dir/steam.out" 2>&1 &
  holder=$!
  wait_for "$dir/steam.out" "holding" || return 1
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
  # padrelay counts the pad as echoing its reports once a look (once a second) has found the echo
  # of its own; a report of Steam's before that would be nothing it can tell apart.
  sleep 4
  # Steam sets its colour over padrelay's. padrelay puts its own back at its next look; the
  # seconds after that show it answers once. A missing answer is the checker's to tell: the
  # scenario goes on.
  mark other
  kill -USR1 "$holder"
  wait_for "$dir/steam.out" "wrote" || return 1
  wait_for "$trace" "rgb=0,0,255 " || return 1
  wait_after "$trace" "rgb=0,0,255 " "rgb=0,110,0 " 15
  sleep 3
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
  cost "$relay"
}

each_run uhid-dualsense 20
poweroff -f
