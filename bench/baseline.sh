#!/usr/bin/env bash
# The usual way to describe uploads, the benchmark's baseline: for each archive one run of the
# host extractor for the two description files (and an rm of what it extracted), the entry
# appended to the list by the shell's own commands, and one import per area. Run in the home
# directory, as descpull is:
#   ZTNODEID=1 baseline.sh DRIVE_C_ROOT
# The directories of FileArea.Dat are found below DRIVE_C_ROOT by their lower-case names.
set -u
export LC_ALL=C
shopt -s nullglob nocaseglob extglob

drive=$1
work=ZTWORK/NODE$ZTNODEID
list=$work/AddDesc.Txt
home=$PWD

# $column: the text without spaces at its ends, cut or filled to 60 columns.
to_column() {
  local text=${1##+( )}
  text=${text%%+( )}
  printf -v column '%-60.60s' "$text"
}

describe() { # host path, DOS name, type
  local archive=$1 name=$2 line lines=() file
  cd "$work"
  case $3 in
    zip) unzip -qq -o -C -P '' "$archive" Desc.Sdi File_ID.Diz ;;
    lzh) lhasa eqf "$archive" desc.sdi file_id.diz ;;
    arj) arj e -y "$archive" DESC.SDI FILE_ID.DIZ ;;
  esac </dev/null >/dev/null 2>&1
  cd "$home"

  local found=("$work"/[d]esc.sdi "$work"/[f]ile_id.diz)
  ((${#found[@]})) || return
  for file in "$work"/[d]esc.sdi; do
    IFS= read -r line <"$file"
    to_column "${line%$'\r'}"
    lines+=("$column")
  done
  for file in "$work"/[f]ile_id.diz; do
    while IFS= read -r line || [[ -n $line ]]; do
      to_column "${line%$'\r'}"
      [[ $column == +( ) ]] && continue
      ((${#lines[@]} < 50)) && lines+=("$column")
    done <"$file"
  done
  rm -f -- "${found[@]}"
  {
    printf '%-13s%s\r\n' "$name" "${lines[0]-}"
    for line in "${lines[@]:1}"; do printf '%13s%s\r\n' '' "$line"; done
  } >>"$list"
}

area=0
while read -r -a record; do
  area=$((area + 1))
  dir=
  for ((i = 32; i < 32 + record[31] && i < 303; i++)); do
    printf -v hex '%x' "${record[i]}"
    printf -v dir "%s\\x$hex" "$dir"
  done
  [[ -n $dir ]] || continue
  host=${dir#[Cc]:}
  host=$drive${host//\\//}
  for archive in "${host,,}"*; do
    [[ -f $archive ]] || continue
    name=${archive##*/}
    name=${name^^}
    case $name in
      *ZIP) describe "$archive" "$name" zip ;;
      *LZH) describe "$archive" "$name" lzh ;;
      *ARJ) describe "$archive" "$name" arj ;;
    esac
  done
  if [[ -e $list ]]; then
    rarize "/a:$area" /p:1,12,14,73 /f /k /e "/d:ZTWORK\\NODE$ZTNODEID\\AddDesc.Txt"
    rm -f -- "$list"
  fi
done < <(od -An -v -tu1 -w303 FileArea.Dat)
