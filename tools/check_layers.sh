#!/usr/bin/env bash
# Fails when a source includes a header of a room it may not depend on.
# Rooms depend downward only; this table is the dependency line of the
# layout section of README.md. Usage: check_layers.sh SRC_DIR [STAMP]
set -u
src=${1:?source directory}
declare -A allowed=(
  [platform]="platform"
  [userfile]="platform userfile"
  [startup]="platform userfile startup"
  [screen]="platform userfile startup screen"
  [maintenance]="platform userfile startup maintenance"
  [help]="platform userfile startup screen help"
  [browser]="platform userfile startup screen help maintenance browser"
  [app]="platform userfile startup screen help maintenance browser app"
)
status=0
for room in "${!allowed[@]}"; do
  [ -d "$src/$room" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    inc=$(sed -n 's/.*#include *"\([a-z_]*\)\/.*/\1/p' <<<"${hit#*:}")
    [ -n "$inc" ] || continue
    [ -d "$src/$inc" ] || continue
    if [[ " ${allowed[$room]} " != *" $inc "* ]]; then
      echo "layer violation: $file (room $room) includes a header of room $inc" >&2
      status=1
    fi
  done < <(grep -rn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src/$room" --include='*.h' --include='*.cpp' --include='*.inc' | sed 's/:[0-9]*:/:/')
done
if [ $status -eq 0 ] && [ -n "${2:-}" ]; then touch "$2"; fi
exit $status
