#!/usr/bin/env bash
# Regenerates cmake/provider_symbol_order.txt: the provider's functions that start-up and
# a plan/apply/destroy cycle run, which the linker places side by side at the start of
# the text segment (see cmake/static_link.cmake). Start-up then faults in and keeps
# resident a few hundred pages of the executable instead of most of its text.
#
# Usage: tools/link_order/profile.sh [BUILD_DIR]   (needs valgrind; takes about a minute)
#
# Run it after changes that move much code (a new library, a big feature); a list that
# has fallen behind only costs some locality, never correctness: the linker skips the
# names it no longer finds.
set -euo pipefail

repo_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$(cd "${1:-$repo_dir/build}" && pwd)
provider="$build_dir/terraform-provider-zarvo"
bench="$build_dir/bench/startup/bench_startup"
out_file="$repo_dir/cmake/provider_symbol_order.txt"
command -v valgrind >/dev/null || { echo "profile: valgrind is not installed" >&2; exit 1; }
for f in "$provider" "$bench" "$build_dir/tfhost" "$build_dir/tools/sandbox/zarvo-sandbox"; do
  [[ -x "$f" ]] || { echo "profile: $f is missing; build first (make build bench)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The wrapper stands in for the provider: the host starts it, it runs the real one under
# callgrind, which records every function that runs (mangled, as the linker names them).
wrapper_dir="$work/build"
mkdir -p "$wrapper_dir/tools/sandbox" "$work/profiles"
cat >"$wrapper_dir/terraform-provider-zarvo" <<WRAP
#!/usr/bin/env bash
exec valgrind --tool=callgrind --demangle=no --dump-instr=no --log-file=/dev/null \\
  --callgrind-out-file="$work/profiles/\${PROFILE_PHASE:-run}.%p" "$provider" "\$@"
WRAP
chmod +x "$wrapper_dir/terraform-provider-zarvo"
ln -s "$build_dir/tfhost" "$wrapper_dir/tfhost"
ln -s "$build_dir/tools/sandbox/zarvo-sandbox" "$wrapper_dir/tools/sandbox/zarvo-sandbox"

echo "profile: start-up, schema, configure with mutual TLS"
PROFILE_PHASE=1-startup STARTUP_BENCH_PROVIDER="$wrapper_dir/terraform-provider-zarvo" \
  "$bench" --benchmark_filter=ResidentMemory >/dev/null
echo "profile: the demo's plan, apply, import and destroy"
PROFILE_PHASE=2-cycle ZARVO_DEMO_ENGINE=tfhost \
  bash "$repo_dir/tools/demo/run-demo.sh" "$wrapper_dir" >/dev/null

# Names in the order of the phases, each once, and only those the provider defines (the
# profiles also name glibc's functions, which are not the linker's to place).
nm --defined-only "$provider" | awk '{print $3}' | sort -u >"$work/defined"
for profile in $(ls "$work/profiles" | sort); do
  sed -n 's/^c\{0,1\}fn=([0-9]*) \(.*\)$/\1/p' "$work/profiles/$profile"
done | awk 'NR == FNR { defined[$1] = 1; next } defined[$1] && !seen[$1]++' "$work/defined" - \
  >"$out_file"
echo "profile: $(wc -l <"$out_file") functions written to ${out_file#"$repo_dir"/}"
