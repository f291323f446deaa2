#!/usr/bin/env bash
# Installs the npm libraries that make fixture archives for the archivers'
# differential test, as pinned in package-lock.json; only when node_modules
# is missing or older than the lock file. Without node or npm it says so and
# leaves the test to skip those producers.
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v npm >/dev/null; then
  echo "producers: npm not found, the npm producers will be skipped" >&2
  exit 0
fi
stamp=node_modules/.package-lock.json
if [ -f "$stamp" ] && [ ! package-lock.json -nt "$stamp" ]; then
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error >/dev/null
