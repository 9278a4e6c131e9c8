#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the desktop app `orlin` in this desktop session:
# hold the push-to-talk shortcut (Ctrl+Alt unless ~/.config/orlin/config.toml says otherwise),
# speak, let go, and the text is typed where you are. Arguments go to orlin
# (`./scripts/run.sh history`, `./scripts/run.sh meeting start`).
#
# Run it as yourself: the packages are installed through sudo, and Orlin is built and run as you.
# Started as root through sudo, it installs as root and builds and runs Orlin as the user who
# asked; as root alone (a machine with no other user, CI), everything runs as root. The build
# says nothing unless it fails; then its output is shown.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

user=""
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then user="$SUDO_USER"; fi

"$root/scripts/install-deps.sh" >&2

# as_user CMD...: CMD as the desktop's user (with that user's session), or as this one.
as_user() {
  if [ -z "$user" ]; then "$@"; return; fi
  local uid home runtime
  uid="$(id -u "$user")"
  home="$(getent passwd "$user" | cut -d: -f6)"
  runtime="${XDG_RUNTIME_DIR:-/run/user/$uid}"
  [ "$runtime" = /run/user/0 ] && runtime="/run/user/$uid"
  local vars=(HOME="$home" USER="$user" LOGNAME="$user" XDG_RUNTIME_DIR="$runtime")
  # sudo keeps DISPLAY and XAUTHORITY; the session bus and the Wayland socket are found again.
  [ -n "${DISPLAY:-}" ] && vars+=(DISPLAY="$DISPLAY")
  [ -n "${XAUTHORITY:-}" ] && vars+=(XAUTHORITY="$XAUTHORITY")
  local wayland="${WAYLAND_DISPLAY:-}"
  if [ -z "$wayland" ] && [ -S "$runtime/wayland-0" ]; then wayland=wayland-0; fi
  [ -n "$wayland" ] && vars+=(WAYLAND_DISPLAY="$wayland")
  local bus="${DBUS_SESSION_BUS_ADDRESS:-}"
  if [ -S "$runtime/bus" ]; then bus="unix:path=$runtime/bus"; fi
  [ -n "$bus" ] && vars+=(DBUS_SESSION_BUS_ADDRESS="$bus")
  for v in XDG_CURRENT_DESKTOP XDG_SESSION_TYPE XDG_SESSION_DESKTOP SWAYSOCK CC CXX ORLIN_HELPER; do
    [ -n "${!v:-}" ] && vars+=("$v=${!v}")
  done
  runuser -u "$user" -- env "${vars[@]}" "$@"
}

if [ -n "$user" ] && [ -e "$root/build" ] && ! runuser -u "$user" -- test -w "$root/build"; then
  echo "run.sh: $root/build belongs to another user (an earlier run as root?); remove it (sudo rm -rf $root/build) and start again" >&2
  exit 1
fi
log="$(mktemp "${TMPDIR:-/tmp}/orlin-build.XXXXXX")"
chmod 0644 "$log"
[ -z "$user" ] || chown "$user" "$log"
if ! as_user "$root/scripts/build.sh" build -DORLIN_BUILD_TESTS=OFF -DORLIN_BUILD_BENCH=OFF >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build failed (the output above; also in $log)" >&2
  exit 1
fi
rm -f "$log"
as_user "$root/build/orlin" "$@"
