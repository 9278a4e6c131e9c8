#!/usr/bin/env bash
# Installs the dependencies, builds the helper and runs it on this terminal's standard streams.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" >&2
"$root/scripts/build.sh" build -DORLIN_BUILD_TESTS=OFF -DORLIN_BUILD_BENCH=OFF >&2
exec "$root/build/orlin-helper"
