#!/usr/bin/env bash
# Installs what building and testing need: Debian packages, then PyPI packages (into $PYTHON,
# default python3).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
APT_PACKAGES=(build-essential cmake ninja-build pkg-config ccache git patch
  librust-blake3-dev b3sum ripgrep libsqlite3-dev sqlite3 libcurl4-openssl-dev libasio-dev libidn2-dev
  libre2-dev libutf8proc-dev libgtest-dev libfmt-dev cargo)
missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}"
fi
"${PYTHON:-python3}" -m pip install -q --disable-pip-version-check \
  "scikit-build-core>=0.10" cmake ninja pytest pytest-asyncio hypothesis \
  dag-cbor multiformats blake3 cbor2 tomlkit "tomli>=2.5" aiohttp ada-url
