#!/usr/bin/env bash
# The demo's display check (scripts/demo.sh --check-display) against displays that cannot take the
# window: none set, a display number nobody serves, a DISPLAY that is not one, and, where Xvfb is
# installed, a real X server without and with this user's cookie. A Wayland-only session (a
# listening compositor socket, no DISPLAY) must pass.
set -uo pipefail
demo=$(cd "$(dirname "$0")/../.." && pwd)/scripts/demo.sh
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
# expect NAME STATUS TEXT ENV...: runs the check with ENV, wants that exit status and TEXT in its
# output.
expect() {
  local name=$1 want_status=$2 want_text=$3
  shift 3
  local output status=0
  output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY "$@" bash "$demo" --check-display 2>&1) ||
    status=$?
  if [ "$status" != "$want_status" ] || [[ $output != *"$want_text"* ]]; then
    echo "FAIL $name: status $status (want $want_status), output:"
    echo "$output" | sed 's/^/    /'
    echo "    wanted to find: $want_text"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# A display number with no socket file; the probe also tries the abstract socket of that name.
free=99
while [ -e "/tmp/.X11-unix/X$free" ]; do free=$((free + 1)); done

expect "no display set" 1 "demo: no display found"
expect "nobody serves the display" 1 "demo: the display :$free does not answer: no X server answers at /tmp/.X11-unix/X$free" \
  DISPLAY=:$free
expect "DISPLAY is not a display" 1 "demo: DISPLAY=nonsense is not of the form" DISPLAY=nonsense

# Wayland only: a compositor socket that accepts connections. It says so once it listens.
mkfifo "$scratch/listening"
perl -MIO::Socket::UNIX -e '
  my $s = IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 5) or die "$!";
  $| = 1; print "listening\n"; close STDOUT; while (my $c = $s->accept) { close $c }' \
  "$scratch/wayland-0" >"$scratch/listening" &
pids+=($!)
read -r -t 20 _ <"$scratch/listening"
expect "Wayland only" 0 "" WAYLAND_DISPLAY=wayland-0 XDG_RUNTIME_DIR="$scratch"
expect "Wayland socket missing" 1 "demo: the display wayland-1 does not answer" \
  WAYLAND_DISPLAY=wayland-1 XDG_RUNTIME_DIR="$scratch"

if command -v Xvfb >/dev/null && command -v xauth >/dev/null; then
  # A real X server that takes only the cookie in its -auth file; -displayfd tells its number once
  # it accepts connections.
  # The server takes every cookie in its file, whatever display the entry names.
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  xauth -q -f "$scratch/server-auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null
  mkfifo "$scratch/number"
  Xvfb -displayfd 3 -auth "$scratch/server-auth" -nolisten tcp 3>"$scratch/number" 2>/dev/null &
  pids+=($!)
  read -r -t 30 number <"$scratch/number"
  xauth -q -f "$scratch/user-auth" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null
  xauth -q -f "$scratch/wrong-auth" add ":$number" MIT-MAGIC-COOKIE-1 "0123456789abcdef0123456789abcdef" \
    2>/dev/null
  expect "X server, this user's cookie" 0 "" DISPLAY=":$number" XAUTHORITY="$scratch/user-auth"
  expect "X server, no cookie" 1 "demo: the display :$number does not let $(id -un) in" \
    DISPLAY=":$number" XAUTHORITY="$scratch/none" HOME="$scratch"
  expect "X server, a wrong cookie" 1 "Invalid MIT-MAGIC-COOKIE-1 key" \
    DISPLAY=":$number" XAUTHORITY="$scratch/wrong-auth"
else
  echo "(Xvfb and xauth are not installed: the cases with a real X server are left out)"
fi

exit $((failures > 0))
