# shellcheck shell=dash
# What the scripts inside the VMs share: bringing up the bare system, waiting for a line, marking
# the steps and going through the runs whose output the host checks. Sourced by init.sh and
# wine-init.sh (busybox sh) and wine-scenario.sh (Debian's sh), so plain POSIX sh.

# start_system: busybox's commands, /proc, /sys and /dev, and the staged modules in their load order.
start_system() {
  /bin/busybox --install -s /bin
  export PATH=/bin
  mount -t proc proc /proc
  mount -t sysfs sysfs /sys
  mount -t devtmpfs devtmpfs /dev
  while read -r module; do
    insmod "/modules/$module.ko" || echo "@@ insmod $module failed"
  done </modules/order
}

# How long wait_for waits: the VMs run without acceleration.
wait_seconds=60

# wait_for FILE TEXT: until FILE holds TEXT, at most wait_seconds.
wait_for() {
  give_up=$(($(date +%s) + wait_seconds))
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

# mark STEP...: a step of the scenario, in the pad's trace (the host splits the events at the
# marks) and on the console, to follow the run.
mark() {
  echo "t=0 ev=mark step=$*" >>"$trace"
  echo "@@ $run $*"
}

# each_run PAD GRACE [SETTLE...]: for each link and product (run, bus, product), presents a pad with
# the program PAD (its pid in pad, its trace in trace) and runs the caller's scenario, which works
# in dir, stops at the first thing that does not happen and leaves the pids of the relay it started
# in relay and of a process still holding the pad open in holder. Then interrupts the relay (one
# that does not end by itself within GRACE s is cut off, and its exit status is not 0), ends the
# holder and the pad, runs SETTLE (for what may still write to the run's files) and prints the
# pad's trace and the relay's output (dir/relay.out), every line tagged with its run.
each_run() {
  pad_program=$1 grace=$2
  shift 2
  for run in usb:0x0ce6 bluetooth:0x0ce6 usb:0x0df2 bluetooth:0x0df2; do
    bus=${run%:*}
    product=${run#*:}
    dir=/run/$bus-$product
    trace=$dir/trace
    relay=
    holder=
    mkdir -p "$dir"
    : >"$trace"
    "$pad_program" "$bus" "$product" "$trace" &
    pad=$!
    scenario
    if [ -n "$relay" ]; then
      mark interrupt
      kill -INT "$relay"
      (sleep "$grace" && kill -KILL "$relay" 2>/dev/null) &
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
    "$@"
    sed "s|^|@T $run |" "$trace"
    sed "s|^|@R $run |" "$dir/relay.out" 2>/dev/null
  done
  echo "@@ done"
}
