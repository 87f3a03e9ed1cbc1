#!/usr/bin/env bash
# Makes the Debian package from a build directory, installs it, checks that the programs, the
# manual page, the unit and the settings are where Debian has them, enables the service as the
# README says, and purges the package again: nothing it or the enabling made is left.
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
trap 'dpkg --purge descpull >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT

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

# The unit and its generator lie where this system's systemd looks for them, under the name it
# looks by: a file under another name of that folder (/usr/lib where systemd owns /lib) is one
# that dpkg cannot tell from the same file of another package.
shipped_in() { dpkg-deb -c "$package" | awk '{print $6}' | sed -n "s|^\.\(/.*\)/$1\$|\1|p"; }
unit_dir=$(shipped_in descpull-requests.service) generator_dir=$(shipped_in descpull-generator)
if command -v systemd-path >/dev/null; then
  for kind in unit generator; do
    dir=${kind}_dir
    [[ ":$(systemd-path "systemd-search-system-$kind"):" == *":${!dir}:"* ]] || {
      echo "the $kind's folder ${!dir} is not one systemd looks in: $(systemd-path "systemd-search-system-$kind")"
      exit 1
    }
  done
else
  echo "not checked: the unit's and the generator's folders (systemd-path is missing)"
fi
unit=$unit_dir/descpull-requests.service generator=$generator_dir/descpull-generator
installed=(/usr/bin/descpull-requests /usr/libexec/descpull/rarize "$unit" "$generator"
  /usr/lib/tmpfiles.d/descpull.conf /usr/share/descpull/DESCREQ.BAT
  /usr/share/descpull/settings.sh /etc/descpull/descpull.conf /run/lock/descpull-rarize.lock)
for file in "${installed[@]}"; do
  [ -f "$file" ] || { echo "the package did not install $file"; exit 1; }
done
[ "$(stat -c %a /run/lock/descpull-rarize.lock)" = 644 ] ||
  { echo "the wrapper's lock is not readable for every user"; exit 1; }
[ -d /run/lock/descpull ] && [ "$(stat -c %a /run/lock/descpull)" = 1777 ] ||
  { echo "the watchers' lock folder is not there for every user"; exit 1; }
[ "$(dpkg-query -W -f='${Conffiles}' descpull | awk '{print $1}')" = /etc/descpull/descpull.conf ] ||
  { echo "the settings are no conffile: $(dpkg-query -W -f='${Conffiles}' descpull)"; exit 1; }
# rarize is not on the system's PATH: the wrapper shadows nothing.
[ "$(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin command -v rarize || true)" != \
  /usr/libexec/descpull/rarize ] || { echo "the wrapper is on the system's PATH"; exit 1; }
# Enabled as the README's third step does it (systemctl works on the files without systemd).
wants=/etc/systemd/system/multi-user.target.wants/descpull-requests.service
if command -v systemctl >/dev/null; then
  systemctl enable descpull-requests.service >/dev/null 2>&1 || true
  [ -L "$wants" ] || { echo "systemctl enable made no $wants"; exit 1; }
else
  echo "not checked: the purge of an enabled service (systemctl is missing)"
fi

# Drive paths with a space or a % reach the unit as the paths they are; one with a quote stays
# read-only. systemd-analyze parses the drop-in as systemd would.
printf 'DESCPULL_HOME=/srv/bbs\nDESCPULL_DRIVES=C=/srv/my bbs;D=/srv/100%%files;E=/srv/a"b\n' \
  >/etc/descpull/descpull.conf
mkdir "$scratch/generated"
"$generator" "$scratch/generated"
dropin=$scratch/generated/descpull-requests.service.d/50-drives.conf
expected='ReadWritePaths="-/srv/my bbs"
ReadWritePaths="-/srv/100%%files"'
[ "$(grep '^ReadWritePaths=' "$dropin")" = "$expected" ] ||
  { echo "the generator wrote:"; cat "$dropin"; exit 1; }
if command -v systemd-analyze >/dev/null; then
  cp "$unit" "$scratch/generated/"
  SYSTEMD_UNIT_PATH="$scratch/generated:" systemd-analyze verify --man=no \
    "$scratch/generated/descpull-requests.service" ||
    { echo "systemd-analyze refused the unit with the generated drop-in"; exit 1; }
else
  echo "not checked: systemd's reading of the generated drop-in (systemd-analyze is missing)"
fi

dpkg --purge descpull >/dev/null
for file in /usr/bin/descpull /etc/descpull "$wants" "${installed[@]}" /usr/libexec/descpull \
  /usr/share/descpull /usr/share/doc/descpull; do
  [ ! -e "$file" ] && [ ! -L "$file" ] || { echo "dpkg --purge left $file behind"; exit 1; }
done
echo "package $(basename "$package") installs, runs and purges cleanly"
