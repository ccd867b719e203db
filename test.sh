#!/usr/bin/env bash
# The project's test command: installs what is missing, builds with
# AddressSanitizer and UndefinedBehaviorSanitizer, starts the private Firebird
# test servers (a CTest fixture), runs the whole suite, stops the servers.
# Exits non-zero on any failure, sanitizer reports included.
set -euo pipefail
cd "$(dirname "$0")"
RAIZ=$PWD
BUILD=${INSERE9_BUILD_TESTES:-$RAIZ/build-testes}

bash scripts/instala-dependencias.sh

cmake -S "$RAIZ" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DINSERE9_SANITIZE=ON
cmake --build "$BUILD" -j"$(nproc)"

# The fixture stops the servers itself; this covers an interrupted ctest.
trap 'bash "$RAIZ/scripts/servidor-teste.sh" para "$BUILD/servidor-firebird.estado"' EXIT
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" "$@"
