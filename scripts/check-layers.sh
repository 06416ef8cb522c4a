#!/usr/bin/env bash
# Fails when a source folder includes a folder above it, or when the core includes Qt. Each folder
# is one library; the layers, bottom up:
#   components -> message -> transport -> engine -> store -> app (the session controller) -> gui -> desktop
# with the store (SQLite) on the engine, whose received-requests journal face it implements, so
# that the engine itself never sees SQLite; app/core (settings, command line, text conversions) on components alone, the command-line
# front end cli beside gui on the controller, and the simulator on nothing of the client's.
#
#   scripts/check-layers.sh [ROOT]     ROOT defaults to the checkout
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

folders=(components message transport engine store app/core app gui cli desktop sim)
# The core: standard C++, libcurl, OpenSSL and SQLite, never Qt.
core=" components message transport engine store app/core "

# The folders each folder may include, by the first one or two parts of the include path.
allowed_for() {
  case "$1" in
    components) echo "components" ;;
    message) echo "components message" ;;
    transport) echo "components message transport" ;;
    engine) echo "components message transport engine" ;;
    store) echo "components message transport engine store" ;;
    app/core) echo "components app/core" ;;
    app) echo "components message transport engine store app/core app" ;;
    gui) echo "components message transport engine store app/core app gui" ;;
    cli) echo "components message transport engine store app/core app cli" ;;
    desktop) echo "components message transport engine store app/core app gui desktop" ;;
    sim) echo "" ;;
  esac
}

# The include's folder: "app/core" for app/core/..., else its first part; empty for a header of
# the same folder or of a library outside the project.
folder_of_include() {
  case "$1" in
    app/core/*) echo "app/core" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

status=0
for folder in "${folders[@]}"; do
  [ -d "$folder" ] || continue
  allowed=" $(allowed_for "$folder") "
  # A folder's own files only: app/core is a folder of its own, not part of app.
  while IFS= read -r file; do
    while IFS= read -r line; do
      include=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"$line")
      target=$(folder_of_include "$include")
      [[ -n "$target" && " ${folders[*]} " == *" $target "* ]] || continue
      if [[ "$allowed" != *" $target "* ]]; then
        echo "$file includes $include: $folder may include only:${allowed% }" >&2
        status=1
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" || true)
    if [[ "$core" == *" $folder "* ]] && grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]+<Q' "$file"; then
      echo "$file includes Qt, which the core never does" >&2
      status=1
    fi
  done < <(find "$folder" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) -print)
done
[ $status -eq 0 ] && echo "layers point one way"
exit $status
