#!/usr/bin/env bash
# The request watcher (contrib/requests/descpull-requests) with real processes, FIFOs and links:
# two watchers on one node run each request once, and the second one takes over when the first
# ends; a lock file deleted under its holder is taken again; a request file that is no plain file
# is set aside unread, also where a crash left it, and the other nodes' requests still run; a
# line with a NUL byte is refused. descpull is a recording stand-in here: what is tested is which
# requests reach it, and how often.
# Usage: requests_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
watcher=$source_dir/contrib/requests/descpull-requests

fail() { echo "FAILED: $1"; exit 1; }
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

home=$scratch/BBS
mkdir -p "$home/ZTWORK/NODE1" "$home/ZTWORK/NODE2"
cat >"$scratch/descpull" <<'STAND_IN'
#!/bin/sh
echo "$ZTNODEID $1" >>"$RAN"
sleep 0.1
STAND_IN
chmod +x "$scratch/descpull"
export DESCPULL_CONF=$scratch/none.conf DESCPULL_HOME=$home DESCPULL_PROGRAM=$scratch/descpull
export DESCPULL_IMPORT=native RAN=$scratch/ran
: >"$RAN"

# Waits up to 20 s for a command to succeed.
await() {
  local tries=0
  until eval "$1"; do
    tries=$((tries + 1))
    [ $tries -le 200 ] || fail "waited in vain for: $2"
    sleep 0.1
  done
}

# Two watchers of node 1, the second started while the first holds the node.
"$watcher" --watch 1 2>"$scratch/first.err" &
pids+=($!)
first=$!
await '[ -e "$home/ZTWORK/NODE1/DESCPULL.LCK" ] && ! flock -n "$home/ZTWORK/NODE1/DESCPULL.LCK" true' \
  "the first watcher to hold node 1"
"$watcher" --watch 1 2>"$scratch/second.err" &
pids+=($!)
await 'grep -q "node 1: another descpull-requests takes" "$scratch/second.err"' \
  "the second watcher to say it waits"
requests=24
for batch in $(seq 1 $((requests / 2))); do
  printf 'REQ%d\r\nREQ%d-B\r\n' "$batch" "$batch" >>"$home/ZTWORK/NODE1/DESCPULL.REQ"
  sleep 0.25
done
await '[ "$(wc -l <"$RAN")" -ge $requests ] && [ -z "$(find "$home/ZTWORK/NODE1" -iname "DESCPULL.R*")" ]' \
  "$requests requests to run"
sleep 3.5 # a round of the other watcher, had it taken any
[ "$(wc -l <"$RAN")" -eq $requests ] && [ -z "$(sort "$RAN" | uniq -d)" ] ||
  fail "two watchers ran $(wc -l <"$RAN") times for $requests requests: $(sort "$RAN" | uniq -d | head -3)"
echo "two watchers of node 1: $requests requests, each run once"

# The first one ends: the second takes the node over.
kill "$first"
await 'grep -q "node 1: the other watcher ended" "$scratch/second.err"' "the second watcher to take over"
printf 'AFTER\r\n' >>"$home/ZTWORK/NODE1/DESCPULL.REQ"
await 'grep -q "^1 AFTER$" "$RAN" && [ -z "$(find "$home/ZTWORK/NODE1" -iname "DESCPULL.R*")" ]' \
  "the second watcher to run a request"

# The lock file deleted under the watcher that holds it: a third watcher makes a new one, and
# the holder notices, so one of them waits and every request still runs once.
rm "$home/ZTWORK/NODE1/DESCPULL.LCK"
"$watcher" --watch 1 2>"$scratch/third.err" &
pids+=($!)
await 'grep -q "node 1: the watcher.s lock .* was deleted or replaced" "$scratch/second.err"' \
  "the holder to notice its lock file is gone"
await 'grep -q "node 1: another descpull-requests takes" "$scratch/second.err" "$scratch/third.err"' \
  "one of the two watchers to wait"
: >"$RAN"
for batch in 1 2 3; do
  printf 'AGAIN%d\r\n' "$batch" >>"$home/ZTWORK/NODE1/DESCPULL.REQ"
  sleep 0.5
done
await '[ "$(wc -l <"$RAN")" -ge 3 ] && [ -z "$(find "$home/ZTWORK/NODE1" -iname "DESCPULL.R*")" ]' \
  "3 requests to run"
sleep 3.5
[ "$(wc -l <"$RAN")" -eq 3 ] || fail "two watchers with a deleted lock ran $(wc -l <"$RAN") times for 3 requests"
echo "a deleted lock file: taken again, each request run once"
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
wait 2>/dev/null || true
pids=()

# Request files that are no plain file, as the event's file or as the one a crash left: never
# opened (the watcher ends, and a FIFO has no reader), set aside, node 2's request still runs.
mknod_char() { mknod "$1" c 1 3 2>/dev/null || ln -s /dev/null "$1"; }
printf 'ALL\r\n' >"$scratch/target"
for case in 'fifo REQ' 'fifo RUN' 'link REQ' 'link RUN' 'directory REQ' 'device REQ'; do
  read -r kind name <<<"$case"
  work=$home/ZTWORK/NODE1
  rm -rf "$work"/DESCPULL.* && : >"$RAN"
  case $kind in
    fifo) mkfifo "$work/DESCPULL.$name" ;;
    link) ln -s "$scratch/target" "$work/DESCPULL.$name" ;;
    directory) mkdir "$work/DESCPULL.$name" ;;
    device) mknod_char "$work/DESCPULL.$name" ;;
  esac
  printf 'NODE2\r\n' >"$home/ZTWORK/NODE2/DESCPULL.REQ"
  status=0
  timeout 20 "$watcher" 1 2 2>"$scratch/odd.err" || status=$?
  [ "$status" -ne 124 ] || fail "a $kind as DESCPULL.$name hung the watcher"
  [ "$status" -eq 1 ] || fail "a $kind as DESCPULL.$name gave status $status: $(cat "$scratch/odd.err")"
  grep -q "node 1: request file DESCPULL.$name is a .*not a plain file: set aside unread" \
    "$scratch/odd.err" || fail "a $kind as DESCPULL.$name was not reported: $(cat "$scratch/odd.err")"
  [ -e "$work/DESCPULL.BAD" ] || [ -L "$work/DESCPULL.BAD" ] || fail "the $kind was not set aside"
  [ "$(cat "$RAN")" = "2 NODE2" ] || fail "with a $kind as DESCPULL.$name, ran: $(cat "$RAN")"
  [ "$(cat "$scratch/target")" = "$(printf 'ALL\r')" ] || fail "the link's target changed"
done
echo "FIFO, link, folder and device as request files: set aside unread, node 2 served"

# A NUL byte in a line refuses the line, as any control byte does; the lines around it run.
rm -rf "$home/ZTWORK/NODE1"/DESCPULL.* && : >"$RAN"
printf 'FIRST\r\nALL\000C:\\FILES\\X.ZIP\r\nLAST\r\n' >"$home/ZTWORK/NODE1/DESCPULL.REQ"
status=0
"$watcher" 1 2>"$scratch/nul.err" || status=$?
[ "$status" -eq 1 ] && grep -q "node 1: refused request 'ALL?C:" "$scratch/nul.err" ||
  fail "a NUL byte gave status $status: $(cat "$scratch/nul.err")"
[ "$(cat "$RAN")" = "$(printf '1 FIRST\n1 LAST')" ] || fail "with a NUL byte, ran: $(cat "$RAN")"
echo "a line with a NUL byte: refused; the others ran"
