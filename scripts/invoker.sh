# Sourced by scripts/setup.sh and scripts/demo.sh, from the checkout's top folder.
#
# Under sudo in the invoking user's own checkout, only what takes root runs as root: packages are
# installed by root, but builds and the window run as that user, so no root-owned files are left
# in the user's tree. Elsewhere (a normal user, root logged in as root, a checkout the user cannot
# write) everything runs as the current user.
invoker=""
invoker_home=""
if [ "$(id -u)" = 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] &&
  command -v runuser >/dev/null && runuser -u "$SUDO_USER" -- test -w . 2>/dev/null; then
  invoker=$SUDO_USER
  invoker_home=$(getent passwd "$invoker" | cut -d: -f6)
fi

# Runs a command as the invoking user (with that user's HOME, which sudo replaces).
as_invoker() {
  if [ -n "$invoker" ]; then
    runuser -u "$invoker" -- env HOME="$invoker_home" "$@"
  else
    "$@"
  fi
}

# The name of the user builds and the window run as.
invoker_name() {
  if [ -n "$invoker" ]; then echo "$invoker"; else id -un; fi
}
