#!/usr/bin/env bash
# Follows the README's steps from the package to the first described upload: the package is
# installed into a scratch root, the settings are the README's lines, the watcher runs as its
# unit's ExecStart runs it (with the unit's capability bounds, a read-only system but for the
# drives the generator names, a private /tmp), and the request comes from the README's line of
# the upload event in a real DOSBox run by the tree's owner. The import runs through the wrapper
# in DOSBox inside that sandbox. A private mount namespace lays the scratch root over /usr and
# /etc and the host's tree on /srv for the watcher alone, so the machine's own files stay as
# they are. Under strace, every system call it makes must pass the unit's SystemCallFilter=.
# Usage: first_upload_test.sh CPACK BUILD_DIR SOURCE_DIR. Exit status 77: skipped.
set -euo pipefail
cpack=$1 build_dir=$2 source_dir=$3

skip() { echo "skipped: $1"; exit 77; }
fail() { echo "FAILED: $1"; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "a mount namespace and a second user need root"
for tool in dosbox nasm unshare setpriv dpkg-deb; do
  command -v "$tool" >/dev/null || skip "$tool is missing (tools/setup --tests installs it)"
done
unshare --mount true 2>/dev/null || skip "no mount namespace can be made here"

scratch=$(mktemp -d)
watcher_pid=''
cleanup() {
  [ -z "$watcher_pid" ] || kill -- "-$watcher_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
chmod 755 "$scratch"

# Step 1: the package, into a scratch root (its postinst runs in the namespace below).
"$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/deb" >/dev/null
package=$(ls "$scratch"/deb/descpull_*.deb)
root=$scratch/root
dpkg-deb -x "$package" "$root"
dpkg-deb -e "$package" "$root/DEBIAN"
# On a merged /usr (Debian 12's), what the package puts in /lib lands in /usr/lib.
[ ! -L /lib ] || [ ! -d "$root/lib" ] || { cp -a "$root/lib/." "$root/usr/lib/" && rm -r "$root/lib"; }

# A host under DOSBox with drive C: in /srv/bbs/c (as the README has it), owned by its user, and
# a stand-in import utility named as the README's setting names it.
tree=$scratch/srv
"$source_dir/tools/make-demo-host" "$tree/bbs" >/dev/null
home=$tree/bbs/c/BBS
nasm -f bin -o "$home/RARIZE.EXE" "$source_dir/tests/emulator/import_stand_in.asm"
chown -R nobody:nogroup "$tree"

# Step 2: the README's settings, into the installed file, each replacing its commented default.
conf=$root/etc/descpull/descpull.conf
settings=$(sed -n '/^## Installing/,/^## /p' "$source_dir/README.md" | sed -n 's/^ *\(DESCPULL_[A-Z_]*=.*\)$/\1/p')
[ -n "$settings" ] || fail "the README's Installing section shows no settings"
while IFS= read -r setting; do
  key=${setting%%=*}
  grep -q "^#$key=" "$conf" || fail "the settings file has no commented default for $key"
  SETTING=$setting KEY=$key perl -pi -e 's/^#\Q$ENV{KEY}\E=.*/$ENV{SETTING}/' "$conf"
done <<<"$settings"
# The manual page gives the same steps.
page_settings=$(sed -n '/^\.SH INSTALLING AS A SERVICE/,/^\.SH [^I]/p' "$source_dir/doc/descpull.1" |
  sed -n 's/^\(DESCPULL_[A-Z_]*=.*\)$/\1/p' | sed 's/\\e/\\/g')
[ "$page_settings" = "$settings" ] ||
  fail "the manual page's settings differ from the README's: $page_settings"
grep -q '^\.B CALL DESCREQ.BAT %1$' "$source_dir/doc/descpull.1" ||
  fail "the manual page shows no upload event line"
event_line=$(sed -n '/^## Installing/,/^## /p' "$source_dir/README.md" | grep -o 'CALL DESCREQ.BAT [^`]*' | head -n 1)
[ -n "$event_line" ] || fail "the README's Installing section shows no upload event line"

# Step 3, as systemd would do it: the generator at the daemon-reload that enable makes, then the
# unit's ExecStart with the unit's bounds, in the file system the unit's sandbox leaves.
unit=$(find "$root" -path "*/systemd/system/descpull-requests.service")
generator=$(find "$root" -path "*/systemd/system-generators/descpull-generator")
generator=${generator#"$root"}
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
bounds=$(sed -n 's/^CapabilityBoundingSet=//p' "$unit" | tr 'A-Z ' 'a-z\n' | sed 's/^cap_/+/' | paste -sd,)
grep -qx 'ProtectSystem=strict' "$unit" && grep -qx 'PrivateTmp=yes' "$unit" &&
  grep -qx 'NoNewPrivileges=yes' "$unit" || fail "the unit's sandbox is not the one emulated here"
# SystemCallFilter=, where strace can show what the service calls.
tracer=''
if command -v strace >/dev/null && command -v systemd-analyze >/dev/null; then
  tracer="strace -f -qq -o /dev/fd/3"
fi
cat >"$scratch/service.sh" <<SERVICE
set -euo pipefail
mount --make-rprivate /
mount -t overlay overlay -o lowerdir=$root/usr:/usr /usr
mount -t overlay overlay -o lowerdir=$root/etc:/etc /etc
mount --bind "$tree" /srv
mount -t tmpfs tmpfs /run/lock
sh $root/DEBIAN/postinst configure
mkdir $scratch/generator
$generator $scratch/generator
writable=\$(sed -n 's/^ReadWritePaths="-\(.*\)"$/\1/p' $scratch/generator/descpull-requests.service.d/*.conf)
[ -n "\$writable" ] || { echo "the generator made no path writable" >&2; exit 1; }
# The unit's own writable paths (the watchers' locks), where they exist.
for path in \$(sed -n 's/^ReadWritePaths=-//p' $unit); do
  [ ! -d "\$path" ] || writable="\$writable \$path"
done
# ProtectSystem=strict: every mount read-only but the API file systems; then the drives.
for path in \$writable; do mount --bind "\$path" "\$path"; done
findmnt -rn -o TARGET | while read -r target; do
  case \$target in /proc* | /sys* | /dev*) continue ;; esac
  for path in \$writable; do [ "\$target" != "\$path" ] || continue 2; done
  mount -o remount,bind,ro "\$(printf '%b' "\$target")" 2>/dev/null || true
done
# PrivateTmp=yes.
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /var/tmp
# The emulation holds: the system is read-only, the drives are not.
! touch /var/lib/.descpull-probe 2>/dev/null || { echo "the system stayed writable" >&2; exit 1; }
for path in \$writable; do touch "\$path/.probe" && rm "\$path/.probe"; done
exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \\
  JOURNAL_STREAM=\$(stat -L -c %d:%i /proc/self/fd/2) \\
  $tracer setpriv --bounding-set=-all,$bounds --no-new-privs $exec_start
SERVICE
# The trace is opened outside: a file open for writing would keep its mount from turning read-only.
setsid unshare --mount bash "$scratch/service.sh" 2>"$scratch/service.err" 3>"$scratch/trace" &
watcher_pid=$!

# The watcher, as the tree's user, has put the event's batch file in the home directory.
tries=0
until [ -e "$home/DESCREQ.BAT" ]; do
  tries=$((tries + 1))
  [ $tries -le 200 ] && kill -0 "$watcher_pid" 2>/dev/null ||
    fail "the service placed no DESCREQ.BAT: $(cat "$scratch/service.err")"
  sleep 0.1
done
[ "$(stat -c %U "$home/DESCREQ.BAT")" = nobody ] || fail "the service did not run as the tree's owner"
grep -q '^<6>descpull-requests: placed DESCREQ.BAT' "$scratch/service.err" ||
  fail "the service's line has no journal priority: $(cat "$scratch/service.err")"

# The upload event, one line as the README gives it, run by the host in DOSBox for node 1.
printf '@ECHO OFF\r\n%s\r\n' "$event_line" >"$home/UPLOAD.BAT"
chown nobody:nogroup "$home/UPLOAD.BAT"
mkdir "$scratch/dos" && chown nobody "$scratch/dos"
cat >"$scratch/dos/host.conf" <<CONF
[autoexec]
MOUNT C "$tree/bbs/c"
C:
CD \BBS
SET ZTNODEID=1
CALL UPLOAD.BAT C:\FILES\GAMES\TETRIX.ARJ
EXIT
CONF
HOME=$scratch/dos SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
  timeout -k 2 30 dosbox -conf "$scratch/dos/host.conf" -exit </dev/null >/dev/null 2>&1

# The upload is described: the import utility in the sandbox's DOSBox got its entry.
tries=0
until grep -qs '^TETRIX.ARJ' "$home/IMPORTS.TXT"; do
  tries=$((tries + 1))
  [ $tries -le 300 ] && kill -0 "$watcher_pid" 2>/dev/null ||
    fail "the upload was not imported: $(cat "$scratch/service.err")"
  sleep 0.1
done
grep -q '^/a:1 /p:1,12,14,73 /f /k /e /d:ZTWORK\\NODE1\\AddDesc.Txt' "$home/IMPORTS.TXT" ||
  fail "the import got other words: $(cat -A "$home/IMPORTS.TXT")"
[ "$(stat -c %U "$home/IMPORTS.TXT")" = nobody ] || fail "the import did not run as the tree's owner"
[ -n "${VERBOSE:-}" ] && cat "$scratch/service.err"

# Every system call of the service (the watcher as root and as the tree's user, descpull, the
# wrapper, DOSBox) is one that the unit's SystemCallFilter= lets through.
if [ -z "$tracer" ]; then
  echo "not checked: the system call filter (strace or systemd-analyze is missing)"
else
  kill -- "-$watcher_pid" && wait "$watcher_pid" 2>/dev/null || true
  watcher_pid=''
  expand() {
    local item
    for item; do
      case $item in
        @*) expand $(systemd-analyze syscall-filter "$item" | sed -n 's/^    \([@a-z_0-9-]*\)$/\1/p') ;;
        *) echo "$item" ;;
      esac
    done
  }
  expand $(sed -n 's/^SystemCallFilter=//p' "$unit") | sort -u >"$scratch/allowed"
  sed -E 's/^[0-9]+ +//' "$scratch/trace" | grep -oE '^[a-z_0-9]+\(' | tr -d '(' |
    grep -v '^syscall_0x' | sort -u >"$scratch/called"
  [ -s "$scratch/called" ] || fail "strace saw no system call"
  # Each call, with the program that made it, for a failure to say who.
  made_by() {
    awk -v wanted="^($1)[(]" '
      { pid = $1; call = $0; sub(/^[0-9]+ +/, "", call) }
      call ~ /^execve[(]"/ { split(call, quoted, "\""); tried[pid] = quoted[2] }
      call ~ /^(execve[(]|<[.][.][.] execve resumed>).* = 0$/ { program[pid] = tried[pid] }
      call ~ /(^(clone|clone3|vfork)[(]|^<[.][.][.] (clone|clone3|vfork) resumed>).* = [0-9]+$/ {
        program[$NF] = program[pid]
      }
      call ~ wanted { print "  " (pid in program ? program[pid] : "?") ": " call }
    ' "$scratch/trace" | sort -u | head -n 20
  }
  outside=$(comm -23 "$scratch/called" "$scratch/allowed" | paste -sd'|')
  [ -z "$outside" ] ||
    fail "the service calls what its SystemCallFilter= refuses:"$'\n'"$(made_by "$outside")"
  # A number that strace cannot name is one that no kernel of its day has: the kernel answers
  # it "not implemented" and the filter (SystemCallErrorNumber=) with an error, never a kill.
  unnamed=$(made_by 'syscall_0x[0-9a-f]+')
  [ -z "$unnamed" ] || grep -qx 'SystemCallErrorNumber=EPERM' "$unit" ||
    fail "calls under numbers no kernel names would kill the service:"$'\n'"$unnamed"
  [ -z "$unnamed" ] || echo "calls under numbers no kernel names, refused with an error:"$'\n'"$unnamed"
  echo "all $(wc -l <"$scratch/called") system calls of the service pass its SystemCallFilter="
fi
echo "from the package to the first described upload in the README's steps: TETRIX.ARJ imported"
