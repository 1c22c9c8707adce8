#!/bin/busybox sh
# shellcheck shell=dash
# /init of the Wine VM's initramfs: loads the modules, mounts the Debian root (a throwaway copy:
# qemu keeps the writes apart), puts the uhid pad, padrelay.exe and the scenario in it and hands
# over to the scenario there.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
while read -r module; do
  insmod "/modules/$module.ko" || echo "@@ insmod $module failed"
done </modules/order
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
