#!/usr/bin/env bash
# Fails when clang-format would change a tracked C++ file; lists those files.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.hpp' '*.h' | xargs -0 clang-format-19 --dry-run -Werror
