#!/usr/bin/env bash
# Builds the programs (Release) and the benchmark of the layer's loops, runs that, then
# bench/bench.py with the arguments given (for example --mb 100 --runs 5). JOBS sets the
# build's parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

bash scripts/setup.sh build tests bench
build_preset bench
# Debian builds Google Benchmark without NDEBUG, so the library warns on every run that
# it was built as DEBUG: that concerns its own code, not the code that it times.
build-bench/layer_bench ${BENCH_MIN_TIME:+--benchmark_min_time=$BENCH_MIN_TIME} 2>&1 |
  sed '/^\*\*\*WARNING\*\*\* Library was built as DEBUG/d'

python3 bench/bench.py --build build-bench "$@"
