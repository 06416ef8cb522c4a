#!/usr/bin/env bash
# Builds the Debian package from the build with cpack and takes it apart: the files it installs
# (the programs, the desktop entry and icon, the manual pages, the service, its options file as
# a conffile), stripped programs, the maintainer scripts, and dependencies on the Debian 12
# packages of the libraries the programs link.
#
#   tests/install/package_test.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }
debs=("$work"/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made: ${debs[*]}"
deb="${debs[0]}"
[[ "$(basename "$deb")" =~ ^m2m-client_[0-9.]+-[0-9]+_amd64\.deb$ ]] || fail "package file name $(basename "$deb")"

dpkg-deb -c "$deb" >"$work/contents"
echo "package contents:"
awk '{print $1, $2, $6}' "$work/contents"
for file in ./usr/bin/m2m-client ./usr/bin/m2m-cli ./usr/bin/m2m-gateway-sim \
  ./usr/share/applications/m2m-client.desktop ./usr/share/icons/hicolor/scalable/apps/m2m-client.svg \
  ./usr/share/man/man1/m2m-client.1.gz ./usr/share/man/man1/m2m-cli.1.gz ./usr/share/man/man1/m2m-gateway-sim.1.gz \
  ./lib/systemd/system/m2m-cli-listen.service ./etc/default/m2m-cli-listen ./usr/share/m2m-client/m2m-client.ini \
  ./usr/share/doc/m2m-client/copyright ./usr/share/doc/m2m-client/changelog.Debian.gz; do
  grep -q " $file\$" "$work/contents" || fail "the package lacks $file"
done
# Nothing of the build beyond the programs, and every file root's.
! grep -E '\.a$|/include/|tests_|screenshot|_bench' "$work/contents" || fail "the package carries build files"
! awk '$2 != "root/root"' "$work/contents" | grep -q . || fail "files not owned by root"

# The programs are stripped, and the service starts the installed one.
dpkg-deb -x "$deb" "$work/root"
for program in m2m-client m2m-cli m2m-gateway-sim; do
  ! readelf -S "$work/root/usr/bin/$program" | grep -qE '\.symtab|\.debug_' || fail "$program is not stripped"
done
grep -qx 'ExecStart=/usr/bin/m2m-cli -I:/etc/m2m-client/m2m-client.ini listen $M2M_LISTEN_OPTIONS' \
  "$work/root/lib/systemd/system/m2m-cli-listen.service" || fail "the service's ExecStart"
grep -qx 'Exec=m2m-client' "$work/root/usr/share/applications/m2m-client.desktop" || fail "the desktop entry's Exec"

dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "no executable $script"
  sh -n "$work/control/$script" || fail "$script is not valid sh"
done
grep -qx '/etc/default/m2m-cli-listen' "$work/control/conffiles" || fail "the options file is no conffile"

# The dependencies name the libraries' packages, each with a version.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
depended="$(tr ',' '\n' <<<"$depends" | awk '{print $1}')"
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libcurl4 libssl3 libpugixml1v5 adduser; do
  grep -qxF "$package" <<<"$depended" || fail "Depends lacks $package"
done
grep -qE 'libqt6widgets6 \(>= ' <<<"$depends" || fail "Depends gives no version of Qt"
! grep -qE 'gtest|benchmark|-dev' <<<"$depends" || fail "Depends names build packages"
