#!/usr/bin/env bash
# Makes the Debian package from a build directory, installs it, checks that the program and its
# manual page are where users look for them, and removes the package again.
# Usage: install_test.sh CPACK BUILD_DIR VERSION. Exit status 77: skipped.
set -euo pipefail
cpack=$1 build_dir=$2 version=$3

skip() { echo "skipped: $1"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v dpkg >/dev/null || skip "dpkg is missing"

# Build directories share this machine's package database: one install test at a time.
exec 9>/tmp/descpull-package-test.lock
flock 9
# A descpull that someone installed must not be replaced, nor removed afterwards.
if dpkg-query -W -f='${Status}' descpull 2>/dev/null | grep -q 'install ok installed'; then
  skip "a descpull package is installed already"
fi

scratch=$(mktemp -d)
trap 'dpkg -r descpull >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT

"$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch" >/dev/null
package=$(ls "$scratch"/descpull_*.deb)

# The tools by name, the libraries (with their versions) from dpkg-shlibdeps.
depends=$(dpkg-deb -f "$package" Depends)
for needed in unzip arj lhasa libarchive13 libc6; do
  [[ ", $depends," =~ ", $needed"[,\ ] ]] || { echo "Depends lacks $needed: $depends"; exit 1; }
done

dpkg -i "$package" >/dev/null
[ "$(/usr/bin/descpull --version | head -n 1)" = "descpull $version" ] ||
  { echo "descpull --version printed '$(/usr/bin/descpull --version)'"; exit 1; }
man -aw descpull | grep -qx '/usr/share/man/man1/descpull\.1\(\.gz\)\?' ||
  { echo "man -w found no installed page: $(man -aw descpull 2>&1)"; exit 1; }

dpkg -r descpull >/dev/null
[ ! -e /usr/bin/descpull ] || { echo "dpkg -r left /usr/bin/descpull behind"; exit 1; }
echo "package $(basename "$package") installs, runs and removes cleanly"
