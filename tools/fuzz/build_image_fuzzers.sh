#!/usr/bin/env bash
# Builds the image reader fuzz targets with clang's libFuzzer, AddressSanitizer and
# UBSan (by hand, not part of the CMake build):
#   tools/fuzz/build_image_fuzzers.sh [out-dir]
#   out/dds_fuzz -max_total_time=300 -rss_limit_mb=1024 corpus-dir/
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/build-fuzz}
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root/source")
sources=("$root"/source/lib/formats/imaging.cpp "$root"/source/lib/formats/imaging_blocks.cpp
  "$root"/source/lib/formats/imaging_formats.cpp "$root"/source/lib/formats/imaging_reduce.cpp
  "$root"/source/lib/formats/imaging_utility.cpp "$root"/source/lib/formats/imaging_io.cpp
  "$root"/source/lib/formats/imaging_dds.cpp "$root"/source/lib/formats/imaging_tga.cpp
  "$root"/source/platform/rtl/*.cpp)
for target in dds tga; do
  clang++ "${flags[@]}" "$root/tools/fuzz/${target}_fuzz.cpp" "${sources[@]}" -o "$out/${target}_fuzz" -lz -lpcre2-8 -lpthread
done
echo "fuzzers in $out"
