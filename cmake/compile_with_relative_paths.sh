#!/usr/bin/env bash
# Runs one compile command of the sanitized build with every path into the source tree written
# relative to the build directory, where the command runs. The sanitizers keep each unit's file
# name in the program (as the name of its module, and beside each check); written whole, those
# names would make the program's layout, and with it the addresses whose comparisons libFuzzer
# steers by, depend on where the tree was cloned.
#
# usage: compile_with_relative_paths.sh <source tree> <the same, relative to the build directory>
#                                       <compile command ...>
set -euo pipefail
root=$1
relative=$2
shift 2
command=()
for arg in "$@"; do
  case $arg in
    "$root"/*) command+=("$relative/${arg#"$root"/}") ;;
    -I"$root"/*) command+=("-I$relative/${arg#-I"$root"/}") ;;
    *) command+=("$arg") ;;
  esac
done
exec "${command[@]}"
