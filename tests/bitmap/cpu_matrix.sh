#!/usr/bin/env bash
# The kernel tests of the platform-free bitmap code (test_bitmap_pure) on
# emulated processors, all at once: qemu-user runs a plain build for x86-64
# and one for i386 (-m32 with the 32-bit DLL's -msse2 -mfpmath=sse) as each
# processor model below. Never the sanitizer build: under qemu-user it grows
# without bound. Prints the row form each model chose, and fails when a run
# fails (a form that uses an instruction the model lacks dies of SIGILL) or
# a model gets another form than the one listed for it. qemu has no
# AVX-VNNI, so only a real processor runs that form.
# Usage: tests/bitmap/cpu_matrix.sh   (build folders: POSIO_BUILD_PLAIN,
# POSIO_BUILD_PLAIN32; default build/plain and build/plain32)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
plain=${POSIO_BUILD_PLAIN:-$root/build/plain}
plain32=${POSIO_BUILD_PLAIN32:-$root/build/plain32}
jobs=$(nproc)
# model:the form it must get
models=(qemu64:SSE2 core2duo:SSSE3 Nehalem:SSSE3 SandyBridge:SSSE3 Haswell:AVX2
        Haswell,-xsave:SSSE3 EPYC:AVX2 max:AVX2)

build() {  # folder, compiler flags
  cmake -S "$root" -B "$1" -DCMAKE_BUILD_TYPE=Release -DPOSIO_SANITIZE=OFF -DPOSIO_WERROR=ON \
        -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_FLAGS="$2" -DCMAKE_CXX_FLAGS="$2" >/dev/null
  cmake --build "$1" -j "$jobs" --target test_bitmap_pure >/dev/null
}
echo "== kernel tests on emulated processors (plain builds under qemu-user)"
build "$plain" ""
build "$plain32" "-m32 -msse2 -mfpmath=sse"

logs=$plain/cpu_matrix
rm -rf "$logs"
mkdir -p "$logs"
start=$SECONDS
for entry in "${models[@]}"; do
  model=${entry%:*}
  for arch in x86_64 i386; do
    bin=$plain/bin/test_bitmap_pure
    [ $arch = i386 ] && bin=$plain32/bin/test_bitmap_pure
    log=$logs/$arch-$model.log
    ( rc=0
      POSIO_SWEEP_CHOSEN_ONLY=1 "qemu-$arch" -cpu "$model" "$bin" --gtest_color=no >"$log" 2>&1 || rc=$?
      echo $rc >"$log.rc" ) &
  done
done
wait

bad=0
printf '%-16s %-9s %-9s %-9s\n' model expected x86-64 i386
for entry in "${models[@]}"; do
  model=${entry%:*} expected=${entry##*:}
  row=()
  for arch in x86_64 i386; do
    log=$logs/$arch-$model.log
    form=$(sed -n 's/^row form: \([^ ]*\).*/\1/p' "$log")
    rc=$(cat "$log.rc")
    if [ "$rc" != 0 ]; then row+=("FAIL($rc)"); bad=1
    elif [ "$form" != "$expected" ]; then row+=("${form:-?}!"); bad=1
    else row+=("$form"); fi
  done
  printf '%-16s %-9s %-9s %-9s\n' "$model" "$expected" "${row[@]}"
done
echo "($((SECONDS - start)) s; logs in $logs)"
if [ $bad != 0 ]; then
  for f in "$logs"/*.rc; do
    [ "$(cat "$f")" = 0 ] || { echo "== ${f%.rc}"; grep -v "TCG doesn't support" "${f%.rc}" | tail -20; }
  done
  exit 1
fi
