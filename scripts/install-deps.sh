#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those that are missing,
# so that a machine that already has them pays a few dpkg queries and nothing more.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev nlohmann-json3-dev libssl-dev libutf8proc-dev libfmt-dev
  nodejs chromium
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libx11-dev libxtst-dev fonts-dejavu-core
  xvfb xauth xdotool x11-utils imagemagick sqlite3
  dbus-daemon dbus-bin at-spi2-core python3-pyatspi
  clang-19 libclang-rt-19-dev clang-format-19
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Some node builds ship npm inside their nodejs package; Debian's own needs the npm package.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installation des paquets manquants : ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser tests' own packages, exactly as package-lock.json pins them: installed again when one
# is missing or at another version (npm ls checks the installed tree against the exact pins).
browser_tests="$(dirname "$0")/../apps/desktop/tests/browser"
if ! (cd "$browser_tests" && npm ls --silent >/dev/null 2>&1); then
  (cd "$browser_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
