#!/usr/bin/env bash
# The package under a real systemd as PID 1: a Debian 12 root made by debootstrap from this
# machine's package source (kept in /var/cache/descpull-tests between runs) boots in
# systemd-nspawn on a throw-away overlay; the README's three steps are followed as written inside
# it, and the host's upload event runs in a headless DOSBox as the tree's owner. Then: the unit
# is active, runs as the tree's owner with no capability left, and a request reaches the import;
# a stop during an import lets it finish, leaves the unit not failed, and nothing is imported
# twice after the next start; a restart; a burst of uploads in one area while an import runs
# costs one import (one DOSBox start), every entry once and in order; a purge leaves no failed
# unit. The import utility is the nasm stand-in, taking four seconds an import.
# Usage: systemd_test.sh CPACK BUILD_DIR SOURCE_DIR. Exit status 77: skipped.
set -euo pipefail
cpack=$1 build_dir=$2 source_dir=$3

skip() { echo "skipped: $1"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "booting a container needs root"
for tool in debootstrap systemd-nspawn nsenter nasm zip dpkg-deb perl flock; do
  command -v "$tool" >/dev/null || skip "$tool is missing (tools/setup --tests installs it)"
done

# This machine's Debian 12 package source: a one-line list's or a deb822 file's first URI for
# bookworm.
mirror=$( {
  sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([a-z]*:[^ ]*\) bookworm .*/\2/p' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null
  awk -v RS= '/(^|\n)Types:[^\n]*deb([ \t]|\n|$)/ && /(^|\n)Suites:[^\n]*[ \t]bookworm([ \t]|\n|$)/ &&
    !/(^|\n)Enabled: *no/ { if (match($0, /(^|\n)URIs:[ \t]*[^ \t\n]+/)) {
      uri = substr($0, RSTART, RLENGTH); sub(/^\n?URIs:[ \t]*/, "", uri); print uri } }' \
    /etc/apt/sources.list.d/*.sources 2>/dev/null
} | head -n 1)
[ -n "$mirror" ] || skip "no Debian 12 (bookworm) package source in /etc/apt/sources.list{,.d}"

# The root, made once (32-58 s, 473 MB) and reused: built beside its place and moved there only
# when whole, so an interrupted build is never taken. systemd, DOSBox and what the package needs
# are in it, so that a run installs the package without a download.
cache=/var/cache/descpull-tests
root=$cache/bookworm-root
mkdir -p "$cache"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/descpull-systemd.XXXXXX")
nspawn_pid=''
cleanup() {
  if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2>/dev/null; then
    # The first SIGTERM asks the container's systemd to power off; a second ends it at once.
    kill -TERM "$nspawn_pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$nspawn_pid" 2>/dev/null || true
  fi
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

"$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/deb" >/dev/null 2>&1
package=$(ls "$scratch"/deb/descpull_*.deb)
# Its Depends and Recommends by name: dpkg-shlibdeps's libraries, the extractors' tools, dosbox.
needed=$( { dpkg-deb -f "$package" Depends; echo ,; dpkg-deb -f "$package" Recommends; } |
  sed 's/([^)]*)//g; s/|[^,]*//g' | tr ',' '\n' | tr -d ' ' | grep . | sort -u | paste -sd,)

# A root that lacks one of them (the package has come to need another) is made anew: the
# container has no network.
lacking() {
  local name
  for name in systemd dbus ${needed//,/ }; do
    dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}\n' "$name" 2>/dev/null |
      grep -q 'install ok installed' || echo "$name"
  done
}
exec 9>"$cache/bookworm-root.lock"
flock 9
if [ ! -d "$root" ] || [ -n "$(lacking)" ]; then
  started=$SECONDS
  rm -rf "$cache"/bookworm-root.partial.* "$cache"/bookworm-root.old
  partial=$(mktemp -d "$cache/bookworm-root.partial.XXXXXX")
  if ! debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,"$needed" bookworm \
    "$partial/root" "$mirror" >"$scratch/debootstrap.log" 2>&1; then
    tail -n 20 "$scratch/debootstrap.log"
    rm -rf "$partial"
    skip "debootstrap could not make a Debian 12 root from $mirror"
  fi
  # A sysop answers apt's question; here the root's settings do.
  echo 'APT::Get::Assume-Yes "true";' >"$partial/root/etc/apt/apt.conf.d/90descpull-tests"
  [ ! -d "$root" ] || mv -T "$root" "$cache/bookworm-root.old"
  mv -T "$partial/root" "$root"
  rm -rf "$partial" "$cache/bookworm-root.old"
  echo "made the Debian 12 root $root from $mirror in $((SECONDS - started)) s ($(du -sh "$root" | cut -f1))"
fi
flock -u 9

failures=0
fail() { echo "FAILED: $1"; journal; exit 1; }
# A check that fails is reported and the next ones still run; the test fails at its end.
check() {
  if eval "$1"; then echo "ok: $2"; else
    echo "FAILED: $2"
    failures=$((failures + 1))
  fi
}

# Boots the root on an overlay that ends with the container; without machined it needs
# --register=no and --keep-unit. A network of its own lets the unit's PrivateNetwork= set up its
# loopback device, as on a machine (the host's would not let it).
started=$SECONDS
systemd-nspawn --quiet --directory="$root" --volatile=overlay --machine="descpull-test-$$" \
  --private-network --register=no --keep-unit --boot --console=pipe \
  </dev/null >"$scratch/console.log" 2>&1 &
nspawn_pid=$!
# The container's PID 1 is nspawn's child once that child runs systemd; before, it is a helper
# process of nspawn's own.
leader=''
for _ in $(seq 1 100); do
  for child in $(cat "/proc/$nspawn_pid/task/$nspawn_pid/children" 2>/dev/null); do
    [ "$(cat "/proc/$child/comm" 2>/dev/null)" != systemd ] || leader=$child
  done
  [ -z "$leader" ] || break
  kill -0 "$nspawn_pid" 2>/dev/null ||
    skip "systemd-nspawn cannot start a container here: $(tail -n 3 "$scratch/console.log")"
  sleep 0.1
done
[ -n "$leader" ] || fail "systemd-nspawn started no container"
inside=/proc/$leader/root
# Runs a command in the container, as root or (as) the tree's user.
in_container() { nsenter -t "$leader" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
as_owner() { in_container setpriv --reuid=bbs --regid=bbs --init-groups -- "$@"; }
journal() {
  [ -z "$leader" ] || in_container journalctl -u descpull-requests.service --no-pager -q -o cat |
    tail -n 30 | sed 's/^/  journal: /' || true
}
# Until its systemd listens, systemctl cannot connect; then it waits for the boot's end.
state=''
for _ in $(seq 1 300); do
  state=$(in_container timeout 60 systemctl is-system-running --wait 2>&1) || true
  case $state in *'Failed to connect'* | '') sleep 0.1 ;; *) break ;; esac
done
[ "$state" = running ] || fail "the container's systemd is '$state': $(in_container systemctl --failed --no-pager 2>&1)"
echo "booted the container in $((SECONDS - started)) s"

# Waits up to SECONDS for a shell condition.
await() {
  local until=$((SECONDS + $2))
  until eval "$1"; do
    [ $SECONDS -lt $until ] || return 1
    sleep 0.1
  done
}
# The import lines the stand-in utility wrote, one per import, and the entries it got.
count_lines() { [ ! -f "$home/IMPORTS.TXT" ] || grep -a -c "$1" "$home/IMPORTS.TXT" || true; }
imports() { echo $(($(count_lines '^/a:') + 0)); }
entries_of() { echo $(($(count_lines "^$1 ") + 0)); }
dosbox_running() {
  local process
  for process in "$inside"/proc/[0-9]*; do
    [ "$(cat "$process/comm" 2>/dev/null)" != dosbox ] || return 0
  done
  return 1
}
# Appends requests as the upload event does, as the tree's owner, in one DOSBox.
upload_event() {
  local calls=''
  for archive; do calls="${calls}CALL UPLOAD.BAT $archive"$'\n'; done
  cat >"$inside/tmp/event/host.conf" <<CONF
[autoexec]
MOUNT C "/srv/bbs/c"
C:
CD \\BBS
SET ZTNODEID=1
${calls}EXIT
CONF
  as_owner env HOME=/tmp/event SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout -k 2 30 dosbox -conf /tmp/event/host.conf -exit </dev/null >/dev/null 2>&1
}
requests_waiting() { [ -n "$(find "$home/ZTWORK/NODE1" -iname 'DESCPULL.R*')" ]; }

# Step 1, as the README writes it, with the package where the README has it.
readme_steps=$(sed -n '/^## Installing/,/^## /p' "$source_dir/README.md")
step1=$(sed -n 's/^1\. `\([^`]*\)`.*/\1/p' <<<"$readme_steps")
step3=$(sed -n 's/^3\. `\([^`]*\)`.*/\1/p' <<<"$readme_steps")
[ -n "$step1" ] && [ -n "$step3" ] || fail "the README's Installing section has no steps 1 and 3"
[[ $step1 == *"./$(basename "$package")"* ]] ||
  fail "step 1 ('$step1') installs another package than the one built: $(basename "$package")"
cp "$package" "$inside/root/"
in_container sh -c "cd /root && DEBIAN_FRONTEND=noninteractive $step1" >"$scratch/install.log" 2>&1 ||
  fail "step 1 failed: $(cat "$scratch/install.log")"
# Only apt's note on its own command line may warn; dpkg says nothing about the package's files.
check '! grep -v "apt does not have a stable CLI interface" "$scratch/install.log" | grep -qi "warning"' \
  "step 1 installs without a warning"

# The host: the demo tree at /srv/bbs/c, owned by its sysop's user, the stand-in utility under
# the name the README's setting gives, ten uploads in the Documents area for the burst.
in_container useradd --no-create-home --shell /usr/sbin/nologin bbs
"$source_dir/tools/make-demo-host" "$scratch/bbs" >/dev/null
mkdir -p "$inside/srv/bbs" "$inside/tmp/event"
cp -a "$scratch/bbs/c" "$inside/srv/bbs/"
home=$inside/srv/bbs/c/BBS
nasm -f bin -DDELAY=73 -o "$home/RARIZE.EXE" "$source_dir/tests/emulator/import_stand_in.asm"
burst=()
for number in 0 1 2 3 4 5 6 7 8 9; do
  mkdir "$scratch/burst$number"
  printf 'Burst upload %d\r\n' "$number" >"$scratch/burst$number/FILE_ID.DIZ"
  (cd "$scratch/burst$number" && zip -q -X "$inside/srv/bbs/c/FILES/DOCS/BURST$number.ZIP" FILE_ID.DIZ)
  burst+=("C:\\FILES\\DOCS\\BURST$number.ZIP")
done
printf '@ECHO OFF\r\n%s\r\n' "$(grep -o 'CALL DESCREQ.BAT [^`]*' <<<"$readme_steps" | head -n 1)" \
  >"$home/UPLOAD.BAT"
chown -R "$(in_container id -u bbs):$(in_container id -g bbs)" "$inside/srv/bbs" "$inside/tmp/event"

# Step 2: the README's settings, each in place of its commented default.
conf=$inside/etc/descpull/descpull.conf
while IFS= read -r setting; do
  SETTING=$setting KEY=${setting%%=*} perl -pi -e 's/^#\Q$ENV{KEY}\E=.*/$ENV{SETTING}/' "$conf"
done < <(sed -n 's/^ *\(DESCPULL_[A-Z_]*=.*\)$/\1/p' <<<"$readme_steps")
grep -q '^DESCPULL_HOME=/srv/bbs/c/BBS$' "$conf" || fail "the README's settings did not land: $(grep -v '^#' "$conf")"

# Step 3.
in_container sh -c "$step3" >"$scratch/enable.log" 2>&1 || fail "step 3 failed: $(cat "$scratch/enable.log")"
await '[ -e "$home/DESCREQ.BAT" ]' 20 || fail "the service placed no DESCREQ.BAT"
check '[ "$(in_container systemctl is-active descpull-requests.service)" = active ]' "the unit is active"
main_pid=$(in_container systemctl show -p MainPID --value descpull-requests.service)
owner=$(in_container id -u bbs)
check '[ "$(stat -c %u "$inside/proc/$main_pid")" = "$owner" ] && [ "$(stat -c %u "$home/DESCREQ.BAT")" = "$owner" ]' \
  "the service runs as the tree's owner"
check 'grep -q "^CapEff:[[:space:]]*0*$" "$inside/proc/$main_pid/status"' \
  "the service has no capability left"

# The first upload, from the README's event line in DOSBox, reaches the import.
event_ended=$SECONDS
upload_event 'C:\FILES\GAMES\TETRIX.ARJ'
check 'await "[ \"\$(entries_of TETRIX.ARJ)\" -eq 1 ]" 30' "the upload event's request reaches the import"
echo "the request was imported $((SECONDS - event_ended)) s after the event's DOSBox started"
warnings=$(in_container journalctl _SYSTEMD_UNIT=descpull-requests.service -p warning -q --no-pager -o cat)
check '[ -z "$warnings" ]' "the journal has no warning or error of the service${warnings:+: $warnings}"

# A stop during an import: the import ends, the unit is not failed, the node keeps nothing, and
# the next start imports nothing again.
before=$(imports)
as_owner sh -c 'printf "C:\\\\FILES\\\\GAMES\\\\CHESS.LZH\r\n" >>/srv/bbs/c/BBS/ZTWORK/NODE1/DESCPULL.REQ'
await dosbox_running 20 || fail "the request for CHESS.LZH started no import"
stop_started=$(date +%s.%N)
in_container systemctl stop descpull-requests.service
stop_seconds=$(echo "$(date +%s.%N) - $stop_started" | bc)
echo "systemctl stop during an import returned after $stop_seconds s"
check '[ "$(entries_of CHESS.LZH)" -eq 1 ]' "a stop during an import lets the import finish"
check '[ "$(in_container systemctl is-failed descpull-requests.service)" != failed ]' \
  "the unit is not failed after a stop"
check '[ -z "$(find "$home/ZTWORK/NODE1" -iname AddDesc.Txt)" ]' \
  "the stop leaves no description list in the node's folder"
in_container systemctl start descpull-requests.service
sleep 3 # a look of the watcher, and the time a DOS program may still write
await '! requests_waiting && ! dosbox_running' 30 || true
left=$(find "$home/ZTWORK/NODE1" \( -iname "DESCPULL.R*" -o -iname AddDesc.Txt \) -printf '%f ')
check '[ "$(entries_of CHESS.LZH)" -eq 1 ] && [ "$(imports)" -eq $((before + 1)) ] && [ -z "$left" ]' \
  "the start after the stop imports nothing twice and leaves nothing queued${left:+: $left}"

# A restart, and the next request.
in_container systemctl reset-failed descpull-requests.service 2>/dev/null || true
in_container systemctl restart descpull-requests.service
check '[ "$(in_container systemctl is-active descpull-requests.service)" = active ]' \
  "the unit is active after a restart"
as_owner sh -c 'printf "C:\\\\FILES\\\\UTILS\\\\LIST.LZH\r\n" >>/srv/bbs/c/BBS/ZTWORK/NODE1/DESCPULL.REQ'
check 'await "[ \"\$(entries_of LIST.LZH)\" -eq 1 ]" 30' "a request after the restart reaches the import"
await '! requests_waiting && ! dosbox_running' 30 || true

# A burst: ten uploads in one area arrive while an import runs; they wait, and are described
# together in one import, each entry once and in the order requested.
as_owner sh -c 'printf "C:\\\\FILES\\\\GAMES\\\\DOOMED.ZIP\r\n" >>/srv/bbs/c/BBS/ZTWORK/NODE1/DESCPULL.REQ'
await dosbox_running 20 || fail "the request for DOOMED.ZIP started no import"
before=$(imports)
burst_started=$SECONDS
upload_event "${burst[@]}"
await "[ \"\$(entries_of BURST9.ZIP)\" -ge 1 ] && ! requests_waiting && ! dosbox_running" 90 ||
  fail "the burst was not imported"
burst_imports=$(($(imports) - before - 1))
echo "the burst of ${#burst[@]} uploads: $burst_imports imports, $((SECONDS - burst_started)) s"
check '[ "$burst_imports" -eq 1 ]' "a burst in one area costs one import (one DOSBox start)"
check '[ "$(grep -a -o "^BURST[0-9].ZIP" "$home/IMPORTS.TXT" | paste -sd" ")" = "$(printf "BURST%d.ZIP " 0 1 2 3 4 5 6 7 8 9 | sed "s/ $//")" ]' \
  "every upload of the burst is imported once, in the order requested"

# A purge with the service running leaves no failed unit and no unit at all (what an earlier
# check left failed is forgotten first).
in_container systemctl reset-failed descpull-requests.service 2>/dev/null || true
in_container sh -c 'DEBIAN_FRONTEND=noninteractive apt-get purge -y -q descpull' >"$scratch/purge.log" 2>&1 ||
  fail "apt-get purge failed: $(cat "$scratch/purge.log")"
# dpkg removes the package's folders that it takes for the package's own: one that is another
# name of systemd's (/usr/lib where systemd owns /lib) gives "not empty so not removed".
check '! grep -qi "warning" "$scratch/purge.log"' "the purge gives no warning"
check '[ -z "$(in_container systemctl list-units --failed --plain --no-legend --no-pager)" ]' \
  "a purge leaves no failed unit"
check '[ "$(in_container systemctl show -p LoadState --value descpull-requests.service)" = not-found ]' \
  "a purge leaves no unit of the service"

[ "$failures" -eq 0 ] || { journal; echo "$failures checks failed"; exit 1; }
echo "under systemd 252 as PID 1: the README's steps, an upload, a stop, a restart, a burst and a purge as expected"
