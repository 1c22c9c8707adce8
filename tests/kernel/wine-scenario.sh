#!/bin/sh
# The Wine VM's scenario, run as the first process of the Debian root: first the game's own runs
# (game_run below: the real plug-in in the stand-in host under Wine starts the relay, and the host's
# end, or its kill, ends it); then, for each link and product,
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

# The processes named (by their /proc comm) that run, by pid.
pids_of() {
  for p in /proc/[0-9]*; do
    read -r name <"$p/comm" 2>/dev/null || continue
    for wanted; do [ "$name" = "$wanted" ] && echo "${p#/proc/}"; done
  done
}

# game_run BUS HOW: the real plug-in in the stand-in host starts the relay from the zip's layout:
# the native padrelay beside padrelay.exe; HOW "end": the host plays its scenario to the end,
# "kill": its Wine process is killed once the revolver's pulse reached the pad, "exe": the native
# padrelay removed, so padrelay.exe is started. Says how long after the host's end the relay
# ended, and which processes were left once Wine's server had gone.
game_run() {
  bus=$1 how=$2 run=game:$1:$2
  dir=/run/game-$bus-$how
  trace=$dir/trace
  game=$dir/game
  mkdir -p "$game/DualSense" "$game/Tallowmere"
  : >"$trace"
  cp /opt/asirunner.exe /opt/ScriptHookRDR2.dll /opt/hapticfeed.asi /opt/chain-gunfight.scenario "$game/"
  cp /opt/padrelay.exe "$game/DualSense/"
  [ "$how" = exe ] || cp /opt/padrelay "$game/DualSense/padrelay"
  export WINEPREFIX=/opt/prefix-sdl-off
  /opt/uhid-dualsense "$bus" 0x0ce6 "$trace" &
  pad=$!
  if wait_for "/sys/class/hidraw/hidraw*/device/uevent" "DRIVER=playstation"; then
    sleep 0.5
    mark relay
    (cd "$game" && exec wine asirunner.exe . chain-gunfight.scenario >"$dir/host.out" 2>&1) &
    host=$!
    # The relay the game started (Wine double-forks it: no child of ours).
    give_up=$(($(date +%s) + wait_seconds))
    relay_pid=
    while [ -z "$relay_pid" ] && kill -0 "$host" 2>/dev/null && [ "$(date +%s)" -le "$give_up" ]; do
      # shellcheck disable=SC2046 # one pid a word
      set -- $(pids_of padrelay padrelay.exe)
      relay_pid=${1:-}
      [ -n "$relay_pid" ] || sleep 0.1
    done
    if [ "$how" = kill ] && wait_for "$trace" "right=Pulse rp=0,90,"; then
      victim=$(pids_of asirunner.exe)
      kill -KILL "${victim:-$host}"
      echo "@@ $run killed ${victim:-$host}"
    fi
    wait "$host"
    ended=$(date +%s%N)
    # tail looks for the relay every 10 ms: the time is the relay's, not this script's.
    if [ -n "$relay_pid" ] && timeout "$wait_seconds" tail --pid="$relay_pid" -s 0.01 -f /dev/null; then
      gone=$(date +%s%N)
      echo "@@ $run relay ended $(((gone - ended) / 1000000)) ms after the host"
    fi
  fi
  wineserver --wait
  left=$(pids_of padrelay padrelay.exe asirunner.exe | tr '\n' ' ')
  echo "@@ $run processes left: ${left:-none}"
  kill -TERM "$pad"
  wait "$pad"
  sed "s|^|@T $run |" "$trace"
  cat "$game/Tallowmere/Log.log" "$game/DualSense/padrelay.log" "$dir/host.out" 2>/dev/null |
    sed "s|^|@R $run |"
}

for game_case in "usb end" "usb kill" "bluetooth end" "bluetooth kill" "usb exe"; do
  # shellcheck disable=SC2086 # two words
  game_run $game_case
done

# Wine's own processes end with the last program's, so the next run starts afresh.
each_run /opt/uhid-dualsense 60 wineserver --wait
/opt/busybox poweroff -f
