#!/usr/bin/env bash
# Prints the Debian archive that this machine's own apt sources name for
# bookworm itself (not its security or updates suites): deb822 .sources
# files first, then the one-line format. Fails when there is none.
set -euo pipefail
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  awk '
    /^[[:space:]]*$/ { if (uri != "" && suite) { print uri; found = 1; exit } uri = ""; suite = 0; next }
    /^URIs:/ { uri = $2 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == "bookworm") suite = 1 }
    END { if (!found && uri != "" && suite) print uri }' "$f"
done | head -n 1 | grep . && exit 0
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  awk '$1 == "deb" { l = $0; sub(/^deb[ \t]+(\[[^]]*\][ \t]+)?/, "", l); split(l, a, /[ \t]+/)
                     if (a[2] == "bookworm") { print a[1]; exit } }' "$f"
done | head -n 1 | grep .
