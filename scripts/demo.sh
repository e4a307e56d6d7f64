#!/usr/bin/env bash
# Opens the collector's window on the bundled demo novel site, ready at the window's own default
# address: press 匹配 and the demo book's chapters come up, no typing and no root.
#
# The site and the window run together in a private network of their own: an unprivileged user
# namespace (util-linux's unshare) with its own network, mount and process namespaces. Inside it
# loopback is up, a private hosts file names www.norvel.example as 127.0.0.1, and the site may
# listen on port 80, which the tool needs because its site base drops the port. The window still
# reaches the display through the display's socket file. When the window closes, the site is
# stopped, and the process namespace takes anything else left with it.
#
# Where such namespaces are not allowed, the site runs on 127.0.0.1:80 of the machine as before,
# which takes root, and the user types that address into the window.
#
# Before anything is installed or built, the display must let this user in (scripts/
# display_probe.pl); otherwise the window could only abort once all that was done.
#
# Under sudo in the user's own checkout, root installs the packages and, where the private network
# works for that user, the rest runs as that user; otherwise only the site runs as root and the
# window runs as that user (scripts/invoker.sh). Ctrl-C stops the window and the site.
#
# Usage: scripts/demo.sh                    install what is missing, build the program and the
#                                           site only (in build/run), open the window
#        scripts/demo.sh --check-display    only check that the display lets this user in
#        scripts/demo.sh --self-check DIR   in the same private network, run build tree DIR's
#                                           first-run check (offscreen) in place of the window;
#                                           exit 77 where the private network cannot be made
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/invoker.sh

host=www.norvel.example
toc_path=/list/1537326.html
chapters=120
site_args=(--port 80 --chapters "$chapters" --latency-ms 30)
private=(unshare --user --map-root-user --net --mount --pid --fork --kill-child)

say() { echo "demo: $*" >&2; }

# What this shell made; cleaned up however it ends.
site_pid=""
scratch=""
cleanup() {
  if [ -n "$site_pid" ]; then
    kill "$site_pid" 2>/dev/null || true
    wait "$site_pid" 2>/dev/null || true
  fi
  [ -z "$scratch" ] || rm -rf "$scratch"
}
trap cleanup EXIT

unshare_missing="unshare (util-linux) is not installed"

# Why the private network cannot be made here for the user the window runs as; nothing when it can.
private_network_problem() {
  if ! command -v unshare >/dev/null; then
    echo "$unshare_missing"
    return
  fi
  if [ "$(as_invoker id -u)" != 0 ] &&
    [ "$(cat /proc/sys/kernel/unprivileged_userns_clone 2>/dev/null)" = 0 ]; then
    echo "this kernel does not let normal users make user namespaces (kernel.unprivileged_userns_clone=0)"
    return
  fi
  # A bind mount inside is what an AppArmor restriction on user namespaces would refuse.
  local error
  if ! error=$(as_invoker "${private[@]}" mount --bind /etc/hosts /etc/hosts 2>&1); then
    echo "private namespaces are not allowed here (${error:-unshare failed})"
  fi
}

# Why the demo cannot use the private network; nothing when it can.
demo_problem() {
  local problem
  problem=$(private_network_problem)
  if [ -z "$problem" ] && ! display_reachable_privately; then
    case $DISPLAY in
      :* | unix:*)
        problem="the display $DISPLAY has no socket file in /tmp/.X11-unix, the only way a private network reaches it"
        ;;
      *) problem="the display $DISPLAY is reached over the network, which a private network cannot reach" ;;
    esac
  fi
  echo "$problem"
}

# Stops, saying what is wrong and what to do, unless the display lets the window's user in. Without
# perl (which every Debian system has) the window itself will tell.
check_display() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    say "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); run this from a desktop session."
    exit 1
  fi
  command -v perl >/dev/null || return 0
  local why status=0 user
  why=$(as_invoker perl scripts/display_probe.pl) || status=$?
  user=$(invoker_name)
  case $status in
    0) return 0 ;;
    1)
      say "the display ${DISPLAY:-$WAYLAND_DISPLAY} does not answer: $why."
      say "run this from a terminal of the desktop the window should open on, where DISPLAY is set for you, or set DISPLAY to a display that is running."
      ;;
    2)
      say "the display $DISPLAY does not let $user in: $why."
      say "run this as the user of that desktop, or let $user in: as that user, run xhost +si:localuser:$user (or give $user a copy of that user's cookie file and point XAUTHORITY at it)."
      ;;
    *) say "$why." ;;
  esac
  exit 1
}

# Whether the display's socket is a file that a separate network namespace can still open.
display_reachable_privately() {
  [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
  case ${DISPLAY:-} in
    :* | unix:*)
      local n=${DISPLAY#*:}
      [ -S "/tmp/.X11-unix/X${n%%.*}" ]
      ;;
    *) return 1 ;;
  esac
}

# Asks the site for the table of contents by name, as the tool will; true on a 200 answer.
site_answers() (
  status=""
  exec 3<>"/dev/tcp/$1/80" || return 1
  printf 'GET %s HTTP/1.0\r\nHost: %s\r\n\r\n' "$toc_path" "$1" >&3
  IFS= read -r -t 10 status <&3 || true
  exec 3<&-
  [[ $status == HTTP/1.?" 200"* ]]
)

# Starts the site on `address`, makes sure `name` reaches it, then runs the window (or the check)
# in the foreground; the site stops when that ends.
run_with_site() {
  local address=$1 name=$2 mode=$3 build=$4
  local site=$build/tools/demo-site/norvel-demo-site
  [ -n "$scratch" ] || scratch=$(mktemp -d)
  local log=$scratch/site.log
  : >"$log"
  "$site" --address "$address" "${site_args[@]}" >"$log" 2>&1 &
  site_pid=$!

  # The site prints the address once it listens, or ends with the reason it cannot.
  local deadline=$((SECONDS + 20))
  until grep -q "$toc_path" "$log"; do
    if ! kill -0 "$site_pid" 2>/dev/null; then
      say "the demo site could not start: $(grep -v '^usage\|^ ' "$log" | head -n 1)"
      exit 1
    fi
    if [ $SECONDS -ge $deadline ]; then
      say "the demo site did not start listening within 20 s."
      exit 1
    fi
    sleep 0.05
  done
  if ! site_answers "$name"; then
    say "the demo site runs, but http://$name$toc_path does not answer; not opening the window."
    exit 1
  fi

  if [ "$mode" = check ]; then
    NORVEL_DEMO_CHAPTERS=$chapters QT_QPA_PLATFORM=offscreen \
      "$build/tools/demo-site/norvel-first-run-check"
    return
  fi
  local program=$build/src/app/norvel-collector
  echo "Demo site ready at http://$name$toc_path"
  if [ "$name" = "$host" ]; then
    echo "In the window press 匹配, then 采集; right-click the chapter list, choose 全选, press 输出到TXT."
  else
    echo "In the window, type http://$name$toc_path into 小说目录地址 and press 匹配."
  fi
  echo "The book is written to $(cd "$(dirname "$program")" && pwd)/演示小说.txt. Close the window (or press Ctrl-C here) to stop."
  local status=0
  as_invoker "$program" || status=$?
  [ $status = 0 ] || say "the program ended with exit status $status."
  echo "Window closed; the demo site stops."
  return $status
}

# Inside the private namespaces, as their root: loopback, the private name, then the site.
# `scratch` was made outside, by the same user, so that it is ours in here too.
inside() {
  local mode=$1 build=$2
  scratch=$3
  ip link set lo up
  printf '127.0.0.1\tlocalhost %s\n::1\tlocalhost\n' "$host" >"$scratch/hosts"
  mount --bind "$scratch/hosts" /etc/hosts
  # Names come from the hosts file alone: no DNS, resolver daemon or name cache from outside.
  if [ -e /etc/nsswitch.conf ]; then
    { grep -v '^[[:space:]]*hosts:' /etc/nsswitch.conf; echo 'hosts: files'; } >"$scratch/nsswitch.conf"
    mount --bind "$scratch/nsswitch.conf" /etc/nsswitch.conf
  fi
  [ -S /run/nscd/socket ] && mount -t tmpfs tmpfs /run/nscd
  unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY
  # Qt wants a runtime directory of its own user; in here that user is root, whose default
  # /tmp/runtime-root would belong to the real root.
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR=$scratch/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
  fi
  run_with_site 127.0.0.1 "$host" "$mode" "$build"
}

if [ "${1:-}" = --inside ]; then
  inside "$2" "$3" "$4"
  exit
fi

# Enters the private namespaces with a scratch directory for the files mounted in there. The
# display's cookie file goes in it too: inside, root may read only files of the user who made the
# namespaces, and a cookie file of another user (sudo keeps XAUTHORITY) would be unreadable.
enter_private() {
  scratch=$(mktemp -d)
  local cookies=${XAUTHORITY:-$HOME/.Xauthority}
  if [ "$1" = window ] && [ -r "$cookies" ]; then
    cp "$cookies" "$scratch/Xauthority"
    export XAUTHORITY=$scratch/Xauthority
  fi
  local status=0
  "${private[@]}" bash "$0" --inside "$1" "$2" "$scratch" || status=$?
  exit $status
}

if [ "${1:-}" = --self-check ]; then
  build=${2:?usage: scripts/demo.sh --self-check BUILD-DIR}
  problem=$(private_network_problem)
  if [ -n "$problem" ]; then
    say "skipped: $problem."
    exit 77
  fi
  enter_private check "$build"
fi

if [ "${1:-}" = --check-display ]; then
  check_display
  exit 0
fi

# Everything that can stop the demo is found out before the build, the display first.
check_display
problem=$(demo_problem)
if [ -n "$problem" ] && [ "$(id -u)" != 0 ]; then
  say "$problem."
  if [ "$problem" = "$unshare_missing" ]; then
    say "install it as root (apt-get install util-linux), then run this again."
  else
    say "without it the site needs port 80 of 127.0.0.1, which takes root: run sudo bash scripts/demo.sh, then type http://127.0.0.1$toc_path into 小说目录地址."
  fi
  exit 1
fi

scripts/setup.sh --run build/run
# Setup has installed util-linux if it was missing.
[ "$problem" != "$unshare_missing" ] || problem=$(demo_problem)
if [ -z "$problem" ]; then
  if [ -n "$invoker" ]; then
    # Root was needed for the packages only: the rest runs as the user who called sudo.
    exec runuser -u "$invoker" -- env -u SUDO_USER -u SUDO_UID -u SUDO_GID -u SUDO_COMMAND \
      HOME="$invoker_home" bash "$0"
  fi
  enter_private window build/run
fi
say "$problem; the site runs on 127.0.0.1 port 80 instead."
run_with_site 127.0.0.1 127.0.0.1 window build/run
