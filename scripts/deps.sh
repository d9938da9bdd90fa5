#!/usr/bin/env bash
# Installs the Debian packages that building and testing verdaxis need, and any named as
# arguments (scripts/deps.sh clang-16 ...), only those missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  libre2-dev libutf8proc-dev zlib1g-dev libpcg-cpp-dev liburiparser-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev nlohmann-json3-dev libtomlplusplus-dev
  libcurl4-openssl-dev nettle-dev openssh-client
  man-db groff-base dpkg-dev file
  python3-dev pybind11-dev python3-pybind11 python3-pytest python3-distributed
  python3-pip python3-venv python3-setuptools python3-wheel
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
