#!/bin/sh
# The udev rule as udev itself reads it: udevadm test loads the rule alone (in a private
# mount namespace, with /run on a scratch file system, so nothing of this machine changes)
# and must report no line of it as invalid. Exit 77 (skipped) where udevadm or private mount
# namespaces are not available.
set -u
rule=$1
command -v udevadm >/dev/null 2>&1 || { echo "udevadm not installed"; exit 77; }
[ -e /sys/class/net/lo ] || { echo "no loopback device to run the rules on"; exit 77; }
rules=$(mktemp -d) || exit 1
trap 'rm -rf "$rules"' EXIT
cp "$rule" "$rules/" || exit 1
# Every other rules directory udev reads is hidden behind an empty file system.
script='mount -t tmpfs none /run && mount --bind "$0" /usr/lib/udev/rules.d || exit 1
        for d in /etc/udev/rules.d /usr/local/lib/udev/rules.d /lib/udev/rules.d; do
          if [ -d "$d" ] && [ ! "$d" -ef /usr/lib/udev/rules.d ]; then mount -t tmpfs none "$d" || exit 1; fi
        done
        udevadm test --action=add /sys/class/net/lo 2>&1'
if ! out=$(unshare -m sh -c "$script" "$rules" 2>&1) && ! out=$(unshare -rm sh -c "$script" "$rules" 2>&1); then
  echo "no private mount namespace here: $out" | head -5
  exit 77
fi
name=$(basename "$rule")
echo "$out" | grep -F "$name"
echo "$out" | grep -qF "Reading rules file: /usr/lib/udev/rules.d/$name" || { echo "udevadm did not read the rule"; exit 1; }
if echo "$out" | grep -F "$name:"; then
  echo "udevadm refused lines of the rule"
  exit 1
fi
exit 0
