#!/usr/bin/env bash
# Fails when a source of the desktop includes a room on a floor above its
# own. The floors, from the bottom:
#   0 common   1 platform   2 texts, config, db
#   3 import, scraper, updater, launcher, video, joystick
#   4 ui (the drawing kit)   5 app (the state and its screens)   6 main
# A room may include its own floor and the floors below it. Tests, tools
# and fuzz targets are left out: they may reach across to set up a case.
set -euo pipefail
cd "$(dirname "$0")/.."

grep -rn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"(common|platform|desktop/src)/' \
  --include='*.h' --include='*.cpp' --include='*.inc' common platform desktop/src |
  awk '
    function room(path,   parts) {
      if (path ~ /^common\//) return "common"
      if (path ~ /^platform\//) return "platform"
      if (path ~ /^desktop\/src\//) { split(path, parts, "/"); return parts[3] }
      return ""
    }
    BEGIN {
      split("common platform texts config db import scraper updater launcher video joystick ui app main", names, " ")
      split("0 1 2 2 2 3 3 3 3 3 3 4 5 6", levels, " ")
      for (i in names) floor[names[i]] = levels[i]
    }
    {
      split($0, head, ":"); file = head[1]; line = head[2]
      if (("/" file) ~ /\/(tests|tools|fuzz)\//) next
      own = room(file); if (!(own in floor)) next
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
      other = room(target); if (!(other in floor)) next
      if (floor[other] > floor[own]) {
        printf "%s:%s: %s may not include %s (%s)\n", file, line, own, other, target
        bad++
      }
    }
    END {
      if (bad) { print "check-layers: " bad " includes climb a floor (docs/building.md, the source layout)"; exit 1 }
      print "check-layers: every include stays on its floor or below"
    }'
