#!/bin/sh
# Builds the test programs: build_fixtures.sh <mingw gcc> <dlltool> <sources> <out> <gcc>
#   walk/prog.exe    imports KERNEL32.dll, alpha.dll, beta.dll and missing.dll
#   walk/alpha.dll   imports beta.dll and kernel32.DLL (the same module spelled otherwise)
#   walk/beta.dll    imports alpha.dll
#   walk/KERNEL32.dll imports nothing
#   lone/lone.exe    imports gamma.dll, found as libdir/Gamma.DLL (the library directory)
#   hello.exe        an ordinary program over the C runtime
#   elf/prog         an ELF program needing elf/libpart.so (built by the host's gcc)
set -eu
gcc=$1 dlltool=$2 src=$3 out=$4 host=$5
rm -rf "$out" && mkdir -p "$out/elf" "$out/walk" "$out/lib" "$out/libdir" "$out/lone"
implib() {  # implib <dll name> <symbol>
  printf 'LIBRARY %s\nEXPORTS\n%s\n' "$1" "$2" > "$out/lib/$1.def"
  "$dlltool" -d "$out/lib/$1.def" -l "$out/lib/$1.a" -D "$1"
}
implib alpha.dll AlphaExport
implib beta.dll BetaExport
implib KERNEL32.dll KernelExport
implib kernel32.DLL KernelExport
implib missing.dll MissingExport
implib gamma.dll AlphaExport
bare="-nostdlib -O1 -fno-asynchronous-unwind-tables"
"$gcc" $bare -shared -e _DllMainCRTStartup@12 -o "$out/walk/KERNEL32.dll" "$src/stub.c"
"$gcc" $bare -shared -e _DllMainCRTStartup@12 -DCALLS='BetaExport() + KernelExport()' \
  -o "$out/walk/alpha.dll" "$src/user.c" "$out/lib/beta.dll.a" "$out/lib/kernel32.DLL.a"
"$gcc" $bare -shared -e _DllMainCRTStartup@12 -DCALLS='AlphaExport()' \
  -o "$out/walk/beta.dll" "$src/user.c" "$out/lib/alpha.dll.a"
"$gcc" $bare -DPROGRAM -e _Start \
  -DCALLS='KernelExport() + AlphaExport() + BetaExport() + MissingExport()' \
  -o "$out/walk/prog.exe" "$src/user.c" "$out/lib/KERNEL32.dll.a" "$out/lib/alpha.dll.a" \
  "$out/lib/beta.dll.a" "$out/lib/missing.dll.a"
"$gcc" $bare -shared -e _DllMainCRTStartup@12 -o "$out/libdir/Gamma.DLL" "$src/stub.c"
"$gcc" $bare -DPROGRAM -e _Start -DCALLS='AlphaExport()' -o "$out/lone/lone.exe" "$src/user.c" \
  "$out/lib/gamma.dll.a"
"$gcc" -O1 -o "$out/hello.exe" "$src/hello.c"
printf 'int part(void) { return 2; }\n' > "$out/elf/part.c"
printf 'int part(void);\nint main(void) { return part(); }\n' > "$out/elf/main.c"
"$host" -shared -fPIC -o "$out/elf/libpart.so" "$out/elf/part.c"
"$host" -o "$out/elf/prog" "$out/elf/main.c" -L"$out/elf" -lpart
