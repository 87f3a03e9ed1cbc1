#!/usr/bin/env bash
# The three readers of the settings file agree: for each file of the table, the unit's generator
# (contrib/systemd/descpull-generator), the request watcher (contrib/requests/descpull-requests)
# and the DOSBox wrapper (contrib/dosbox/rarize) either all see the same drives (the generator
# opens them, descpull gets them, DOSBox mounts them) or all refuse the file with the same
# reason: a key written twice, an unknown key, a line that is no setting. descpull and DOSBox are
# recording stand-ins here.
# Usage: settings_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
generator=$source_dir/contrib/systemd/descpull-generator
watcher=$source_dir/contrib/requests/descpull-requests
wrapper=$source_dir/contrib/dosbox/rarize

fail() { echo "FAILED: $1"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/srv
home=$tree/c/BBS
mkdir -p "$home/ZTWORK/NODE1" "$tree/d"

# descpull records the drives it was given; DOSBox, the drives it was told to mount (all but the
# wrapper's own, the last one), and writes the errorlevel 0 where the batch file would.
cat >"$scratch/descpull" <<'STAND_IN'
#!/bin/sh
printf '%s\n' "$DESCPULL_DRIVES" | tr ';' '\n' | sed 's/^.=//' >"$SEEN"
STAND_IN
cat >"$scratch/dosbox" <<'STAND_IN'
#!/bin/sh
sed -n 's/^MOUNT [A-Z] "\(.*\)"$/\1/p' "$2" | sed '$d' >"$SEEN"
private=$(sed -n 's/^MOUNT [A-Z] "\(.*\)"$/\1/p' "$2" | tail -n 1)
echo 0 >"$private/LEVEL.TXT"
STAND_IN
# A native import needs a rarize on PATH before the watcher takes a request; this one is never run.
mkdir -p "$scratch/bin"
printf '#!/bin/sh\nexit 1\n' >"$scratch/bin/rarize"
chmod +x "$scratch/descpull" "$scratch/dosbox" "$scratch/bin/rarize"
export PATH=$scratch/bin:$PATH
export DESCPULL_PROGRAM=$scratch/descpull DESCPULL_IMPORT=native DESCPULL_DOSBOX=$scratch/dosbox
export DESCPULL_RARIZE_LOCK=$scratch/rarize.lock SEEN=$scratch/seen
words=(/a:1 /p:1,12,14,73 /f /k /e '/d:ZTWORK\NODE1\AddDesc.Txt')

two_drives="DESCPULL_DRIVES=C=$tree/c;D=$tree/d"
# Each case: its name, the settings file's lines, and what every reader must see: the drives'
# paths one a line, or "refused: " and the reason each gives.
cases=(
  "the shipped file, commented defaults and all, with the host's lines"
  "$(cat "$source_dir/contrib/descpull.conf")
DESCPULL_HOME=$home
$two_drives
DESCPULL_RARIZE_DOS=C:\\BBS\\RARIZE.EXE"
  "$tree/c
$tree/d"

  "the drives written twice, the second line adding one"
  "DESCPULL_HOME=$home
DESCPULL_DRIVES=C=$tree/c
# the new drive
$two_drives"
  "refused: DESCPULL_DRIVES is set twice, on lines 2 and 4; keep one"

  "the home directory written twice alike"
  "DESCPULL_HOME=$home
DESCPULL_HOME=$home"
  "refused: DESCPULL_HOME is set twice, on lines 1 and 2; keep one"

  "a misspelt key"
  "DESCPULL_HOME=$home
DESCPULL_DRIVE=C=$tree/c"
  "refused: unknown setting 'DESCPULL_DRIVE' on line 2"

  "a line that is no setting"
  "DESCPULL_HOME=$home

DESCPULL_DRIVES"
  "refused: line 3 is no KEY=VALUE setting"
)

for ((at = 0; at < ${#cases[@]}; at += 3)); do
  name=${cases[at]} expected=${cases[at + 2]}
  export DESCPULL_CONF=$scratch/descpull.conf
  printf '%s\n' "${cases[at + 1]}" >"$DESCPULL_CONF"

  rm -rf "$scratch/generated" && mkdir "$scratch/generated"
  status=0
  "$generator" "$scratch/generated" 2>"$scratch/generator.err" || status=$?
  dropin=$scratch/generated/descpull-requests.service.d/50-drives.conf
  if [ -f "$dropin" ]; then
    generator_saw=$(sed -n 's/^ReadWritePaths="-\(.*\)"$/\1/p' "$dropin")
  else
    generator_saw="refused: status $status: $(cat "$scratch/generator.err")"
  fi

  rm -f "$SEEN"
  printf 'ALL\r\n' >"$home/ZTWORK/NODE1/DESCPULL.REQ"
  status=0
  "$watcher" 1 2>"$scratch/watcher.err" || status=$?
  if [ -f "$SEEN" ]; then watcher_saw=$(cat "$SEEN"); else
    watcher_saw="refused: status $status: $(cat "$scratch/watcher.err")"
  fi
  rm -f "$home/ZTWORK/NODE1"/DESCPULL.*

  rm -f "$SEEN"
  status=0
  (cd "$tree/c" && DESCPULL_RARIZE_DOS='C:\BBS\RARIZE.EXE' "$wrapper" "${words[@]}") \
    2>"$scratch/wrapper.err" || status=$?
  if [ -f "$SEEN" ]; then wrapper_saw=$(cat "$SEEN"); else
    wrapper_saw="refused: status $status: $(cat "$scratch/wrapper.err")"
  fi

  if [ "${expected#refused: }" = "$expected" ]; then
    for reader in generator watcher wrapper; do
      saw=${reader}_saw
      [ "${!saw}" = "$expected" ] || fail "$name: the $reader saw '${!saw}', not '$expected'"
    done
  else
    reason=${expected#refused: }
    # Each says it as a setup error (status 2), under its own name, before it does anything.
    said="$DESCPULL_CONF: $reason"
    [ "$generator_saw" = "refused: status 2: descpull-generator: $said; no drive opened to descpull-requests.service" ] ||
      fail "$name: the generator did not refuse it as expected: $generator_saw"
    [ "$watcher_saw" = "refused: status 2: descpull-requests: $said" ] ||
      fail "$name: the watcher did not refuse it as expected: $watcher_saw"
    [ "$wrapper_saw" = "refused: status 2: rarize: $said" ] ||
      fail "$name: the wrapper did not refuse it as expected: $wrapper_saw"
  fi
  echo "$name: the generator, the watcher and the wrapper agree"
done
