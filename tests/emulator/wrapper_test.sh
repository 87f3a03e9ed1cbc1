#!/usr/bin/env bash
# The DOSBox wrapper (contrib/dosbox/rarize) where DOSBox is not the question, with a stand-in
# that plays a DOSBox whose utility ended with errorlevel 0: a time limit of zero in any
# spelling is refused; a lock file that root made serves a real second user (nobody), and waits
# for root's DOSBox; a lock that cannot be made, opened or is a FIFO is a failure with its reason
# on standard error, as is a DOSBox that is not there.
# Usage: wrapper_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1

fail() { echo "FAILED: $1"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
mkdir -p "$scratch/c/BBS" "$scratch/locks" "$scratch/marks"
chmod 1777 "$scratch/marks"
chmod 755 "$scratch/locks"
# The second user may not enter the source tree (a clone in a home folder of mode 0700): it runs
# a copy of the wrapper, with the settings reader beside it as in contrib/.
mkdir -p "$scratch/contrib/dosbox"
cp "$source_dir/contrib/dosbox/rarize" "$scratch/contrib/dosbox/"
cp "$source_dir/contrib/descpull-settings.sh" "$scratch/contrib/"
wrapper=$scratch/contrib/dosbox/rarize

# The stand-in writes the errorlevel where the batch file would: the wrapper's own drive, the
# last one mounted.
cat >"$scratch/dosbox" <<'STAND_IN'
#!/bin/sh
private=$(sed -n 's/^MOUNT [A-Z] "\(.*\)"$/\1/p' "$2" | tail -n 1)
echo 0 >"$private/LEVEL.TXT"
[ -z "${STAND_IN_RAN:-}" ] || touch "$STAND_IN_RAN"
STAND_IN
chmod 755 "$scratch/dosbox"
export DESCPULL_CONF=$scratch/none.conf DESCPULL_DRIVES="C=$scratch/c" DESCPULL_DOSBOX=$scratch/dosbox
export DESCPULL_RARIZE_DOS='C:\BBS\IMPORT.COM' DESCPULL_RARIZE_LOCK=$scratch/locks/rarize.lock
words=(/a:1 /p:1,12,14,73 /f /k /e '/d:ZTWORK\NODE1\AddDesc.Txt')
cd "$scratch/c/BBS"

# Runs the wrapper (as the user before it, if any): its status in $status, standard error in err.
run() {
  status=0
  "$@" "$wrapper" "${words[@]}" 2>"$scratch/err" </dev/null || status=$?
}
expect() {
  [ "$status" -eq "$1" ] && { [ -z "$2" ] || grep -q -- "$2" "$scratch/err"; } ||
    fail "$3: status $status, said '$(cat "$scratch/err")'"
}

for zero in 0 00 000 1x; do
  DESCPULL_RARIZE_TIMEOUT=$zero run
  expect 2 "rarize: DESCPULL_RARIZE_TIMEOUT '$zero' is" "time limit '$zero'"
done
DESCPULL_RARIZE_TIMEOUT=010 run
expect 0 '' "time limit 010"
DESCPULL_DOSBOX=$scratch/no-dosbox run
expect 1 "cannot run '$scratch/no-dosbox'" "a missing DOSBox"
# On the journal's stream (as systemd names it), the failure carries its priority.
: >"$scratch/err"
DESCPULL_DOSBOX=$scratch/no-dosbox JOURNAL_STREAM=$(stat -c %d:%i "$scratch/err") run
expect 1 "^<3>rarize: cannot run" "a missing DOSBox under systemd"
echo "time limits 0, 00, 000 refused, 010 taken; a missing DOSBox is named"

rm -f "$DESCPULL_RARIZE_LOCK"
mkfifo "$DESCPULL_RARIZE_LOCK"
timeout 10 "$wrapper" "${words[@]}" 2>"$scratch/err" && status=0 || status=$?
expect 1 "is no plain file" "a FIFO as the lock"
rm -f "$DESCPULL_RARIZE_LOCK"

if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
  echo "skipped: the lock of another user needs root and setpriv to become nobody"
  exit 0
fi
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
# Root's lock, not writable for nobody: it serves nobody's import too.
(umask 022 && : >"$DESCPULL_RARIZE_LOCK")
run "${as_nobody[@]}"
expect 0 '' "nobody with root's lock"
# And it is a lock: nobody's import waits for the DOSBox that root runs.
(flock 8; touch "$scratch/held"; sleep 1; touch "$scratch/released") 8<"$DESCPULL_RARIZE_LOCK" &
while [ ! -e "$scratch/held" ]; do sleep 0.05; done
STAND_IN_RAN=$scratch/marks/ran run "${as_nobody[@]}"
wait
expect 0 '' "nobody behind root's held lock"
# Not older than the release: two files touched within one tick of the file clock share a time.
[ ! "$scratch/released" -nt "$scratch/marks/ran" ] ||
  fail "nobody's DOSBox ran while root held the lock"
echo "root's lock file serves nobody, and nobody waits for root's DOSBox"

chmod 600 "$DESCPULL_RARIZE_LOCK"
run "${as_nobody[@]}"
expect 1 "rarize: cannot open the lock file '$DESCPULL_RARIZE_LOCK': Permission denied" \
  "an unreadable lock"
rm -f "$DESCPULL_RARIZE_LOCK"
chmod 755 "$scratch/locks" && chown root "$scratch/locks"
run "${as_nobody[@]}"
expect 1 "rarize: cannot make the lock file '$DESCPULL_RARIZE_LOCK': Permission denied" \
  "a lock nobody cannot make"
echo "a lock that cannot be opened or made: status 1, and why"
