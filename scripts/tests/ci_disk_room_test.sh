#!/usr/bin/env bash
# .ci/run on disks of several sizes: one too small for the run is refused in
# one line that says how much it needs and how much there is, before the
# clone and the builds; a disk with just the room the run needs is not.
#   ci_disk_room_test.sh <source dir>
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree with the script as it is. df reports the sizes a case sets: TMPDIR
# on a disk of its own when FAKE_TMP_FREE is set, everything else on one
# disk; git records that the clone began and stops the run there.
mkdir -p "$work/tree/.ci" "$work/bin" "$work/tmp" "$work/cache"
cp "$source_dir/.ci/run" "$work/tree/.ci/run"
cat >"$work/bin/df" <<STUB
#!/usr/bin/env bash
path=\${!#}
if [ -n "\${FAKE_TMP_FREE:-}" ] && [[ \$path == "$work/tmp"* ]]; then
  mount=/scratch free=\$FAKE_TMP_FREE
else
  mount=/ free=\$FAKE_ROOT_FREE
fi
case " \$* " in
  *--output=target*) printf 'Mounted on\n%s\n' "\$mount" ;;
  *--output=avail*) printf 'Avail\n%8d\n' "\$free" ;;
  *) printf 'Filesystem Size Used Avail Use%% Mounted on\nfake 1T 0 %sM 0%% %s\n' "\$free" "\$mount" ;;
esac
STUB
printf '#!/usr/bin/env bash\ntouch "%s/cloned"\nexit 7\n' "$work" >"$work/bin/git"
printf '#!/usr/bin/env bash\necho "%s/cache/ccache"\n' "$work" >"$work/bin/ccache"
chmod +x "$work/bin/"*

need() { sed -n "s/^need_$1=\\([0-9]*\\)\$/\\1/p" "$work/tree/.ci/run"; }
run_need=$(need run) test_need=$(need test) tmp_need=$(need tmp) cache_need=$(need cache)
for n in "$run_need" "$test_need" "$tmp_need" "$cache_need"; do
  [[ $n =~ ^[0-9]+$ ]] || { echo "FAILED: .ci/run names no need_run/test/tmp/cache in MiB"; exit 1; }
done
max() { echo $(($1 > $2 ? $1 : $2)); }
one_disk=$(max "$run_need" $((test_need + tmp_need)))
# An earlier test build of 3 MiB leaves that much less to grow.
[ $((test_need + tmp_need - 3)) -ge "$run_need" ] ||
  { echo "FAILED: the case of an earlier test build needs the tests' part to be the larger"; exit 1; }

failures=0
# case | free on the build's disk | free on TMPDIR's own disk ("" = the same disk) |
# earlier build/test in MiB | expected: refused (naming what) or run | cache warning
cases=(
  "ample|$((one_disk + cache_need + 1000))||0|run|no"
  "just enough|$one_disk||0|run|yes"
  "one MiB short|$((one_disk - 1))||0|refused:the builds and the tests need|no"
  "TMPDIR short on its own disk|$((one_disk + cache_need))|$((tmp_need - 1))|0|refused:the tests' temporary files (TMPDIR) need|no"
  "TMPDIR on its own disk takes its part there|$((cache_need + $(max "$run_need" "$test_need")))|$tmp_need|0|run|no"
  "an earlier test build is built over|$((one_disk - 1))||3|run|yes"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name root_free tmp_free earlier expect warn <<<"$c"
  rm -rf "$work/tree/build" "$work/cloned"
  if [ "$earlier" != 0 ]; then
    mkdir -p "$work/tree/build/test"
    head -c $((earlier * 1024 * 1024)) /dev/urandom >"$work/tree/build/test/old.o"
  fi
  status=0
  env FAKE_ROOT_FREE="$root_free" FAKE_TMP_FREE="$tmp_free" TMPDIR="$work/tmp" \
    PATH="$work/bin:$PATH" timeout 60 bash "$work/tree/.ci/run" >"$work/out" 2>"$work/err" || status=$?
  bad() { echo "FAILED ($name): $*"; echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"; failures=$((failures + 1)); }
  if [ "$expect" = run ]; then
    [ -e "$work/cloned" ] || { bad "refused a disk with room for the run"; continue; }
    ! grep -q "too small" "$work/err" || { bad "said the disk was too small"; continue; }
  else
    [ "$status" = 1 ] || { bad "exit status $status, expected 1"; continue; }
    [ ! -e "$work/cloned" ] || { bad "cloned before it refused"; continue; }
    [ "$(wc -l <"$work/err")" = 1 ] || { bad "not one line"; continue; }
    grep -qF "too small for this run: ${expect#refused:}" "$work/err" || { bad "the line does not say what needs the room"; continue; }
    grep -qE '[0-9.]+ GB on .*, which has [0-9.]+ GB free' "$work/err" || { bad "the line lacks the sizes"; continue; }
  fi
  if [ "$warn" = yes ]; then
    grep -q "compiler cache grows" "$work/err" || bad "no word of the compiler cache's growth"
  elif grep -q "compiler cache grows" "$work/err"; then
    bad "warned of the compiler cache with room for it"
  fi
done
[ "$failures" = 0 ] || exit 1
echo ".ci/run: a disk too small is refused at once in one line, one with room is not"
