#!/usr/bin/env bash
# Builds the Debian package of the three programs: a build with Debian's compiler and hardening
# flags in build-deb/ (programs only, no tests), the package by cpack in build-deb/package/, and
# lintian's verdict on it (errors fail the script, warnings are shown).
#
#   scripts/package.sh            then, as root: dpkg -i build-deb/package/m2m-client_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh lintian

# The flags Debian builds its packages with: optimisation, fortified functions, stack
# protection, relocations read-only and bound at start.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS"

if [ ! -f build-deb/build.ninja ]; then
  # "None": the flags above decide; the install step builds only what it installs.
  cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DM2M_BUILD_BENCHMARKS=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
fi
cmake --build build-deb -j2 --target m2m-client m2m-cli m2m-gateway-sim m2m_install_files
rm -rf build-deb/package
(cd build-deb && cpack -G DEB -B "$PWD/package")
deb="$(ls build-deb/package/m2m-client_*.deb)"
echo "lintian $deb:"
lintian --fail-on error --display-info "$deb"
echo "package: $deb"
