#!/usr/bin/env bash
# Runs one golden case: tests/golden/<case>/run is a bash script that uses the helpers below
# on a fresh copy of a sample station; what it prints must equal <case>/expected.
#   run_case.sh CASE_DIR BIN_DIR SOURCE_DIR [--update]
set -u
case_dir=$(cd "$1" && pwd)
BIN=$2
ROOT=$3
update=${4:-}

WORK=$(mktemp -d) && [ -d "$WORK" ] || { echo "run_case: no work folder" >&2; exit 1; }
trap 'chmod -R u+w "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_STATE_HOME="$WORK/state"
unset KESTADBG
mkdir -p "$HOME"
# What the sanitizers find in any program of the case, an automation server that outlives
# its client among them, lands in files that are added to the output at the end.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$WORK/sanitizer"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$WORK/sanitizer"

# station NAME [OVERLAY_DIR...]: a fresh copy of stations/NAME (or a folder of the case),
# with the overlay folders of the case copied over it.
station() {
  local src=$ROOT/stations/$1
  [ -d "$src" ] || src=$case_dir/$1
  rm -rf "$WORK/station"
  cp -r "$src" "$WORK/station"
  shift
  local o
  for o in "$@"; do cp -r "$case_dir/$o/." "$WORK/station/"; done
  export KESTA_STATION="$WORK/station"
  # Every station a case runs on passes the station check, or what it finds is part of the
  # case's output. The check loads a copy: loading makes the station's empty folders.
  rm -rf "$WORK/checked" && cp -r "$WORK/station" "$WORK/checked"
  (cd "$WORK" && "$BIN/stationcheck" --quiet checked | sed 's/^checked/[stationcheck] station/')
  rm -rf "$WORK/checked"
}

# host path of a station path: hostpath 'C:\WINDOWS\WIN.INI'
# A path that does not map gives a path below $WORK/unmapped that never exists, so that a
# script's `rm "$(hostpath ...)"/*` can never reach outside the work folder.
hostpath() {
  local p
  p=$("$BIN/plndump" --host-path "$KESTA_STATION" "$1" 2>/dev/null)
  case "$p" in
    "$WORK"/*) printf '%s\n' "$p" ;;
    *) printf '%s\n' "$WORK/unmapped/x" ;;
  esac
}

# run PROGRAM ARGS...: runs a program of bin/ on the station; prints the command, its
# standard output, its standard error and its exit status. Input comes from $INPUT (a file
# of the case) or nothing.
run() {
  local prog=$1
  shift
  local in=/dev/null
  [ -n "${INPUT:-}" ] && in=$case_dir/$INPUT
  echo "\$ $prog $*"
  "$BIN/$prog" "$@" <"$in" >"$WORK/out" 2>"$WORK/err"
  local rc=$?
  sed 's/\r/<CR>/g' "$WORK/out"
  if [ -s "$WORK/err" ]; then
    echo "[stderr]"
    sed 's/\r/<CR>/g' "$WORK/err"
  fi
  echo "[exit $rc]"
}
kesta32() { run kesta32 "$@"; }
kesta16() { run kesta16 "$@"; }

# show 'C:\PATH': a station file as text (CR marked), or "(missing)".
show() {
  local p
  p=$(hostpath "$1")
  echo "--- $1"
  if [ -f "$p" ]; then sed 's/\r/<CR>/g' "$p"; echo; else echo "(missing)"; fi
}

# dump 'C:\PATH' [plndump options]: a data file decoded.
dump() {
  local p
  p=$(hostpath "$1")
  shift
  echo "--- plndump $(basename "$p")"
  "$BIN/plndump" "$@" "$p" 2>&1
  echo "[exit $?]"
}

# dir 'C:\PATH': the names in a station folder, sorted.
dir() {
  local p
  p=$(hostpath "$1")
  echo "--- dir $1"
  if [ -d "$p" ]; then (cd "$p" && find . -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort); else echo "(missing)"; fi
}

# idfile ['C:\kesta.id']: the station identity file: its identifier, then the four
# collection times (hardware, software, system files, categories) in seconds since 1970.
idfile() {
  local p
  p=$(hostpath "${1:-C:\\kesta.id}")
  echo "--- ${1:-C:\\kesta.id}"
  if [ -f "$p" ]; then
    echo "id=$(head -c 12 "$p" | tr -c '[:print:]' '?') times=$(od -A n -t u4 -j 12 "$p" | xargs)"
  else
    echo "(missing)"
  fi
}

# idrecords 'F:\PATH\kestaid.db': the identity database, one line per whole 28-byte record
# (identifier, then the four collection times), and the length of a piece left over.
idrecords() {
  local p n i
  p=$(hostpath "$1")
  echo "--- $1"
  if [ ! -f "$p" ]; then echo "(missing)"; return; fi
  n=$(stat -c %s "$p")
  for ((i = 0; i + 28 <= n; i += 28)); do
    echo "id=$(tail -c +$((i + 1)) "$p" | head -c 12 | tr -c '[:print:]' '?') times=$(od -A n -t u4 -j $((i + 12)) -N 16 "$p" | xargs)"
  done
  [ $((n % 28)) -ne 0 ] && echo "(and $((n % 28)) bytes that are no whole record)"
  return 0
}

# hkcr [NAME...]: the keys of registry.reg under HKEY_CLASSES_ROOT whose name (below the hive)
# begins with one of the names (default: the agent's ProgIDs and every class id), with
# their values.
hkcr() {
  [ $# -eq 0 ] && set -- 'KESTA32.' 'CLSID\{'
  echo "--- registry.reg: HKEY_CLASSES_ROOT ${*}"
  HKCR_NAMES="$(printf '%s\n' "$@")" awk '
    BEGIN { n = split(ENVIRON["HKCR_NAMES"], want, "\n") }
    /^\[/ {
      show = 0
      key = substr($0, 2, length($0) - 2)
      if (index(key, "HKEY_CLASSES_ROOT\\") != 1) next
      key = substr(key, 19)
      for (i = 1; i <= n; i++) if (want[i] != "" && index(key, want[i]) == 1) show = 1
    }
    show && NF' "$KESTA_STATION/registry.reg"
}

# serverdone: waits (5 seconds at most) until no automation server holds the station's lock,
# and says whether its socket is gone.
serverdone() {
  local i
  for i in $(seq 100); do
    flock -n "$KESTA_STATION/.automation.lock" true 2>/dev/null && break
    sleep 0.05
  done
  if flock -n "$KESTA_STATION/.automation.lock" true 2>/dev/null; then echo "--- no server"; else echo "--- a server still runs"; fi
  [ -e "$KESTA_STATION/.automation.sock" ] && echo "its socket is left"
  return 0
}

# dumpdir 'C:\PATH': every data file in a station folder, decoded, in name order.
dumpdir() {
  local p f
  p=$(hostpath "$1")
  for f in $(cd "$p" 2>/dev/null && find . -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort); do
    dump "$1\\$f"
  done
}

cd "$WORK"
actual=$WORK/actual
( set +e; source "$case_dir/run" ) >"$actual" 2>&1
# An automation server of the last station ends within moments of its last client.
[ -e "$WORK/station/.automation.lock" ] && KESTA_STATION=$WORK/station serverdone >/dev/null
for f in "$WORK"/sanitizer.*; do
  [ -e "$f" ] && { echo "--- $(basename "$f")"; cat "$f"; } >>"$actual"
done

if [ "$update" = "--update" ]; then
  cp "$actual" "$case_dir/expected"
  echo "updated $case_dir/expected"
  exit 0
fi
if [ ! -f "$case_dir/expected" ]; then
  echo "no expected file; output was:"
  cat "$actual"
  exit 1
fi
if ! diff -u "$case_dir/expected" "$actual"; then
  echo "golden case $(basename "$case_dir") differs (see diff above)"
  exit 1
fi
