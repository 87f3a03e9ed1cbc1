# The one reader of descpull's settings file, which the request watcher, the DOSBox wrapper and
# the unit's generator source, so that the three read one file one way. The package installs it
# as /usr/share/descpull/settings.sh.
#
# The file holds KEY=VALUE lines, taken as written: no quotes, no shell; empty lines and lines
# starting with '#' are skipped. A key set in the environment keeps its value there. A key the
# file does not know, or one written on two lines, is a setup error: for a key written twice,
# one reader would take the first line and another the last, and no one can tell which the sysop
# meant.

descpull_settings='DESCPULL_HOME DESCPULL_NODES DESCPULL_DRIVES DESCPULL_USER DESCPULL_IMPORT
  DESCPULL_LOG DESCPULL_FORMATS DESCPULL_TEXT DESCPULL_PROGRAM DESCPULL_RARIZE_DOS DESCPULL_RARIZE_TIMEOUT
  DESCPULL_RARIZE_LOCK DESCPULL_DOSBOX'

# read_settings FILE: sets (and exports) each setting of FILE that the environment leaves unset.
# A missing file sets nothing. On a setup error it returns 1 with the reason in settings_error.
read_settings() {
  settings_error=''
  [ -e "$1" ] || return 0
  if [ ! -r "$1" ]; then
    settings_error="cannot read the settings file '$1'"
    return 1
  fi
  # The file's keys and the lines they are on, as "KEY=LINE" words.
  settings_seen='' settings_line=0
  settings_known=" $(echo $descpull_settings) "
  while IFS= read -r settings_text || [ -n "$settings_text" ]; do
    settings_line=$((settings_line + 1))
    case $settings_text in '' | '#'*) continue ;; esac
    case $settings_text in
      *=*) settings_key=${settings_text%%=*} ;;
      *)
        settings_error="$1: line $settings_line is no KEY=VALUE setting"
        return 1
        ;;
    esac
    case $settings_known in
      *" $settings_key "*) ;;
      *)
        settings_error="$1: unknown setting '$settings_key' on line $settings_line"
        return 1
        ;;
    esac
    case " $settings_seen " in
      *" $settings_key="*)
        settings_first=${settings_seen##* "$settings_key"=}
        settings_error="$1: $settings_key is set twice, on lines ${settings_first%% *} and $settings_line; keep one"
        return 1
        ;;
    esac
    settings_seen="$settings_seen $settings_key=$settings_line"
    # Set already, it was set in the environment: no other line has this key. The key is one of
    # the known names above, so eval sees only a name and a variable.
    eval "[ -n \"\${$settings_key+set}\" ]" ||
      eval "$settings_key=\${settings_text#*=}; export $settings_key"
  done <"$1"
}
