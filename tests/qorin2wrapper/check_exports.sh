#!/bin/sh
# Checks qorin.dll as the loader sees it: PE32 i386, exactly the exports the
# .def file names (undecorated), and only system DLLs among its imports;
# with a third argument, also exactly the exports that list names.
set -eu
dll=$1
def=$2
OBJDUMP=${OBJDUMP:-i686-w64-mingw32-objdump}
dump=$($OBJDUMP -p "$dll")
fail=0

echo "$dump" | grep -q "file format pei-i386" || { echo "not a PE32 i386 image"; fail=1; }
echo "$dump" | grep -q "Characteristics.*" || true

# Export names: the lines of the name-pointer table after its heading.
exports=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([^[:space:]]*\).*/\1/p' | sort)
expected=$(sed -e 's/;.*//' "$def" | awk 'f && NF {print $1} /^EXPORTS/ {f=1}' | sort)
if [ "$exports" != "$expected" ]; then
  echo "export table differs from $def:"
  diff -u /dev/fd/3 /dev/fd/4 3<<E1 4<<E2 || true
$expected
E1
$exports
E2
  fail=1
fi
# Optional third argument: the list of every export the library must have
# (one name a line, # comments); the table must hold exactly those.
if [ $# -ge 3 ]; then
  wanted=$(sed -e 's/#.*//' "$3" | awk 'NF {print $1}' | sort)
  missing=$(printf '%s\n' "$wanted" | grep -vxF -e "$exports" || true)
  extra=$(printf '%s\n' "$exports" | grep -vxF -e "$wanted" || true)
  [ -z "$missing" ] || { echo "missing exports:"; echo "$missing"; fail=1; }
  [ -z "$extra" ] || { echo "exports not in $3:"; echo "$extra"; fail=1; }
fi
if echo "$exports" | grep -q '[@?]'; then
  echo "decorated export names:"; echo "$exports" | grep '[@?]'; fail=1
fi

allowed="KERNEL32.dll msvcrt.dll ADVAPI32.dll SHELL32.dll USER32.dll"
for imp in $(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: \(.*\)$/\1/p'); do
  ok=0
  for a in $allowed; do
    [ "$(echo "$imp" | tr a-z A-Z)" = "$(echo "$a" | tr a-z A-Z)" ] && ok=1
  done
  [ $ok -eq 1 ] || { echo "unexpected import: $imp"; fail=1; }
done
n=$(echo "$exports" | grep -c . || true)
[ $fail -eq 0 ] && echo "qorin.dll: $n exports, imports only system DLLs"
exit $fail
