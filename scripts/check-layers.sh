#!/usr/bin/env bash
# Fails when a source folder includes a folder above it. The layers, bottom up:
#   components -> message -> transport -> engine -> app (controller, windows) -> cli, desktop
# app/core (settings, command line, text conversions) stands on components alone, the simulator
# on nothing of the client's, and no folder of the core includes Qt (the terminal widget in
# components/ belongs to the desktop library, not to the core).
#
#   scripts/check-layers.sh [ROOT]     ROOT defaults to the checkout
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

# The folders each folder may include, by the first one or two parts of the include path.
allowed_for() {
  case "$1" in
    components) echo "components" ;;
    message) echo "components message" ;;
    transport) echo "components message transport" ;;
    engine) echo "components message transport engine" ;;
    app/core) echo "components app/core" ;;
    app) echo "components message transport engine app/core app" ;;
    cli) echo "components message transport engine app/core app cli" ;;
    desktop) echo "components message transport engine app/core app desktop" ;;
    sim) echo "" ;;
  esac
}

# The include's layer: "app/core" for app/core/..., else its first folder.
layer_of_include() {
  case "$1" in
    app/core/*) echo "app/core" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;  # same folder, a library's header
  esac
}

status=0
for folder in components message transport engine app/core app cli desktop sim; do
  [ -d "$folder" ] || continue
  allowed=" $(allowed_for "$folder") "
  # app/core is checked on its own, not as part of app.
  prune=()
  [ "$folder" = app ] && prune=(-path app/core -prune -o)
  while IFS= read -r file; do
    while IFS= read -r line; do
      include=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"$line")
      layer=$(layer_of_include "$include")
      [ -n "$layer" ] || continue
      case "$layer" in components | message | transport | engine | app | app/core | cli | desktop | sim) ;; *) continue ;; esac
      if [[ "$allowed" != *" $layer "* ]]; then
        echo "$file includes $include: $folder may include only:${allowed% }" >&2
        status=1
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" || true)
    case "$folder" in
      components | message | transport | engine | app/core)
        case "$(basename "$file")" in Terminal.*) continue ;; esac
        if grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]+<Q' "$file"; then
          echo "$file includes Qt, which the core never does" >&2
          status=1
        fi
        ;;
    esac
  done < <(find "$folder" "${prune[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) -print)
done
[ $status -eq 0 ] && echo "layers point one way"
exit $status
