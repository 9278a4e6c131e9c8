#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the desktop app `orlin` in this desktop session:
# hold the push-to-talk shortcut (Ctrl+Alt unless ~/.config/orlin/config.toml says otherwise),
# speak, let go, and the text is typed where you are. Arguments go to orlin
# (`./scripts/run.sh history`, `./scripts/run.sh meeting start`).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" >&2
"$root/scripts/build.sh" build -DORLIN_BUILD_TESTS=OFF -DORLIN_BUILD_BENCH=OFF >&2
exec "$root/build/orlin" "$@"
