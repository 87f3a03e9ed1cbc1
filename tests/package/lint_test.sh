#!/usr/bin/env bash
# Makes the Debian package from a build directory and checks it as Debian does: lintian must
# report no error and no warning, and mandoc no warning on the manual page.
# Usage: lint_test.sh CPACK BUILD_DIR SOURCE_DIR. Exit status 77: skipped.
set -euo pipefail
cpack=$1 build_dir=$2 source_dir=$3

skip() { echo "skipped: $1"; exit 77; }
for tool in lintian mandoc dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || skip "$tool is missing (tools/setup --tests installs it)"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch" >/dev/null
package=$(ls "$scratch"/descpull_*.deb)

failed=0
# Root gets a notice, not a tag; only tagged E: and W: lines count.
report=$(lintian --info "$package" 2>&1 || true)
if grep -q '^[EW]: ' <<<"$report"; then
  echo "lintian on $(basename "$package"):"; echo "$report"; failed=1
fi
mandoc_report=$(mandoc -Tlint -W warning "$source_dir/doc/descpull.1" 2>&1) || true
if [ -n "$mandoc_report" ]; then
  echo "mandoc -Tlint:"; echo "$mandoc_report"; failed=1
fi
[ "$failed" -eq 0 ] || exit 1
echo "lintian and mandoc accept $(basename "$package")"
