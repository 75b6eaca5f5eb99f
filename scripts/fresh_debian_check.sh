#!/usr/bin/env bash
# Runs the README's test command on a truly fresh Debian 12: a `debootstrap --variant=minbase
# bookworm` root that has nothing but the base system and a clone of this repository. It shows
# whether scripts/dev.sh installs everything the build and the tests need. A developer tool, run as
# root on a Debian host; not part of CI (it downloads the base system and builds everything).
#
#   scripts/fresh_debian_check.sh [options] [REVISION]
#     REVISION         commit or branch of the repository to test (default HEAD)
#     --repo DIR       repository to clone (default: the one holding this script)
#     --base FILE      cached base system (default /var/tmp/tessivo-bookworm-base.tar); made by
#                      debootstrap when missing
#     --rebuild-base   make the cached base system again
#     --mirror URL     Debian mirror for debootstrap (default: the host's, from its apt sources)
#     --keep           leave the scratch root in place afterwards (its path is printed)
#
# The scratch root lives in /var/tmp, outside the repository. Inside it the script only adds what a
# fresh machine would get from its owner: the host's apt sources and proxy settings,
# /etc/resolv.conf, and the clone (made on the host, so git is not installed in the root). Then it
# runs `scripts/dev.sh test` as root with no display, no terminal and stdin from /dev/null, and
# prints how long each phase took and the exit code, which is also this script's exit code.
#
# /tmp inside the root is the host's /tmp: X servers share abstract sockets across chroots, so
# `xvfb-run -a` inside must see the host's /tmp/.X*-lock files to pick a display no one uses.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
base=/var/tmp/tessivo-bookworm-base.tar
rebuild_base=0
mirror=
keep=0
revision=HEAD
while (($# > 0)); do
  case $1 in
    --repo) repo=$2; shift 2 ;;
    --base) base=$2; shift 2 ;;
    --rebuild-base) rebuild_base=1; shift ;;
    --mirror) mirror=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d'; exit 0 ;;
    -*) echo "fresh_debian_check.sh: unknown option $1" >&2; exit 2 ;;
    *) revision=$1; shift ;;
  esac
done

if ((EUID != 0)); then
  echo "fresh_debian_check.sh: run as root (debootstrap, chroot and mounts need it)" >&2
  exit 2
fi
trap 'echo "fresh_debian_check.sh: line $LINENO failed (exit code $?)" >&2' ERR
commit=$(git -C "$repo" rev-parse --verify "$revision^{commit}")
started=$SECONDS
say() { printf '[%5ds] %s\n' $((SECONDS - started)) "$*"; }

# The host's Debian mirror: the first URI of a bookworm source, in either sources format.
host_mirror() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $file ]] || continue
    awk '$1 == "deb" && $0 ~ / bookworm / { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    awk 'BEGIN { RS = "" }
         /(^|\n)Suites:[^\n]*bookworm( |\n|$)/ && /(^|\n)Types:[^\n]*deb( |\n|$)/ {
           if (match($0, /(^|\n)URIs:[ \t]*[^ \t\n]+/)) {
             uri = substr($0, RSTART, RLENGTH); sub(/^\n?URIs:[ \t]*/, "", uri); print uri; exit
           }
         }' "$file"
  done
}

# ---- The cached base system ----------------------------------------------------------------------

make_base() {
  if ! command -v debootstrap >/dev/null; then
    say "installing debootstrap on the host"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
  fi
  if [[ -z $mirror ]]; then
    mirror=$(host_mirror | grep -v -- '-security' | head -n 1)
    mirror=${mirror:-http://deb.debian.org/debian}
  fi
  local build_dir
  build_dir=$(mktemp -d /var/tmp/tessivo-debootstrap-XXXXXX)
  say "debootstrap --variant=minbase bookworm from $mirror"
  if ! debootstrap --variant=minbase bookworm "$build_dir" "$mirror" >"$build_dir.log" 2>&1; then
    tail -n 20 "$build_dir.log" >&2
    echo "fresh_debian_check.sh: debootstrap failed; its log is $build_dir.log" >&2
    rm -rf --one-file-system "$build_dir"
    exit 1
  fi
  chmod 755 "$build_dir"
  tar --numeric-owner -C "$build_dir" -cf "$base.partial" .
  mv "$base.partial" "$base"
  rm -rf --one-file-system "$build_dir" "$build_dir.log"
  say "base system cached in $base ($(du -h "$base" | cut -f1))"
}

if ((rebuild_base)) || [[ ! -f $base ]]; then
  make_base
else
  say "using the cached base system $base"
fi
base_ready=$SECONDS

# ---- The scratch root ----------------------------------------------------------------------------

root=$(mktemp -d /var/tmp/tessivo-fresh-XXXXXX)
log=$root.log
mounted=()

# Unmounts everything under the root, newest first, then removes the root unless asked to keep it.
# Refuses to delete while anything is still mounted inside, so a bind mount of the host's /dev or
# /tmp can never be emptied by the clean-up.
cleanup() {
  local i process
  # After an interrupt, what still runs inside would keep the mounts busy.
  for process in /proc/[0-9]*; do
    [[ $(readlink "$process/root" 2>/dev/null) == "$root" ]] && kill -KILL "${process#/proc/}" 2>/dev/null
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
  done
  mounted=()
  if awk -v root="$root/" 'index($2 "/", root) == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
    echo "fresh_debian_check.sh: something is still mounted under $root; left in place" >&2
    return
  fi
  if ((keep)); then
    echo "scratch root kept: $root"
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

bind() {
  mkdir -p "$root$2"
  mount "${@:3}" "$1" "$root$2"
  mounted+=("$root$2")
}

tar --numeric-owner -C "$root" -xf "$base"
# mktemp made the root 0700; a test that gives up root must still be able to walk from /.
chmod 755 "$root"
mkdir -p "$root/proc" "$root/sys"
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
bind /sys /sys --bind
bind /dev /dev --bind
bind /dev/pts /dev/pts --bind
bind /dev/shm /dev/shm --bind
bind /tmp /tmp --bind

# What the machine's owner would set up: apt sources, keys and proxy settings, and DNS.
for item in sources.list sources.list.d trusted.gpg trusted.gpg.d keyrings auth.conf.d; do
  [[ -e /etc/apt/$item ]] && cp -a "/etc/apt/$item" "$root/etc/apt/"
done
for file in /etc/apt/apt.conf /etc/apt/apt.conf.d/*; do
  [[ -f $file ]] && grep -qi 'acquire' "$file" && cp -a "$file" "$root$file"
done
# Keyrings named by Signed-By that the base system lacks.
{ grep -rhoi 'signed-by[:=] *[^] ]*' /etc/apt/sources.list /etc/apt/sources.list.d 2>/dev/null || true; } |
  sed 's/^[^:=]*[:=] *//' | sort -u | while read -r keyring; do
    if [[ -f $keyring && ! -e $root$keyring ]]; then
      mkdir -p "$root$(dirname "$keyring")"
      cp -a "$keyring" "$root$keyring"
    fi
  done
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

git clone --quiet --no-hardlinks --no-checkout "$repo" "$root/root/tessivo"
git -C "$root/root/tessivo" -c advice.detachedHead=false checkout --quiet --detach "$commit"
say "scratch root $root holds $(git -C "$repo" log -1 --format='%h %s' "$commit")"

# ---- The test command ----------------------------------------------------------------------------

# A clean environment: no DISPLAY, the host's locale, and its proxy variables if it has any.
environment=(HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
for name in LANG LC_ALL LC_CTYPE http_proxy https_proxy ftp_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
  [[ -n ${!name:-} ]] && environment+=("$name=${!name}")
done

say "running scripts/dev.sh test in the scratch root (log: $log)"
run_start=$SECONDS
set +e
trap - ERR
env -i "${environment[@]}" chroot "$root" /bin/sh -c 'cd /root/tessivo && exec scripts/dev.sh test' \
  </dev/null 2>&1 | while IFS= read -r line; do
    printf '%6d %s\n' $((SECONDS - run_start)) "$line"
  done | tee "$log"
status=${PIPESTATUS[0]}
set -e
run_end=$SECONDS

# Each phase begins at the first log line that marks it; a phase never reached is shown as such.
first() { awk -v pattern="$1" '$0 ~ pattern { print $1; exit }' "$log"; }
phase_start=(0 "$(first 'Installing: ')" "$(first 'Preset CMake variables|The CXX compiler identification')"
             "$(first '\[ *[0-9]+%\] (Building|Linking)')" "$(first 'Test project ')")
phase_name=("apt-get update + install" "cmake configure" "build" "tests")
phase_end=("${phase_start[2]}" "$(first 'Build files have been written')"
           "$(first 'Test project ')" "$((run_end - run_start))")
echo
echo "---- fresh Debian 12 check of $(git -C "$repo" rev-parse --short "$commit") ----"
if ((base_ready - started > 0)); then
  printf '%-26s %6ds\n' "base system (debootstrap)" $((base_ready - started))
fi
for i in 0 1 2 3; do
  begin=${phase_start[i + 1]}
  end=${phase_end[i]}
  if [[ -z $begin ]]; then
    printf '%-26s %s\n' "${phase_name[i]}" "not reached"
  elif [[ -z $end ]]; then
    printf '%-26s %s\n' "${phase_name[i]}" "started at ${begin}s, did not finish"
  else
    printf '%-26s %6ds\n' "${phase_name[i]}" $((end - begin))
  fi
done
grep -E 'tests passed|tests failed|CMake Error|Package .* not found|^ *[0-9]+ +E: ' "$log" |
  cut -c8- | head -n 20 || true
printf '%-26s %6ds\n' "dev.sh test in all" $((run_end - run_start))
printf '%-26s %6ds\n' "whole check" $((SECONDS - started))
echo "full log: $log"
echo "exit code of scripts/dev.sh test: $status"
exit "$status"
