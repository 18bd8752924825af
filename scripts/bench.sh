#!/usr/bin/env bash
# Installs what is missing, builds, and runs the receive-path benchmark on a virtual X display.
#
# With --screen-reader first, it runs inside a session bus with the accessibility bus on and a
# listener registered for the text and caret events, as a screen reader registers them; the
# screen-reader rows then switch the program's accessibility on and off between runs, so that
# every event of a run with the reader goes over the bus to that listener. The tools for that (the
# accessibility bus, Python's AT-SPI binding) are installed on first use.
set -euo pipefail

if [ -n "${MARVEX_SCREEN_READER_SESSION:-}" ]; then
    # Inside the session bus and the virtual display.
    a11y=(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus)
    "${a11y[@]}" --method org.a11y.Bus.GetAddress >/dev/null
    "${a11y[@]}" --method org.freedesktop.DBus.Properties.Set org.a11y.Status \
        ScreenReaderEnabled '<true>' >/dev/null
    /usr/bin/python3 -c '
import pyatspi, signal
heard = {}
def take(event):
    heard[event.type] = heard.get(event.type, 0) + 1
def stop(*_):
    print("The listener heard:", ", ".join("%d %s" % (n, kind) for kind, n in sorted(heard.items())), flush=True)
    pyatspi.Registry.stop()
signal.signal(signal.SIGTERM, stop)
pyatspi.Registry.registerEventListener(take, "object:text-changed", "object:text-caret-moved")
pyatspi.Registry.start()
' &
    listener=$!
    sleep 1
    status=0
    MARVEX_BENCH_SCREEN_READER=bus QT_QPA_PLATFORM=xcb "$MARVEX_BENCH" "$@" || status=$?
    kill "$listener"
    wait "$listener" || true
    exit "$status"
fi

screen_reader=false
if [ "${1:-}" = "--screen-reader" ]; then
    screen_reader=true
    shift
fi
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
if ! $screen_reader; then
    install_missing xvfb xauth
    exec xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
        "$build_dir/marvex_bench" "$@"
fi
install_missing xvfb xauth dbus-daemon libglib2.0-bin at-spi2-core python3-pyatspi
MARVEX_SCREEN_READER_SESSION=1 MARVEX_BENCH="$build_dir/marvex_bench" \
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" "${BASH_SOURCE[0]}" "$@"
