#!/bin/sh
# Runs one compile through ccache: compiler-launcher.sh <ccache> <compiler> <args...>
#
# A precompiled header is cached in depend mode. Otherwise ccache, missing
# the header's direct entry, falls back to its preprocessed text, which holds
# no #define: a header whose only change is a macro (the test registration,
# for one) came back from the cache as the old header, and every source
# compiled against it saw the old macro. Depend mode keys the header by the
# contents of every file it includes, as the compiler's depfile lists them.
# The namespace keeps the headers apart from entries stored before, which a
# preprocessed match may have tied to the wrong header.
# Depend mode needs the depfile; a header compiled without one is not cached.
ccache=$1
shift
header=no
depfile=no
for arg in "$@"; do
  case $arg in
    c++-header | c-header) header=yes ;;
    -MD | -MMD) depfile=yes ;;
  esac
done
if [ "$header" = no ]; then
  exec "$ccache" "$@"
elif [ "$depfile" = yes ]; then
  CCACHE_DEPEND=1 CCACHE_NAMESPACE=orvanta-pch-depend exec "$ccache" "$@"
else
  exec "$@"
fi
