#!/bin/sh
# Fails when the executable links gRPC's full plug-in registry (every resolver and load
# balancer) instead of the server-only configuration: that happens silently when the
# configuration's object is not part of the executable's own link.
set -eu
symbols=$(nm -C "$1")
printf '%s\n' "$symbols" | grep -q ' T grpc_core::BuildCoreConfiguration(' ||
  { echo "no gRPC core configuration in $1" >&2; exit 1; }
client_only=$(printf '%s\n' "$symbols" |
  grep -E ' T grpc_core::(RegisterXdsResolver|RegisterRlsLbPolicy|RegisterRoundRobinLbPolicy|RegisterPriorityLbPolicy)\(' || true)
if [ -n "$client_only" ]; then
  echo "$1 registers gRPC's client-side plug-ins:" >&2
  printf '%s\n' "$client_only" >&2
  exit 1
fi
echo "server-only gRPC configuration"
