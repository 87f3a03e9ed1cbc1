#!/usr/bin/env bash
# The request watcher (contrib/requests/descpull-requests) with the real descpull, real processes,
# FIFOs and links: a burst of requests costs few imports and every upload's entry reaches the
# import once, with two watchers on one node, and with the watcher's lock and the tree's lock
# files deleted under the one that works; a stop lets the running import finish and ends with
# status 0; a request file that is no plain file is set aside unread, also where a crash left
# it, and the other nodes' requests still run; a missing work folder is made, and requests whose
# import could not start wait and run once the import can. The import goes through COMSPEC to a
# recording stand-in, so what is tested is which entries reach it, and how often.
# Usage: requests_test.sh SOURCE_DIR DESCPULL
set -euo pipefail
source_dir=$1 descpull=$2
watcher=$source_dir/contrib/requests/descpull-requests

# A failure shows what the watchers said and what the node's folder holds, since a watcher's
# state is seen only there.
fail() {
  echo "FAILED: $1"
  for said in "$scratch"/*.err; do
    [ -s "$said" ] && { echo "== ${said##*/}"; cat "$said"; }
  done
  ls -la "$home/ZTWORK/NODE1" "$home/ZTWORK/NODE2" 2>/dev/null
  exit 1
}
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

home=$scratch/c/BBS
mkdir -p "$home/ZTWORK/NODE1" "$home/ZTWORK/NODE2" "$scratch/c/UP" "$scratch/marks"
# One file area, C:\UP\, in a 303-byte record.
area='C:\UP\'
{
  printf '\004AREA'
  head -c 26 /dev/zero
  printf "\\$(printf %03o ${#area})%s" "$area"
  head -c $((303 - 32 - ${#area})) /dev/zero
} >"$home/FileArea.Dat"
for n in $(seq 1 40); do echo z >"$scratch/c/UP/R$n.ZIP"; done

# Describes each archive by its name; the import appends its list to $IMPORTED, notes its area in
# $IMPORTS and takes $IMPORT_SECONDS, marking its start and end.
cat >"$scratch/interpreter" <<'INTERPRETER'
#!/bin/sh
set -- $2
case "$1" in
  PKUNZIP) printf 'about %s\r\n' "${2##*\\}" >File_ID.Diz ;;
  rarize)
    : >"$MARKS/importing"
    for word; do
      case $word in /d:*) cat -- "$(printf '%s' "${word#/d:}" | tr '\\' /)" >>"$IMPORTED" ;; esac
    done
    sleep "${IMPORT_SECONDS:-0}"
    echo "$2" >>"$IMPORTS"
    : >"$MARKS/imported" ;;
esac
exit 0
INTERPRETER
chmod +x "$scratch/interpreter"
export DESCPULL_CONF=$scratch/none.conf DESCPULL_HOME=$home DESCPULL_PROGRAM=$descpull
export DESCPULL_IMPORT=native DESCPULL_DRIVES="C=$scratch/c" COMSPEC=$scratch/interpreter
export IMPORTED=$scratch/imported IMPORTS=$scratch/imports MARKS=$scratch/marks
reset() { : >"$IMPORTED" && : >"$IMPORTS" && rm -f "$MARKS"/*; }
reset

# A minute: under the sanitizers on a loaded machine a watcher's round and its run take seconds.
await() {
  local tries=0
  until eval "$1"; do
    tries=$((tries + 1))
    [ $tries -le 600 ] || fail "waited in vain for: $2"
    sleep 0.1
  done
}
# The requests of node 1 all ran: none waits, none is taken.
node1_idle='[ -z "$(find "$home/ZTWORK/NODE1" -iname "DESCPULL.R*" -o -iname DESCPULL.DON)" ]'
# Each of the uploads R1..Rn was imported exactly once.
each_once() {
  local n count
  for n in $(seq 1 "$1"); do
    count=$(grep -c "^R$n\.ZIP " "$IMPORTED" || true)
    [ "$count" -eq 1 ] || fail "$2: R$n.ZIP was imported $count times"
  done
  [ "$(wc -l <"$IMPORTED")" -eq "$1" ] || fail "$2: $(wc -l <"$IMPORTED") entries for $1 uploads"
}
lock_of() { echo "/run/lock/descpull/$(stat -c %d-%i "$home/ZTWORK/NODE$1").lock"; }

# Two watchers of node 1, the second started while the first holds the node.
"$watcher" --watch 1 2>"$scratch/first.err" &
pids+=($!)
first=$!
await '[ -e "$(lock_of 1)" ] && ! flock -n "$(lock_of 1)" true' "the first watcher to hold node 1"
"$watcher" --watch 1 2>"$scratch/second.err" &
pids+=($!)
await 'grep -qs "node 1: another descpull-requests takes" "$scratch/second.err"' \
  "the second watcher to say it waits"
requests=24
for batch in $(seq 1 $((requests / 2))); do
  printf 'C:\\UP\\R%d.ZIP\r\nC:\\UP\\R%d.ZIP\r\n' $((batch * 2 - 1)) $((batch * 2)) \
    >>"$home/ZTWORK/NODE1/DESCPULL.REQ"
  sleep 0.25
done
await "[ \"\$(wc -l <\"$IMPORTED\")\" -ge $requests ] && $node1_idle" "$requests requests to run"
sleep 2.5 # a round of the other watcher, had it taken any
each_once $requests "two watchers"
imports=$(wc -l <"$IMPORTS")
[ "$imports" -lt $((requests / 2)) ] || fail "$requests requests in bursts took $imports imports"
echo "two watchers of node 1: $requests requests in bursts, each imported once, in $imports imports"

# The first one ends: the second takes the node over.
kill "$first"
await 'grep -qs "node 1: the other watcher ended" "$scratch/second.err"' "the second watcher to take over"
reset
printf 'C:\\UP\\R1.ZIP\r\n' >>"$home/ZTWORK/NODE1/DESCPULL.REQ"
await "grep -q '^R1.ZIP ' \"$IMPORTED\" && $node1_idle" "the second watcher to run a request"

# While the holder works, a clean-up deletes the tree's lock files and the watcher's own lock,
# and a third watcher starts: one of them waits, and every entry is still imported once.
reset
printf 'C:\\UP\\R1.ZIP\r\nC:\\UP\\R2.ZIP\r\n' >>"$home/ZTWORK/NODE1/DESCPULL.REQ"
export IMPORT_SECONDS=1
await '[ -e "$MARKS/importing" ]' "the holder to import"
rm -f "$home/ZTWORK/NODE1"/*.LCK "$(lock_of 1)"
"$watcher" --watch 1 2>"$scratch/third.err" &
pids+=($!)
for n in $(seq 3 12); do
  printf 'C:\\UP\\R%d.ZIP\r\n' "$n" >>"$home/ZTWORK/NODE1/DESCPULL.REQ"
  sleep 0.3
done
await "[ \"\$(wc -l <\"$IMPORTED\")\" -ge 12 ] && $node1_idle" "12 requests to run"
sleep 2.5
each_once 12 "a deleted lock"
grep -q "node 1: another descpull-requests takes" "$scratch/second.err" "$scratch/third.err" ||
  fail "neither watcher waited for the other: $(cat "$scratch/second.err" "$scratch/third.err")"
echo "the lock deleted under its holder, a third watcher: each request imported once"
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
wait 2>/dev/null || true
pids=()

# A stop during an import (SIGTERM to the watcher alone, as the unit's KillMode=mixed sends it):
# the import ends, the watcher ends with status 0 after it, and nothing waits or repeats.
reset
export IMPORT_SECONDS=2
"$watcher" --watch 1 2>"$scratch/stop.err" &
watcher_pid=$!
printf 'C:\\UP\\R1.ZIP\r\nC:\\UP\\R2.ZIP\r\n' >>"$home/ZTWORK/NODE1/DESCPULL.REQ"
await '[ -e "$MARKS/importing" ]' "the import to start"
kill -TERM "$watcher_pid"
status=0
wait "$watcher_pid" || status=$?
[ "$status" -eq 0 ] || fail "a stop during an import ended the watcher with status $status: $(cat "$scratch/stop.err")"
[ -e "$MARKS/imported" ] || fail "the watcher ended before the import it waited for"
[ -z "$(pgrep -f "$scratch/interpreter" || true)" ] || fail "the import still ran after the watcher ended"
each_once 2 "a stop during an import"
# What the stop left (the taken requests, with the record of their import) is cleared at the
# next start, and nothing is imported again.
"$watcher" 1 2>>"$scratch/stop.err" || fail "the start after a stop failed: $(cat "$scratch/stop.err")"
each_once 2 "a start after a stop during an import"
eval "$node1_idle" || fail "a start after a stop left requests: $(ls "$home/ZTWORK/NODE1")"
echo "a stop during an import: it ended first, then the watcher, with status 0; the restart imported nothing again"
# An idle watcher stops at once, with status 0 too.
"$watcher" --watch 1 2>>"$scratch/stop.err" &
watcher_pid=$!
await '! flock -n "$(lock_of 1)" true' "the watcher to hold node 1"
started=$(date +%s)
kill -TERM "$watcher_pid"
status=0
wait "$watcher_pid" || status=$?
[ "$status" -eq 0 ] && [ $(($(date +%s) - started)) -le 4 ] ||
  fail "an idle watcher's stop gave status $status after $(($(date +%s) - started)) s"
export IMPORT_SECONDS=0

# Request files that are no plain file, as the event's file or as the one a crash left: never
# opened (the watcher ends, and a FIFO has no reader), set aside, node 2's request still runs.
mknod_char() { mknod "$1" c 1 3 2>/dev/null || ln -s /dev/null "$1"; }
printf 'C:\\UP\\R9.ZIP\r\n' >"$scratch/target"
for case in 'fifo REQ' 'fifo RUN' 'link REQ' 'link RUN' 'directory REQ' 'device REQ'; do
  read -r kind name <<<"$case"
  work=$home/ZTWORK/NODE1
  rm -rf "$work"/DESCPULL.* && reset
  case $kind in
    fifo) mkfifo "$work/DESCPULL.$name" ;;
    link) ln -s "$scratch/target" "$work/DESCPULL.$name" ;;
    directory) mkdir "$work/DESCPULL.$name" ;;
    device) mknod_char "$work/DESCPULL.$name" ;;
  esac
  printf 'C:\\UP\\R2.ZIP\r\n' >"$home/ZTWORK/NODE2/DESCPULL.REQ"
  status=0
  timeout 20 "$watcher" 1 2 2>"$scratch/odd.err" || status=$?
  [ "$status" -ne 124 ] || fail "a $kind as DESCPULL.$name hung the watcher"
  [ "$status" -eq 1 ] || fail "a $kind as DESCPULL.$name gave status $status: $(cat "$scratch/odd.err")"
  grep -q "node 1: request file DESCPULL.$name is a .*not a plain file: set aside unread" \
    "$scratch/odd.err" || fail "a $kind as DESCPULL.$name was not reported: $(cat "$scratch/odd.err")"
  [ -e "$work/DESCPULL.BAD" ] || [ -L "$work/DESCPULL.BAD" ] || fail "the $kind was not set aside"
  [ "$(cut -c1-25 "$IMPORTED")" = "R2.ZIP       about R2.ZIP" ] ||
    fail "with a $kind as DESCPULL.$name, imported: $(cat -A "$IMPORTED")"
  [ "$(cat "$scratch/target")" = "$(printf 'C:\\UP\\R9.ZIP\r')" ] || fail "the link's target changed"
done
echo "FIFO, link, folder and device as request files: set aside unread, node 2 served"

# A node whose work folder is missing: made, and said so.
rm -rf "$home/ZTWORK/NODE2" && reset
"$watcher" 2 2>"$scratch/made.err" || fail "a missing work folder failed: $(cat "$scratch/made.err")"
[ -d "$home/ZTWORK/NODE2" ] && grep -q "node 2: made its work folder" "$scratch/made.err" ||
  fail "the missing work folder was not made and named: $(cat "$scratch/made.err")"

# The DOS import utility is not on the drive map (a typo in DESCPULL_RARIZE_DOS): said at start
# with the setting, the request waits untouched, and runs once the utility is there. The watcher
# runs from a layout like the package's, with its wrapper beside it.
rm -rf "$home/ZTWORK/NODE1"/DESCPULL.* && reset
mkdir -p "$scratch/usr/bin" "$scratch/usr/libexec/descpull" "$scratch/usr/share/descpull"
cp "$watcher" "$scratch/usr/bin/"
cp "$source_dir/contrib/descpull-settings.sh" "$scratch/usr/share/descpull/settings.sh"
printf '#!/bin/sh\nexit 9\n' >"$scratch/usr/libexec/descpull/rarize"
chmod +x "$scratch/usr/libexec/descpull/rarize"
DESCPULL_IMPORT=dosbox DESCPULL_DOSBOX=true DESCPULL_RARIZE_DOS='C:\BBS\RARIZE.EXE' \
  "$scratch/usr/bin/descpull-requests" --watch 1 2>"$scratch/wait.err" &
pids+=($!)
printf 'C:\\UP\\R3.ZIP\r\n' >"$home/ZTWORK/NODE1/DESCPULL.REQ"
await 'grep -q "DESCPULL_RARIZE_DOS .C:.BBS.RARIZE.EXE. is not on the drives" "$scratch/wait.err"' \
  "the missing import utility to be named"
sleep 2.5
[ -e "$home/ZTWORK/NODE1/DESCPULL.REQ" ] && [ ! -s "$IMPORTS" ] ||
  fail "a request ran while its import could not start: $(cat "$scratch/wait.err")"
[ "$(grep -c "is not on the drives" "$scratch/wait.err")" -le 2 ] ||
  fail "the missing utility was said at every round: $(cat "$scratch/wait.err")"
echo x >"$home/rarize.exe"
await "grep -q '^R3.ZIP ' \"$IMPORTED\" && $node1_idle" "the waiting request to run once fixed"
grep -q "node 1: fixed; its waiting requests run" "$scratch/wait.err" ||
  fail "the fix was not said: $(cat "$scratch/wait.err")"
[ "$(wc -l <"$IMPORTED")" -eq 1 ] || fail "the waiting request imported $(wc -l <"$IMPORTED") entries"
echo "the import utility missing on the drives: said once, with the setting; the request waited and ran once fixed"
