#!/usr/bin/env bash
# nginx and the inputs of bench_unpack_bounds: start|stop FOLDER (tools/bench calls it around the run).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "$1" = start ]; then
  python3 "$top/tests/fixtures/nginx.py" start "$2"
  exec python3 "$top/bench/unpack_bounds_inputs.py" "$2"
fi
exec python3 "$top/tests/fixtures/nginx.py" stop "$2"
