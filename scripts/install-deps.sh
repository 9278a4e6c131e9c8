#!/usr/bin/env bash
# Installs every Debian package the helper needs to build, run and test (lists in packages/).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
packages=$(grep -hv '^\s*#' "$here"/packages/*.txt | tr -s ' \n' ' ')
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; else sudo=""; fi
export DEBIAN_FRONTEND=noninteractive
# Skip the network when everything is already there.
missing=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' $packages 2>/dev/null | awk '$1!="installed"{print $2}' || true)
count=$(dpkg-query -W -f='${db:Status-Status}\n' $packages 2>/dev/null | grep -c '^installed$' || true)
total=$(echo $packages | wc -w)
if [ -z "$missing" ] && [ "$count" -eq "$total" ]; then
  echo "install-deps: all $total packages present"
  exit 0
fi
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends $packages
