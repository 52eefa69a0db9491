#!/bin/sh
# A fresh machine: the first configure finds no 32-bit toolchain (and no
# GoogleTest) and must still succeed; once the toolchain is installed, the
# next configure of the same build directory must find it, not remember the
# failure.  Done for the plain and the sanitizer flavour of the probe.
#   sh toolchain_appears.sh CMAKE GENERATOR SOURCE_DIR CXX CC
CMAKE=$1
GENERATOR=$2
SOURCE=$3
REAL_CXX=$4
REAL_CC=$5
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
failures=0

# The compiler refuses -m32 while $T/no-multilib exists.
cat >"$T/cxx" <<WRAPPER
#!/bin/sh
if [ -e "$T/no-multilib" ]; then
    for word; do
        if [ "\$word" = -m32 ]; then echo "cxx: no 32-bit toolchain" >&2; exit 1; fi
    done
fi
exec "$REAL_CXX" "\$@"
WRAPPER
chmod +x "$T/cxx"

configure() {
    dir=$1
    shift
    "$CMAKE" -G "$GENERATOR" -S "$SOURCE" -B "$T/$dir" "$@" >"$T/out" 2>&1
}

fail() {
    echo "FAIL $*"
    cat "$T/out"
    failures=$((failures + 1))
}

for flavour in plain sanitizer; do
    if [ "$flavour" = sanitizer ]; then
        sanitize=ON result=VARNOLT_M32_SANITIZED_WORKS
    else
        sanitize=OFF result=VARNOLT_M32_WORKS
    fi
    touch "$T/no-multilib"
    # As the README's first command: no options, nothing required.
    if ! configure "$flavour" -DCMAKE_CXX_COMPILER="$T/cxx" -DCMAKE_C_COMPILER="$REAL_CC" \
            -DVARNOLT_SANITIZE=$sanitize -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON; then
        fail "$flavour: configure without the 32-bit toolchain and GoogleTest"
    elif ! grep -q "32-bit x86 variant skipped" "$T/out" || ! grep -q "Tests skipped" "$T/out"; then
        fail "$flavour: the missing 32-bit toolchain and GoogleTest are not reported"
    fi
    # The same directory with the toolchain present and the variant required.
    rm -f "$T/no-multilib"
    if ! configure "$flavour" -DVARNOLT_REQUIRE_32BIT=ON -DVARNOLT_TESTS=ON \
            -DCMAKE_DISABLE_FIND_PACKAGE_GTest=OFF; then
        fail "$flavour: configure after the toolchain appeared"
    elif ! grep -q "^$result:INTERNAL=1\$" "$T/$flavour/CMakeCache.txt"; then
        fail "$flavour: $result is not cached as a success"
    fi
    # A failure when the variant is required names the package to install.
    touch "$T/no-multilib"
    if configure "$flavour-required" -DCMAKE_CXX_COMPILER="$T/cxx" -DCMAKE_C_COMPILER="$REAL_CC" \
            -DVARNOLT_SANITIZE=$sanitize -DVARNOLT_REQUIRE_32BIT=ON -DVARNOLT_TESTS=OFF; then
        fail "$flavour: configure succeeded although the required 32-bit variant cannot be built"
    elif ! grep -q "g++-multilib" "$T/out"; then
        fail "$flavour: the refusal does not name g++-multilib"
    fi
done

echo "$failures failures"
[ "$failures" -eq 0 ]
