#!/usr/bin/env bash
# Makes the Debian package from a build directory and checks it as Debian does: lintian must
# report no error and no warning, mandoc no warning on the manual page, and systemd-analyze must
# read every shipped service without a warning and rate its exposure at most 3.0.
# Usage: lint_test.sh CPACK BUILD_DIR SOURCE_DIR. Exit status 77: skipped.
set -euo pipefail
cpack=$1 build_dir=$2 source_dir=$3

skip() { echo "skipped: $1"; exit 77; }
for tool in lintian mandoc dpkg-shlibdeps systemd-analyze; do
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
# Exposure in tenths, as systemd-analyze prints it.
highest_exposure=30
dpkg-deb -x "$package" "$scratch/root"
for service in $(find "$scratch/root" -path "*/systemd/system/*.service"); do
  # A misspelt setting is only a warning to systemd, and its protection silently missing.
  warnings=$(systemd-analyze security --offline=true "$service" 2>&1 >/dev/null || true)
  if [ -n "$warnings" ]; then
    echo "systemd-analyze on $(basename "$service"):"; echo "$warnings"; failed=1
  fi
  rating=$(systemd-analyze security --offline=true "$service" 2>&1 | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p')
  if [ -z "$rating" ] || [ "${rating/./}" -gt $highest_exposure ]; then
    echo "systemd-analyze security rates $(basename "$service") '${rating:-unknown}':"
    systemd-analyze security --offline=true "$service" 2>&1 | grep -v '✓'; failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "lintian, mandoc and systemd-analyze accept $(basename "$package") (exposure $rating)"
