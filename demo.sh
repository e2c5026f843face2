#!/usr/bin/env bash
# Builds DupSweep and converts a scratch copy of the bundled sample log,
# answering y at the prompt, so sample/scan.log itself stays as it is; then
# checks the converted set.
set -euo pipefail
cd "$(dirname "$0")"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target dupsweep >/dev/null
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dupsweep-demo-XXXXXX")
cp sample/scan.log "$scratch/"
cd "$scratch"
echo y | "$OLDPWD/build/dupsweep" scan.log
echo
echo "Files in $scratch:"
ls -l
echo
"$OLDPWD/build/dupsweep" --check scan.log
