#!/usr/bin/env bash
# Pictures of the operator's window as users see it: the built program on an X server at
# 96 and at 192 dpi, in Chinese and in English (chosen through the system language, as on a
# user's desktop). Look at them after changing texts or layout.
#   tools/operator_screenshots.sh [build folder] [output folder]
# Needs Xvfb and Debian's python3-pil (scripts/setup installs both).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$build/screenshots}
mkdir -p "$out"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

shoot() {  # dpi language file
  local dpi=$1 lang=$2 file=$3 display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 $((1400 * dpi / 96))x$((800 * dpi / 96))x24 -dpi "$dpi" -nolisten tcp &
  local xpid=$!
  sleep 1
  # A fresh home: no setting.xml that would force a language.
  HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config DISPLAY=$display \
    LANGUAGE=$lang LANG=$lang.UTF-8 QT_QPA_PLATFORM=xcb "$build/penvora" >/dev/null 2>&1 &
  local ppid=$!
  sleep 4
  /usr/bin/python3 -c "from PIL import ImageGrab; ImageGrab.grab(xdisplay='$display').save('$file')"
  kill "$ppid" "$xpid" 2>/dev/null || true
  wait "$ppid" "$xpid" 2>/dev/null || true
  echo "$file"
}

for dpi in 96 192; do
  shoot "$dpi" zh_CN "$out/operator-zh-${dpi}dpi.png"
  shoot "$dpi" en_US "$out/operator-en-${dpi}dpi.png"
done
