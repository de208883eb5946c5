#!/usr/bin/env bash
# The README's libcsp example, built the way the README says: installed into a
# temporary prefix with `cmake --install`, compiled with the flags of the
# installed csp.pc, run without LD_LIBRARY_PATH and checked against sha256sum.
# Then the same program against the build tree through csp-uninstalled.pc.
#
#   csp_install_example.sh CMAKE BUILD_DIR SOURCE_DIR CC [EXTRA_CFLAGS...]
#
# With --readme-steps it runs the README's own lines instead, as a reader would
# after the demo: in a build folder that is configured as the normal flavour but
# holds no built library (the demo builds none), with build/normal standing for
# that folder, $HOME and the scratch folder /tmp/csp-example for temporary ones,
# and checks that the lines leave nothing in the folder they are run in (the
# checkout).
#
#   csp_install_example.sh --readme-steps CMAKE SOURCE_DIR
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/csp_install_XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The example is the C block of the README's libcsp section; the lines to run
# are the indented block after it.
readme_section() {
  awk '/^## libcsp as a library/ {sec = 1; next} /^## / {sec = 0} sec {print}' "$1/README.md"
}
readme_example() {
  readme_section "$1" | awk '/^```c$/ {code = 1; next} code && /^```$/ {exit} code {print}'
}

if [ "${1:-}" = --readme-steps ]; then
  cmake_cmd="$2"; src="$3"
  scratch=/tmp/csp-example
  readme_section "$src" | awk '/^```$/ {after = 1; next} after && /^    / {print substr($0, 5); got = 1; next}
                               got {exit}' > "$work/steps.sh"
  grep -q 'cmake --install build/normal' "$work/steps.sh" || fail "no install steps after the example"
  grep -qF "cd $scratch" "$work/steps.sh" || fail "the steps do not work in the scratch folder $scratch"
  sed 's/^/  $ /' "$work/steps.sh"
  # The scratch folder is one of this run's own.
  sed -i "s#$scratch#$work/csp-example#g" "$work/steps.sh"
  mkdir "$work/csp-example"
  readme_example "$src" > "$work/csp-example/sha256_abc.c"
  [ -s "$work/csp-example/sha256_abc.c" ] || fail "no C example in the README's libcsp section"
  # The steps say build/normal and run in the checkout's folder; here they run in
  # the work folder, with build/normal a fresh folder of the normal flavour.
  "$cmake_cmd" -S "$src" -B "$work/build/normal" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    > "$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "configure"; }
  [ ! -e "$work/build/normal/libcsp/libcsp.so.1.0.0" ] || fail "the fresh build folder holds the library"
  mkdir "$work/home"
  checkout_before="$(ls -A "$work")"
  set +e
  out="$(cd "$work" && env -u LD_LIBRARY_PATH -u PKG_CONFIG_PATH HOME="$work/home" PATH="$(dirname "$cmake_cmd"):$PATH" \
         bash -eo pipefail "$work/steps.sh" 2>&1)"
  status=$?
  set -e
  [ "$status" -eq 0 ] || { printf '%s\n' "$out" | tail -n 20 >&2; fail "the README's steps failed (status $status)"; }
  [ "$(ls -A "$work")" = "$checkout_before" ] \
    || fail "the steps left files in the checkout's folder: $(comm -13 <(echo "$checkout_before") <(ls -A "$work") | tr '\n' ' ')"
  [ -x "$work/csp-example/sha256_abc" ] || fail "the program was not built in the scratch folder"
  # The last two lines are the program's and sha256sum's: they must agree.
  mapfile -t last < <(tail -n 2 <<< "$out")
  want="$(printf abc | sha256sum)"
  [ "${last[0]:-}" = "$want" ] && [ "${last[1]:-}" = "$want" ] \
    || { printf '%s\n' "$out" | tail -n 5 >&2; fail "the two lines do not both read '$want'"; }
  echo "the README's libcsp steps: $want"
  exit 0
fi

cmake_cmd="$1"; build="$2"; src="$3"; cc="$4"; shift 4
extra=("$@")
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

readme_example "$src" > "$work/sha256_abc.c"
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
