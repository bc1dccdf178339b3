#!/usr/bin/env bash
# Installs what the project needs, builds, installs into install/ and starts the program on
# its example model. Without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Only the program and the tool its installation runs (not the test suite), in the test
# command's configuration: after either command the other recompiles nothing.
bash scripts/build.sh --target orvex --target make_example_model
cmake --install build --prefix "$PWD/install"
export QSG_RENDER_LOOP=threaded
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$(mktemp -d)"; chmod 700 "$XDG_RUNTIME_DIR"
fi
if [ -z "${DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=xcb
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$PWD/install/bin/ORVEX" "$@"
fi
exec "$PWD/install/bin/ORVEX" "$@"
