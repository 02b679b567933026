#!/bin/sh
# Runs a test program on a private X server with two screens side by side: the dummy video
# driver's first output at 1920x1080+0+0 and its second at 1280x1024+1920+0. The server is
# always stopped afterwards. Exit code 77 (a skip) only when no server can be started here;
# with PENVORA_REQUIRE_X_SERVER set (on the build machines) that is a failure instead.
# Usage: run-on-two-screens.sh <xorg-config> <program> [arguments...]
set -u
conf=$1
shift
if [ ! -r "$conf" ]; then
    echo "no server configuration at $conf" >&2
    exit 1
fi

skip() {
    if [ -n "${PENVORA_REQUIRE_X_SERVER:-}" ]; then
        echo "FAIL: $*" >&2
        exit 1
    fi
    echo "SKIP: $*" >&2
    exit 77
}

xorg=$(command -v Xorg) || skip "Xorg is not installed"
command -v xrandr >/dev/null 2>&1 || skip "xrandr is not installed"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/penvora-e2e.XXXXXX") || exit 1
server=

stop_server() {
    if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then
        kill "$server" 2>/dev/null
        # Give the server a moment to restore and remove its socket and lock file.
        i=0
        while kill -0 "$server" 2>/dev/null && [ $i -lt 50 ]; do
            sleep 0.1
            i=$((i + 1))
        done
        kill -9 "$server" 2>/dev/null
    fi
    server=
}
cleanup() {
    stop_server
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Waits until the display accepts connections, the server dies or about ten seconds pass.
wait_for_display() {
    i=0
    while [ $i -lt 100 ]; do
        kill -0 "$server" 2>/dev/null || return 1
        if DISPLAY=":$1" xrandr --current >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

display=
n=20
while [ $n -lt 60 ]; do
    if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then
        n=$((n + 1))
        continue
    fi
    "$xorg" ":$n" -config "$conf" -logfile "$tmp/Xorg.log" -noreset -nolisten tcp -novtswitch \
        -sharevts >"$tmp/Xorg.out" 2>&1 &
    server=$!
    if wait_for_display "$n"; then
        display=$n
        break
    fi
    # Another server may have taken the number meanwhile, or this one cannot run at all.
    stop_server
    n=$((n + 1))
    [ $n -ge 24 ] && break
done
if [ -z "$display" ]; then
    tail -n 20 "$tmp/Xorg.log" >&2 2>/dev/null
    skip "no X server with the dummy driver could be started"
fi

export DISPLAY=":$display"
xrandr --addmode DUMMY1 1280x1024 &&
    xrandr --output DUMMY0 --mode 1920x1080 --pos 0x0 --primary &&
    xrandr --output DUMMY1 --mode 1280x1024 --right-of DUMMY0 || {
    xrandr >&2
    echo "could not set up the two screens" >&2
    exit 1
}
echo "X server on $DISPLAY:" >&2
xrandr | grep ' connected' >&2

QT_QPA_PLATFORM=xcb "$@"
rc=$?
stop_server
exit $rc
