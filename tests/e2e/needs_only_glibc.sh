#!/bin/sh
# Fails, naming them, when the executable needs shared libraries other than glibc's.
set -eu
needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "no NEEDED entries read from $1" >&2; exit 1; }
others=$(printf '%s\n' "$needed" |
  grep -v -E '^(libc|libm|libdl|librt|libpthread|libresolv|libutil)\.so\.[0-9]+$|^ld-linux[-a-z0-9_]*\.so\.[0-9]+$' || true)
if [ -n "$others" ]; then
  echo "$1 needs shared libraries besides glibc:" >&2
  printf '  %s\n' $others >&2
  exit 1
fi
echo "needs only: $(echo $needed)"
