#!/bin/sh
# Runs a command beside a NetworkManager of its own: in the network and mount namespace that unshare made
# for this script (unshare -nm), with a system D-Bus of its own, a veth pair (v0 managed, with the
# connection "Lab: one" at 192.0.2.10/24; v1 left unmanaged; NM_DEVICE and NM_PEER name them otherwise) and
# nothing written outside the namespace's own tmpfs folders. Prints "nm-ready" on standard error once NetworkManager has activated the connection;
# exits 77 with the reason when it cannot be set up here.
#   unshare -nm --propagation private sh nmnamespace.sh COMMAND [ARG...]
set -u
dev=${NM_DEVICE:-v0}
peer=${NM_PEER:-v1}
skip() {
    echo "nm-skip: $*" >&2
    exit 77
}
command -v NetworkManager >/dev/null 2>&1 || skip "NetworkManager is not installed (package network-manager)"
command -v dbus-daemon >/dev/null 2>&1 || skip "dbus-daemon is not installed (package dbus)"
for folder in /run /var/lib/NetworkManager /etc/NetworkManager/system-connections; do
    mkdir -p "$folder" 2>/dev/null
    mount -t tmpfs tmpfs "$folder" || skip "cannot mount a tmpfs on $folder"
done
# A read-only sysfs of this namespace: NetworkManager then does not wait for udev, which is not here.
mount -t sysfs -o ro sysfs /sys || skip "cannot mount sysfs for the namespace"
mkdir -p /run/dbus
dbus-daemon --system --fork --nopidfile || skip "the system D-Bus does not start"
cat >/run/nm.conf <<CONF
[main]
plugins=keyfile
no-auto-default=*
auth-polkit=root-only
# Nothing of the machine's own: its resolv.conf and host name are files outside the namespace's tmpfs.
dns=none
rc-manager=unmanaged
hostname-mode=none
[keyfile]
unmanaged-devices=interface-name:$peer
[device-managed]
match-device=interface-name:$dev
managed=1
CONF
ip link add "$dev" type veth peer name "$peer" || skip "no veth pair here"
ip link set "$peer" up
NetworkManager --debug --config=/run/nm.conf >/run/nm.log 2>&1 &
nm=$!
ready=
for _ in $(seq 100); do
    if nmcli -t general status >/dev/null 2>&1; then ready=1; break; fi
    sleep 0.1
done
[ -n "$ready" ] || { kill $nm; skip "NetworkManager does not start: $(tail -3 /run/nm.log)"; }
nmcli connection add type ethernet ifname "$dev" con-name "Lab: one" ipv4.method manual \
    ipv4.addresses 192.0.2.10/24 >/dev/null || { kill $nm; skip "no connection could be added"; }
nmcli -w 20 connection up "Lab: one" >/dev/null || { kill $nm; skip "the connection does not come up"; }
echo nm-ready >&2
"$@"
status=$?
kill $nm
wait $nm 2>/dev/null
exit $status
