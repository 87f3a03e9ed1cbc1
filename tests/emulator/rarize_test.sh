#!/usr/bin/env bash
# Runs descpull's imports through contrib/dosbox/rarize in a real headless DOSBox, with a DOS
# stand-in for the host's import utility assembled by nasm: the lists that reach DOS equal those
# a native import gets, the utility's errorlevel comes back as the wrapper's exit status, a hung
# utility is stopped, words DOS would read as syntax never reach it, and one DOSBox runs at a time.
# The other way, requests that the upload event's batch file writes in DOSBox reach descpull
# through contrib/requests/descpull-requests.
# Usage: rarize_test.sh DESCPULL SOURCE_DIR. Exit status 77: skipped.
set -euo pipefail
descpull=$1 source_dir=$2

skip() { echo "skipped: $1"; exit 77; }
fail() { echo "FAILED: $1"; exit 1; }
command -v dosbox >/dev/null || skip "dosbox is missing (tools/setup --tests installs it)"
command -v nasm >/dev/null || fail "nasm is missing (tools/setup --tests installs it)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
host=$scratch/host
"$source_dir/tools/make-demo-host" "$host"
home=$host/c/BBS
for level in 0 7; do
  nasm -f bin -DLEVEL=$level -o "$home/IMPORT$level.COM" "$source_dir/tests/emulator/import_stand_in.asm"
done
nasm -f bin -DHANG -o "$home/HANG.COM" "$source_dir/tests/emulator/import_stand_in.asm"

# Where no headless DOSBox can start (no SDL dummy driver), there is nothing to test.
mkdir "$scratch/probe"
printf '[autoexec]\nMOUNT C "%s"\nECHO RAN>C:\\RAN.TXT\nEXIT\n' "$scratch/probe" >"$scratch/probe.conf"
HOME=$scratch/probe SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout -k 2 30 dosbox -conf "$scratch/probe.conf" -exit </dev/null >/dev/null 2>&1 || true
[ -e "$scratch/probe/RAN.TXT" ] || skip "dosbox does not start headless here"

# The native stand-in files what it is given exactly as the DOS one does.
mkdir "$scratch/native" "$scratch/dos"
cat >"$scratch/native/rarize" <<'NATIVE'
#!/usr/bin/env bash
for word; do case $word in /d:*) list=${word#/d:} ;; esac; done
{ printf '%s\r\n' "$*"; cat -- "${list//\\//}"; } >>IMPORTS.TXT
NATIVE
chmod +x "$scratch/native/rarize"
ln -s "$source_dir/contrib/dosbox/rarize" "$scratch/dos/rarize"

# Nested roots: the working directory is on C:, the deeper one, as C:\BBS.
export DESCPULL_DRIVES="D=$host;C=$host/c" ZTNODEID=1
export DESCPULL_CONF=$scratch/rarize.conf DESCPULL_RARIZE_LOCK=$scratch/rarize.lock
printf '# as a sysop writes it\nDESCPULL_RARIZE_DOS=C:\\BBS\\IMPORT0.COM\nDESCPULL_RARIZE_TIMEOUT=30\n' \
  >"$DESCPULL_CONF"
cd "$home"
run_all() {
  local started ended
  started=$(date +%s.%N)
  PATH="$scratch/$1:$PATH" "$descpull" ALL/T >"$scratch/$1.out" 2>&1 ||
    fail "descpull ALL with the $1 rarize: status $?: $(cat "$scratch/$1.out")"
  ended=$(date +%s.%N)
  mv IMPORTS.TXT "$scratch/$1.imports" || fail "descpull ALL with the $1 rarize imported nothing"
  echo "$ended - $started" | bc
}
native_seconds=$(run_all native)
dos_seconds=$(run_all dos)
cmp "$scratch/native.imports" "$scratch/dos.imports" ||
  fail "DOS received other lists than a native import: $(diff <(cat -A "$scratch/native.imports") <(cat -A "$scratch/dos.imports"))"
imports=$(grep -c '^/a:' "$scratch/dos.imports")
[ "$imports" -eq 2 ] || fail "expected the imports of areas 1 and 3, got $imports"
printf 'descpull ALL: %d imports through DOSBox in %.2f s (%.2f s per import), natively in %.2f s\n' \
  "$imports" "$dos_seconds" "$(echo "$dos_seconds / $imports" | bc -l)" "$native_seconds"

list='ZTWORK\NODE1\AddDesc.Txt'
words=(/a:3 /p:1,12,14,73 /f /k /e "/d:$list")
make_list() { printf 'A.ZIP        one line\r\n' >"$home/ZTWORK/NODE1/AddDesc.Txt"; }

# The utility's errorlevel is the wrapper's status; descpull imports with it and reports the
# failed import with its exit status 3.
make_list
status=0; DESCPULL_RARIZE_DOS='C:\BBS\IMPORT7.COM' "$scratch/dos/rarize" "${words[@]}" || status=$?
[ "$status" -eq 7 ] || fail "errorlevel 7 came back as status $status"
rm IMPORTS.TXT
status=0
DESCPULL_RARIZE_DOS='C:\BBS\IMPORT7.COM' PATH="$scratch/dos:$PATH" "$descpull" 3 >/dev/null \
  2>"$scratch/import7.err" || status=$?
grep -q '^/a:3 ' IMPORTS.TXT || fail "descpull 3 with errorlevel 7 imported nothing"
[ "$status" -eq 3 ] || fail "descpull 3 with errorlevel 7 ended with status $status, not 3"
grep -q 'import into area 3 failed' "$scratch/import7.err" ||
  fail "descpull 3 with errorlevel 7 said nothing: $(cat "$scratch/import7.err")"
echo "errorlevel 7: the wrapper's status 7; descpull 3 imported and ended with status $status"

# A hung utility is stopped at the time limit, and that is a failure.
started=$(date +%s)
status=0
DESCPULL_RARIZE_DOS='C:\BBS\HANG.COM' DESCPULL_RARIZE_TIMEOUT=1 "$scratch/dos/rarize" "${words[@]}" \
  2>"$scratch/hang.err" || status=$?
[ "$status" -eq 1 ] && grep -q 'did not end within 1 seconds' "$scratch/hang.err" ||
  fail "a hung utility gave status $status: $(cat "$scratch/hang.err")"
[ $(($(date +%s) - started)) -le 8 ] || fail "a hung utility was stopped only after $(($(date +%s) - started)) s"

# Words DOS would read as syntax, and words that are not descpull's, never reach DOS.
rm IMPORTS.TXT
for hostile in '/d:X&ECHO>OWNED' '/d:A|B' '/d:%PATH%' '/d:"A B"' '/a:1>NUL' 'C:\BBS\OTHER.EXE' '/x'; do
  status=0; "$scratch/dos/rarize" /a:1 "$hostile" 2>/dev/null || status=$?
  [ "$status" -eq 2 ] || fail "word '$hostile' gave status $status, not 2"
done
[ ! -e IMPORTS.TXT ] && [ ! -e OWNED ] || fail "a hostile word reached DOS"

# While another DOSBox holds the lock, the wrapper waits for it: its import comes after the
# holder let go.
make_list
(flock 8; touch "$scratch/held"; sleep 1.5; touch "$scratch/released") 8>"$DESCPULL_RARIZE_LOCK" &
while [ ! -e "$scratch/held" ]; do sleep 0.05; done
"$scratch/dos/rarize" "${words[@]}" || fail "the wrapper failed behind a held lock"
wait
[ IMPORTS.TXT -nt "$scratch/released" ] || fail "the wrapper ran DOSBox while another held the lock"
# The upload event in DOSBox asks for one archive and one area; the watcher runs both, and
# refuses what is not a command tail.
rm IMPORTS.TXT
cp "$source_dir/contrib/dosbox/DESCREQ.BAT" "$home/"
cat >"$scratch/event.conf" <<CONF
[autoexec]
MOUNT C "$host/c"
C:
CD \BBS
SET ZTNODEID=1
CALL DESCREQ.BAT C:\FILES\GAMES\TETRIX.ARJ
CALL DESCREQ.BAT 3/T
EXIT
CONF
HOME=$scratch SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout -k 2 30 dosbox -conf "$scratch/event.conf" -exit </dev/null >/dev/null 2>&1
requests=$(find "$home/ZTWORK/NODE1" -iname DESCPULL.REQ)
[ -n "$requests" ] || fail "DESCREQ.BAT left no request"
printf -- '--version\r\nALL\033[2J\r\n' >>"$requests"
status=0
DESCPULL_HOME=$home DESCPULL_PROGRAM=$descpull DESCPULL_IMPORT=native PATH="$scratch/native:$PATH" \
  "$source_dir/contrib/requests/descpull-requests" 1 2>"$scratch/requests.err" || status=$?
[ "$status" -eq 1 ] || fail "refused requests gave status $status"
[ "$(grep -c 'request refused' "$scratch/requests.err")" -eq 2 ] ||
  fail "not both bad requests were refused: $(cat "$scratch/requests.err")"
[ "$(grep '^/a:' IMPORTS.TXT)" = "$(printf '/a:1 /p:1,12,14,73 /f /k /e /d:ZTWORK\\NODE1\\AddDesc.Txt\r\n/a:3 /p:1,12,14,73 /f /k /e /T /d:ZTWORK\\NODE1\\AddDesc.Txt\r')" ] ||
  fail "the requests imported: $(grep -a '^/a:' IMPORTS.TXT | cat -A)"
grep -q '^TETRIX.ARJ' IMPORTS.TXT || fail "the archive's request did not import TETRIX.ARJ"
[ -z "$(find "$home/ZTWORK/NODE1" -iname 'DESCPULL.R*')" ] || fail "a request file was left behind"

# A burst through the watcher and the wrapper: uploads requested one by one in one area start
# DOSBox once, and its utility gets each one's entry once, in the order requested.
rm IMPORTS.TXT
for name in TETRIX.ARJ DOOMED.ZIP CHESS.LZH TETRIX.ARJ NODESC.ZIP DOOMED.ZIP; do
  printf 'C:\\FILES\\GAMES\\%s\r\n' "$name"
done >"$home/ZTWORK/NODE1/DESCPULL.REQ"
mkdir -p "$scratch/usr/bin" "$scratch/usr/libexec/descpull" "$scratch/usr/share/descpull"
cp "$source_dir/contrib/requests/descpull-requests" "$scratch/usr/bin/"
cp "$source_dir/contrib/descpull-settings.sh" "$scratch/usr/share/descpull/settings.sh"
cp "$source_dir/contrib/dosbox/rarize" "$scratch/usr/libexec/descpull/"
DESCPULL_HOME=$home DESCPULL_PROGRAM=$descpull DESCPULL_DOSBOX=dosbox \
  "$scratch/usr/bin/descpull-requests" 1 2>"$scratch/burst.err" ||
  fail "the burst failed: $(cat "$scratch/burst.err")"
[ "$(grep -c '^/a:' IMPORTS.TXT)" -eq 1 ] || fail "a burst of 6 requests started DOSBox $(grep -c '^/a:' IMPORTS.TXT) times"
[ "$(grep -a -o '^[A-Z]*\.[A-Z]*' IMPORTS.TXT | paste -sd' ')" = "TETRIX.ARJ DOOMED.ZIP CHESS.LZH TETRIX.ARJ DOOMED.ZIP" ] ||
  fail "the burst's entries in DOS: $(cat -A IMPORTS.TXT)"
echo "a burst of 6 requests through the watcher: one DOSBox start, each entry in request order"

echo "rarize in DOSBox: lists, errorlevels, time limit, words and lock as expected"
