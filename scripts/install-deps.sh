#!/usr/bin/env bash
# Installs the Debian packages that are missing, of one of two sets:
#   install-deps.sh programs   what building and running the programs needs (./run.sh)
#   install-deps.sh            that and what the tests need besides (./test.sh)
set -euo pipefail

# The compiler, zlib for the engine, Qt 6 Widgets for the forms, and a font for their texts.
program_packages=(
  cmake ninja-build g++
  zlib1g-dev
  qt6-base-dev fonts-dejavu-core
)

# GoogleTest; a private X server with a window manager for the desktop tests (xprop to see it
# start, the xcb headers to ask it to close a window, xdotool for the user's mouse and keys,
# trayer for the notification area of a desktop panel); the archivers the archives are checked
# against; the time zones the clock tests move to; clang and its runtime for the fuzz targets;
# FUSE for a test file system that takes names without regard to letter case.
test_packages=(
  libgtest-dev libgmock-dev
  xvfb openbox x11-utils libxcb1-dev xdotool trayer
  zip unzip 7zip libarchive-tools python3 tzdata
  clang libclang-rt-14-dev
  fuse3 libfuse3-dev pkg-config
)

case ${1:-all} in
  programs) packages=("${program_packages[@]}") ;;
  all) packages=("${program_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [programs]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

((${#missing[@]})) || exit 0

# Packages are installed as root: directly when this is root, else through sudo where it is
# at hand. An ordinary user without sudo (a fresh Debian has none) gets the line to run as root.
install_line="apt-get install -y --no-install-recommends ${missing[*]}"
if ((EUID == 0)); then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "install-deps: these packages are missing: ${missing[*]}" >&2
  echo "install-deps: installing them needs root, and sudo is not installed; as root, run:" >&2
  echo "  apt-get update && $install_line" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}${as_root:+ (with sudo)}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
