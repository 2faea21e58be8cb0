#!/bin/sh
# client-machine.sh LEASE_DIR [IFNAME=SYSFS_DIR]...
# Makes the client namespace a machine of its own. A network namespace separates addresses and
# routes, but not files or processes: the host's DHCP lease files, systemd-networkd's link files
# (keyed by interface index) and every DHCP client process of the host (and of parallel lab
# runs) would be seen as the client's. Started as
#   ip netns exec CLIENT unshare --pid --fork --mount-proc --uts --propagation private \
#     sh client-machine.sh DIR
# it becomes process 1 of a fresh PID namespace with its own /proc and host name, binds the
# run's lease folder at dhclient's usual place, hides the host's DHCP-client state, and waits.
# The lab enters it (nsenter) for the DHCP client and for every run; when it ends, everything
# in it ends.
set -eu
hostname lab-client
mount --bind "$1" /var/lib/dhcp
shift
# The lab's own CA as the machine's trusted store, for the HTTPS worlds.
if [ -n "${LAB_CA_CERTS:-}" ]; then
  mount --bind "$LAB_CA_CERTS" /etc/ssl/certs
fi
# Links dressed as Ethernet cards: their sysfs folder replaced by one with a device entry.
for nic in "$@"; do
  mount --bind "${nic#*=}" "/sys/devices/virtual/net/${nic%%=*}"
done
for d in /run/systemd/netif /run/NetworkManager /var/lib/NetworkManager /var/lib/dhcpcd; do
  if [ -d "$d" ]; then
    mount -t tmpfs -o size=64k,mode=0755 lab-empty "$d"
  fi
done
trap 'exit 0' TERM INT
echo ready
while :; do
  sleep 3600 &
  wait $! || true
done
