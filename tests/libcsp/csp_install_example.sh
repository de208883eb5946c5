#!/usr/bin/env bash
# The README's libcsp example, built the way the README says: installed into a
# temporary prefix with `cmake --install`, compiled with the flags of the
# installed csp.pc, run without LD_LIBRARY_PATH and checked against sha256sum.
# Then the same program against the build tree through csp-uninstalled.pc.
#
#   csp_install_example.sh CMAKE BUILD_DIR SOURCE_DIR CC [EXTRA_CFLAGS...]
set -euo pipefail
cmake_cmd="$1"; build="$2"; src="$3"; cc="$4"; shift 4
extra=("$@")

fail() { echo "FAIL: $*" >&2; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/csp_install_XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

"$cmake_cmd" --install "$build" --prefix "$prefix" --component libcsp > "$work/install.log" \
  || { cat "$work/install.log" >&2; fail "cmake --install"; }

# Header, versioned library with its links, and the pkg-config file.
pc="$(find "$prefix" -name csp.pc -path '*/pkgconfig/*')"
[ -n "$pc" ] || fail "no csp.pc installed"
libdir="$(dirname "$(dirname "$pc")")"
[ -f "$prefix/include/csp.h" ] || fail "csp.h not installed"
[ "$(readlink "$libdir/libcsp.so")" = libcsp.so.1 ] || fail "libcsp.so does not link to libcsp.so.1"
[ "$(readlink "$libdir/libcsp.so.1")" = libcsp.so.1.0.0 ] || fail "libcsp.so.1 does not link to libcsp.so.1.0.0"
soname="$(objdump -p "$libdir/libcsp.so.1.0.0" | awk '$1 == "SONAME" {print $2}')"
[ "$soname" = libcsp.so.1 ] || fail "SONAME is '$soname'"

# The example is the C block of the README's libcsp section.
awk '/^## libcsp as a library/ {sec = 1; next} /^## / {sec = 0}
     sec && /^```c$/ {code = 1; next} code && /^```$/ {exit} code {print}' \
  "$src/README.md" > "$work/sha256_abc.c"
[ -s "$work/sha256_abc.c" ] || fail "no C example in the README's libcsp section"

want="$(printf abc | sha256sum)"
build_and_run() {  # PKG_CONFIG_PATH, rpath flag or empty, label
  local flags
  flags="$(PKG_CONFIG_PATH="$1" pkg-config --cflags --libs csp)" || fail "$3: pkg-config"
  # shellcheck disable=SC2086
  "$cc" "${extra[@]}" "$work/sha256_abc.c" $flags $2 -o "$work/sha256_abc" || fail "$3: compile"
  local got
  got="$(env -u LD_LIBRARY_PATH "$work/sha256_abc")" || fail "$3: the program failed"
  [ "$got" = "$want" ] || fail "$3: printed '$got', sha256sum gives '$want'"
  echo "$3: $got"
}
installed_libdir="$(PKG_CONFIG_PATH="$(dirname "$pc")" pkg-config --variable=libdir csp)"
[ "$installed_libdir" = "$libdir" ] || fail "csp.pc names libdir '$installed_libdir', installed in '$libdir'"
build_and_run "$(dirname "$pc")" "-Wl,-rpath,$installed_libdir" installed
build_and_run "$build/libcsp" "" "build tree"
