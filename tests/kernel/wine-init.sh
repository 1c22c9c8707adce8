#!/bin/busybox sh
# shellcheck shell=dash
# /init of the Wine VM's initramfs: loads the modules, mounts the Debian root (a throwaway copy:
# qemu keeps the writes apart), puts the uhid pad, padrelay.exe and the scenario in it and hands
# over to the scenario there.
# shellcheck source=vm-guest-common.sh
. /relay/vm-guest-common.sh
start_system
# The disk appears once virtio has probed it.
tries=0
until [ -b /dev/vda ] || [ $tries -gt 100 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
mount -t ext4 /dev/vda /newroot || { echo "@@ no root"; poweroff -f; }
cp /relay/* /newroot/opt/
cp /bin/busybox /newroot/opt/busybox
mount --move /dev /newroot/dev
mount --move /proc /newroot/proc
mount --move /sys /newroot/sys
exec switch_root /newroot /opt/wine-scenario.sh
