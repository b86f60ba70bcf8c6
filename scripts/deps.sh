#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, when missing.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
      zlib1g-dev libdeflate-dev libisal-dev libssl-dev libgtest-dev libgmock-dev
      qt6-base-dev qt6-qpa-plugins qt6-translations-l10n libgl1-mesa-dev fonts-noto-cjk
      libxlsxwriter-dev openbox
      xvfb xauth dpkg-dev file groff-base lintian
      python3 python3-xlrd python3-openpyxl python3-xlwt python3-xlsxwriter)
# `deps.sh windows`: the cross build for Windows and Wine to run it (Wine's
# bcrypt.dll decrypts through GnuTLS), dpkg-dev to unpack the source packages
# of the libraries built for Windows, NSIS for the setup program.
if [ "${1:-}" = windows ]; then
  pkgs=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 libgnutls30 cmake ninja-build
        python3-xlrd python3-openpyxl dpkg-dev nsis)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
