#!/bin/sh
# Started by the test d3dcompiler_47.dll inside its work folder. Wine passes no exit code back
# from a Unix program, so the outcome is left in files: code.dxbc only when the compile
# succeeded, the compiler's messages in messages.txt, its exit status in status.txt (a
# compiler that could not start is told from a refused source by it), and "done" as the very
# last step.
# Usage: run-vkd3d.sh COMPILER PROFILE ENTRY SOURCE [compiler options...]
compiler=$1 profile=$2 entry=$3 source=$4
shift 4
export VKD3D_SHADER_DEBUG=none VKD3D_DEBUG=none
"$compiler" -x hlsl -b dxbc-tpf -p "$profile" -e "$entry" "$@" -o code.part -- "$source" >messages.txt 2>&1
status=$?
if [ "$status" = 0 ] && [ -s code.part ]; then
  mv code.part code.dxbc
fi
echo "$status" > status.part
mv status.part status.txt
: > done.part
mv done.part done
