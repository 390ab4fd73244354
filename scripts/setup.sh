#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  # the RealtimeSanitizer build (Clang 20 or later)
  clang-22 libclang-rt-22-dev
  # platform services
  libjack-jackd2-dev jackd2 libasound2-dev libasound2-plugins alsa-utils
  libsndfile1-dev liblo-dev
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libgl-dev
  qt6-translations-l10n
  libx11-dev libcairo2-dev libxcb1-dev
  shared-mime-info desktop-file-utils
  # real peers for the tests
  jack-midi-clock xvfb x11-apps x11-utils imagemagick xauth
  stress-ng
  dpf-plugins-vst zynaddsubfx-vst amsynth dpf-plugins-lv2 jalv
  fonts-noto-cjk fonts-dejavu-core
  # the Debian package (dpkg-shlibdeps comes with build-essential) and its check in a chroot
  debootstrap
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  echo 'jackd2 jackd/tweak_rt_limits boolean false' | "${sudo_cmd[@]}" debconf-set-selections
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
