#!/usr/bin/env bash
# Checks that the package list of scripts/dev.sh covers every file the build and the tests use, so
# that the README's test command works on a fresh Debian 12 and not only on a machine that already
# had a package from earlier work. A file is covered when the Debian package it belongs to is named
# in the list, is a hard dependency (Depends or Pre-Depends, recursively) of a named package, or is
# part of every minimal Debian (Essential, Priority required, and their own dependencies). Each file
# that is not covered is reported with its package, and the check fails.
#
#   tests/setup/packages_named.sh SOURCE-DIR BUILD-DIR [DEV-SH]
#   tests/setup/packages_named.sh --finds-gaps SOURCE-DIR BUILD-DIR
#
# BUILD-DIR is a configured (and usually built) tree; DEV-SH defaults to SOURCE-DIR/scripts/dev.sh.
# The files checked:
#   - the .pc file of each pkg-config module the build asked for and of every module they require
#     (Requires and Requires.private, followed transitively), as recorded in CMakeCache.txt;
#   - every tool and library CMake found (FILEPATH entries, cmake, ctest, cpack);
#   - the package config files find_package read (the *_DIR entries: pugixml, GTest);
#   - the system headers the compiler read (the *.o.d files) and the libraries the built programs
#     load (ldd);
#   - the commands the test command, the tests and the package check run (the table below), the
#     Python and Tcl packages the tests load, and clang's libFuzzer runtime for the fuzz preset.
# A link is followed to the file it names, and the package of every link on the way counts too
# (/usr/bin/wish is tk's link to tk8.6's wish8.6).
# --finds-gaps checks the checker: with each package of a table left out of the list in turn, the
# check must fail and name the file that package provides.
#
# Reads only the local dpkg database and the files themselves; needs no network. Exits 77
# (skipped) on a machine without dpkg. Starts few processes: each costs a lot on a loaded machine.
set -euo pipefail

if [[ ${1:-} == --finds-gaps ]]; then
  mode=finds-gaps
  shift
else
  mode=check
fi
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
dev_sh=${3:-$source_dir/scripts/dev.sh}

if [[ ! -f /etc/debian_version ]] || ! command -v dpkg-query >/dev/null; then
  echo "not a Debian machine: nothing to check"
  exit 77
fi
if [[ ! -f $build_dir/CMakeCache.txt ]]; then
  echo "FAIL: $build_dir/CMakeCache.txt is missing: configure the build first"
  exit 1
fi

# Tools are looked up where Debian's packages put them, never in /usr/local or a user's PATH.
debian_path=/usr/sbin:/usr/bin:/sbin:/bin
find_tool() { REPLY=$(PATH=$debian_path type -P "$1" || true); }

# The commands run by the test command, the tests and the package check, and who runs them.
# scripts/screenshot.sh and packaging/render_icons.sh are left out: they install what they need.
tools=(
  "xvfb-run                scripts/dev.sh test"
  "Xvfb                    xvfb-run"
  "xauth                   xvfb-run"
  "wish                    tests/window/program_smoke.sh and drag_drop_test"
  "xdotool                 tests/window/drag_drop_test"
  "python3                 tests/engine/docx_text_test"
  "gzip                    cmake/packaging.cmake"
  "dpkg-shlibdeps          CPack's Debian generator"
  "strip                   CPack's Debian generator"
  "dpkg-deb                packaging/check_deb.sh"
  "lintian                 packaging/check_deb.sh"
  "desktop-file-validate   packaging/check_deb.sh"
  "file                    packaging/check_deb.sh"
  "clang++                 the fuzz preset"
  "clang-format-14         scripts/dev.sh test"
  "clang-tidy-14           run-clang-tidy-14"
  "run-clang-tidy-14       scripts/dev.sh test"
  "x86_64-w64-mingw32-g++-posix  cmake/mingw-w64.cmake"
  "x86_64-w64-mingw32-gcc-posix  cmake/mingw-w64.cmake"
  "x86_64-w64-mingw32-windres    cmake/mingw-w64.cmake"
  "dpkg-source             scripts/windows_deps.sh"
  "dpkg-parsechangelog     scripts/windows_deps.sh"
  "icupkg                  scripts/windows_deps.sh"
  "pkgdata                 scripts/windows_deps.sh"
  "wine                    the windows test preset"
  "wineserver              tests/windows/wine_prefix.sh"
  "winepath                tests/windows/installer_test.sh"
  "makensis                scripts/package_windows.sh"
)
# Python modules the tests import, and Tcl packages the program and the tests load.
python_modules=(docx)
tcl_packages=(tkdnd msgcat)

# The packages --finds-gaps leaves out one at a time, and a file the check must then name.
gap_cases=(
  "tcl-dev              /tcl.pc"
  "tk                   /usr/bin/wish"
  "libgtest-dev         /GTestConfig.cmake"
  "xdotool              /usr/bin/xdotool"
  "python3-docx         /docx/__init__.py"
  "tkdnd                /tkdnd.tcl"
  "libclang-rt-14-dev   libclang_rt.fuzzer"
  "g++-mingw-w64-x86-64-posix  /usr/bin/x86_64-w64-mingw32-g++-posix"
  "nsis                 /usr/bin/makensis"
)

# ---- What the build and the tests use: "path<TAB>who uses it" --------------------------------

needs=()
problems=()
need() { needs+=("$1"$'\t'"$2"); }
problem() { problems+=("$1"); }
inside_project() { [[ $1 == "$source_dir"/* || $1 == "$build_dir"/* ]]; }

# CMakeCache.txt, "NAME:TYPE=VALUE" lines, read once.
declare -A cache_type=() cache=()
while IFS= read -r line; do
  [[ $line =~ ^([A-Za-z0-9_.+-]+):([A-Z]+)=(.*)$ ]] || continue
  cache[${BASH_REMATCH[1]}]=${BASH_REMATCH[3]}
  cache_type[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
done <"$build_dir/CMakeCache.txt"

# pkg-config modules: the ones each pkg_check_modules call asked for, then everything they
# require. The .pc files are found and read directly, so a module whose requirement is missing
# is still followed as far as it goes (pkg-config itself gives up on it).
pkg_config=${cache[PKG_CONFIG_EXECUTABLE]:-pkg-config}
pc_path=${PKG_CONFIG_PATH:+$PKG_CONFIG_PATH:}$("$pkg_config" --variable=pc_path pkg-config 2>/dev/null || true)
IFS=: read -ra pc_dirs <<<"$pc_path"
modules=()
for name in "${!cache[@]}"; do
  [[ $name == __pkg_config_arguments_* ]] || continue
  IFS=';' read -ra items <<<"${cache[$name]}"
  for item in "${items[@]}"; do
    case $item in
      REQUIRED | QUIET | IMPORTED_TARGET | GLOBAL | NO_CMAKE_PATH | NO_CMAKE_ENVIRONMENT_PATH | "") ;;
      *) modules+=("${item%%[<>=]*}"$'\t'"pkg-config module ${item%%[<>=]*} of the build") ;;
    esac
  done
done
if ((${#modules[@]} == 0)) && grep -qs 'pkg_check_modules' "$source_dir/CMakeLists.txt"; then
  problem "CMakeCache.txt records none of the pkg-config modules CMakeLists.txt asks for"
fi
declare -A module_seen=()
for ((i = 0; i < ${#modules[@]}; i++)); do
  module=${modules[i]%%$'\t'*}
  why=${modules[i]#*$'\t'}
  [[ -z ${module_seen[$module]:-} ]] || continue
  module_seen[$module]=1
  pc=
  for dir in "${pc_dirs[@]}"; do
    [[ -n $dir && -f $dir/$module.pc ]] && { pc=$dir/$module.pc; break; }
  done
  if [[ -z $pc ]]; then
    problem "pkg-config module $module ($why) has no .pc file on this machine"
    continue
  fi
  need "$pc" "$why"
  # Module names in Requires and Requires.private, without their version constraints.
  while IFS= read -r required; do
    modules+=("$required"$'\t'"pkg-config module $required, required by ${pc##*/}")
  done < <(awk '/^Requires(\.private)?:/ {
                  sub(/^[^:]*:/, ""); gsub(/,/, " "); gsub(/[<>!=]=?/, " & ")
                  for (i = 1; i <= NF; i++) if ($i ~ /^[<>!=]/) i++; else print $i
                }' "$pc")
done

# What CMake found: compiler, linker, make, pkg-config, the libraries of the modules above.
# Package config files read by find_package.
for name in "${!cache[@]}"; do
  value=${cache[$name]}
  [[ $value == /* ]] && ! inside_project "$value" || continue
  case ${cache_type[$name]}:$name in
    FILEPATH:* | INTERNAL:CMAKE_COMMAND | INTERNAL:CMAKE_CTEST_COMMAND | INTERNAL:CMAKE_CPACK_COMMAND)
      [[ -f $value ]] && need "$value" "CMake's $name"
      ;;
    PATH:*_DIR)
      for config in "$value"/*[Cc]onfig.cmake; do
        [[ -f $config ]] && need "$config" "find_package(${name%_DIR})"
      done
      ;;
  esac
done

# System headers the compiler read, from the dependency files of every compiled source. Build
# trees nested in this one (the package test configures and builds one while the tests run) and
# CMake's scratch projects are left out, so that no half-written file is read.
while IFS= read -r header; do
  [[ -f $header ]] && ! inside_project "$header" && need "$header" "a header the build includes"
done < <(find "$build_dir" -mindepth 1 -name CMakeScratch -prune -o \
              \( -name CMakeCache.txt -o -name '*.o.d' \) -type f -print 2>/dev/null |
           awk -v top="$build_dir/CMakeCache.txt" '
             /\/CMakeCache\.txt$/ { if ($0 != top) { sub(/CMakeCache\.txt$/, ""); nested[$0] = 1 } next }
             { files[++n] = $0 }
             END {
               for (i = 1; i <= n; i++) {
                 inside = 0
                 for (dir in nested) if (index(files[i], dir) == 1) inside = 1
                 if (!inside) print files[i]
               }
             }' |
           xargs -d '\n' -r cat 2>/dev/null | tr -s ' \\' '\n\n' | grep -E '^/(usr|lib|lib64|opt)/' |
           sort -u | xargs -d '\n' -r realpath -s -m | sort -u)

# Libraries the built programs load (an ASan build adds the sanitizer runtimes).
elf_magic=$'\x7fELF'
while IFS= read -r program; do
  LC_ALL=C read -r -n 4 magic <"$program" 2>/dev/null || true
  [[ $magic == "$elf_magic" ]] || continue
  while IFS= read -r library; do
    need "$library" "loaded by ${program##*/}"
  done < <(ldd "$program" 2>/dev/null | grep -oE '/[^ ]+' | sort -u)
done < <(find "$build_dir" "$build_dir/tests" -maxdepth 1 -type f -perm -u+x 2>/dev/null)

# Commands.
for entry in "${tools[@]}"; do
  read -r tool why <<<"$entry"
  find_tool "$tool"
  if [[ -z $REPLY ]]; then
    problem "$tool ($why) is not installed"
  else
    need "$REPLY" "$tool, run by $why"
  fi
done

# Python modules, imported by the interpreter Debian installs.
find_tool python3
python=$REPLY
for module in "${python_modules[@]}"; do
  file=
  [[ -n $python ]] && file=$("$python" -c "import $module; print($module.__file__)" 2>/dev/null || true)
  if [[ -z $file ]]; then
    problem "python3 cannot import the module $module (tests/engine/docx_text_test)"
  else
    need "$file" "Python module $module"
  fi
done

# Tcl packages: the files named by the script that loads each one, asked of one tclsh.
find_tool tclsh
script=
if [[ -z $REPLY ]]; then
  problem "tclsh, which this check asks where the Tcl packages are, is not installed"
else
  script=$(printf '%s\n' 'catch {package require tessivo-no-such-package}' \
    "foreach p {${tcl_packages[*]}} {" \
    '  set v [lindex [lsort -command {package vcompare} [package versions $p]] end]' \
    '  if {$v ne {}} { puts "$p [package ifneeded $p $v]" }' '}' | "$REPLY" 2>/dev/null || true)
fi
for package in "${tcl_packages[@]}"; do
  found=0
  while IFS= read -r line; do
    [[ $line == "$package "* ]] || continue
    for file in $(grep -oE '/[^] {};"]+' <<<"$line" || true); do
      [[ -f $file ]] && need "$file" "Tcl package $package" && found=1
    done
  done <<<"$script"
  ((found)) || problem "Tcl cannot find the package $package"
done

# clang's libFuzzer runtime, which the fuzz preset links (-fsanitize=fuzzer).
find_tool clang++
if [[ -n $REPLY ]]; then
  file=$("$REPLY" -print-file-name="libclang_rt.fuzzer-$HOSTTYPE.a")
  if [[ $file == /* && -f $file ]]; then
    need "$file" "clang's libFuzzer runtime, for the fuzz preset"
  else
    problem "clang's libFuzzer runtime (the fuzz preset) is not installed"
  fi
fi

# ---- Which package each file belongs to ------------------------------------------------------

# The same file under /usr and under / on a merged-/usr system, where dpkg knows only one of them.
other_spelling() {
  case $1 in
    /usr/bin/* | /usr/sbin/* | /usr/lib/* | /usr/lib64/*) REPLY=${1#/usr} ;;
    /bin/* | /sbin/* | /lib/* | /lib64/*) REPLY=/usr$1 ;;
    *) REPLY= ;;
  esac
}

declare -A why_of=()
paths=()
for entry in "${needs[@]}"; do
  path=${entry%%$'\t'*}
  [[ -z ${why_of[$path]:-} ]] || continue
  why_of[$path]=${entry#*$'\t'}
  paths+=("$path")
done

# Where each link points, found a level at a time for all paths at once.
declare -A link_to=()
frontier=("${paths[@]}")
for ((round = 0; round < 8 && ${#frontier[@]} > 0; round++)); do
  links=()
  targets=()
  while IFS=$'\t' read -r link target; do
    [[ -n $target ]] || continue
    [[ $target == /* ]] || target=${link%/*}/$target
    links+=("$link")
    targets+=("$target")
  done < <(find "${frontier[@]}" -maxdepth 0 -type l -printf '%p\t%l\n' 2>/dev/null)
  ((${#links[@]} > 0)) || break
  mapfile -t targets < <(realpath -s -m -- "${targets[@]}")
  frontier=()
  for ((i = 0; i < ${#links[@]}; i++)); do
    [[ -n ${link_to[${links[i]}]:-} ]] && continue
    link_to[${links[i]}]=${targets[i]}
    frontier+=("${targets[i]}")
  done
done
mapfile -t real_paths < <(realpath -m -- "${paths[@]}")

# Each path's chain: the path, each link it goes through (alternatives included), the file.
declare -A chains=()
candidates=()
for ((i = 0; i < ${#paths[@]}; i++)); do
  hop=${paths[i]}
  chain=$hop
  for ((hops = 0; hops < 8; hops++)); do
    [[ -n ${link_to[$hop]:-} ]] || break
    hop=${link_to[$hop]}
    chain+=$'\n'$hop
  done
  [[ $'\n'$chain$'\n' == *$'\n'${real_paths[i]}$'\n'* ]] || chain+=$'\n'${real_paths[i]}
  chains[${paths[i]}]=$chain
  while IFS= read -r hop; do
    candidates+=("$hop")
    other_spelling "$hop"
    [[ -z $REPLY ]] || candidates+=("$REPLY")
  done <<<"$chain"
done

# dpkg's owners of every candidate, "pkg-a, pkg-b:amd64: /path", architectures dropped.
declare -A owners=()
while IFS= read -r line; do
  [[ $line == *diversion* ]] && continue
  names=${line%%: /*}
  owners[/${line#*: /}]=${names//, / }
done < <(printf '%s\0' "${candidates[@]}" | sort -zu | xargs -0r dpkg-query -S 2>/dev/null |
           sed -E 's/:[a-z0-9_-]+(, |: \/)/\1/g' || true)

# For each path, "link-or-file<TAB>packages" for each element of its chain that dpkg knows; none
# when the file belongs to no package.
declare -A owned=()
for path in "${paths[@]}"; do
  owned[$path]=
  while IFS= read -r hop; do
    other_spelling "$hop"
    if [[ -n ${owners[$hop]:-} ]]; then
      owned[$path]+=$hop$'\t'${owners[$hop]}$'\n'
    elif [[ -n $REPLY && -n ${owners[$REPLY]:-} ]]; then
      owned[$path]+=$hop$'\t'${owners[$REPLY]}$'\n'
    fi
  done <<<"${chains[$path]}"
done

# ---- Which packages the list brings -----------------------------------------------------------

read_list() {
  sed -n '/^packages=(/,/)/p' "$1" | sed -e 's/#.*//' -e 's/^packages=(//' -e 's/).*//' |
    tr -s ' \t' '\n\n' | sed '/^$/d'
}
installed_packages=$(dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Essential}\t${Priority}\t${Provides}\t${Pre-Depends}\t${Depends}\n')

# Prints "covered<TAB>package" for every package the named ones bring on a minimal Debian, and
# "absent<TAB>package" for each named package that is not installed here.
# An alternative group "a | b" is followed to its first choice only, as apt picks it on a fresh
# machine, and not at all when one of its choices is in the base system or named in the list (apt
# marks every named package before it resolves dependencies, so tkdnd's "tk | tk8.5 | tk8.6" brings
# no tk when tk8.6 is named). A virtual package is followed to the installed packages that provide
# it. The base system is computed from the priorities dpkg recorded, which match what debootstrap
# installs but for two packages the archive lists lower (sensible-utils, liblocale-gettext-perl),
# neither of which holds anything the build uses.
closure() {
  awk -F'\t' -v named="$1" '
    function bare(item) {
      gsub(/^[ \t]+|[ \t]+$/, "", item); sub(/[ (].*/, "", item); sub(/:.*/, "", item); return item
    }
    function add(p, set) { if (!(p in set)) { set[p] = 1; queue[++tail] = p } }
    function already_there(alternative,   n, i, list) {
      if (alternative in base || alternative in explicit) return 1
      n = split(providers[alternative], list, " ")
      for (i = 1; i <= n; i++) if (list[i] in base || list[i] in explicit) return 1
      return 0
    }
    function follow(group, set, use_base,   n, i, alternatives, first, list) {
      n = split(group, alternatives, "|")
      for (i = 1; i <= n; i++) alternatives[i] = bare(alternatives[i])
      if (alternatives[1] == "") return
      if (use_base) for (i = 1; i <= n; i++) if (already_there(alternatives[i])) return
      first = alternatives[1]
      if (first in installed) { add(first, set); return }
      n = split(providers[first], list, " ")
      for (i = 1; i <= n; i++) add(list[i], set)
    }
    function close_over(set, use_base,   p, n, i, groups) {
      while (head < tail) {
        p = queue[++head]
        n = split(deps[p], groups, ",")
        for (i = 1; i <= n; i++) follow(groups[i], set, use_base)
      }
    }
    $1 ~ /^ii/ {
      installed[$2] = 1
      deps[$2] = deps[$2] "," $6 "," $7
      if ($3 == "yes" || $4 == "required" || $2 == "apt") seeds[$2] = 1
      n = split($5, provided, ",")
      for (i = 1; i <= n; i++) if ((v = bare(provided[i])) != "") providers[v] = providers[v] " " $2
    }
    END {
      for (p in seeds) add(p, base)
      close_over(base, 0)
      n = split(named, list, "\n")
      for (i = 1; i <= n; i++) {
        if (list[i] == "") continue
        if (list[i] in installed) { explicit[list[i]] = 1; add(list[i], brought) }
        else print "absent\t" list[i]
      }
      close_over(brought, 1)
      for (p in base) print "covered\t" p
      for (p in brought) print "covered\t" p
    }' <<<"$installed_packages"
}

# Prints one line for each file the list leaves uncovered, and each other problem; prints
# nothing when the list covers everything.
uncovered() {
  local kind package path hop packages covered_any
  local -A covered=() reported=()
  while IFS=$'\t' read -r kind package; do
    case $kind in
      covered) covered[$package]=1 ;;
      absent) echo "scripts/dev.sh names $package, which is not installed here" ;;
    esac
  done < <(closure "$1")
  ((${#problems[@]} == 0)) || printf '%s\n' "${problems[@]}"
  for path in "${paths[@]}"; do
    if [[ -z ${owned[$path]} ]]; then
      echo "$path (${why_of[$path]}) belongs to no Debian package"
      continue
    fi
    while IFS=$'\t' read -r hop packages; do
      [[ -n $hop && -z ${reported[$hop]:-} ]] || continue
      covered_any=0
      for package in $packages; do
        [[ -z ${covered[$package]:-} ]] || covered_any=1
      done
      if ((!covered_any)); then
        reported[$hop]=1
        echo "$hop (${why_of[$path]}) is in ${packages// / or }, which scripts/dev.sh does not name and no named package depends on"
      fi
    done <<<"${owned[$path]}"
  done
}

named=$(read_list "$dev_sh")
if [[ -z $named ]]; then
  echo "FAIL: found no packages=( ... ) list in $dev_sh"
  exit 1
fi

if [[ $mode == check ]]; then
  report=$(uncovered "$named")
  if [[ -n $report ]]; then
    while IFS= read -r line; do echo "FAIL: $line"; done <<<"$report"
    mapfile -t lines <<<"$report"
    echo "${#lines[@]} problem(s): add the packages to the list in scripts/dev.sh"
    exit 1
  fi
  mapfile -t lines <<<"$named"
  echo "${#paths[@]} files checked: the ${#lines[@]} packages scripts/dev.sh names cover them all"
  exit 0
fi

# --finds-gaps: the unchanged list passes; each case's package, left out, is reported.
if [[ -n $(uncovered "$named") ]]; then
  echo "FAIL: the list as it is does not pass the check; run setup.packages_named first"
  exit 1
fi
failures=0
for entry in "${gap_cases[@]}"; do
  read -r package file <<<"$entry"
  shorter=
  while IFS= read -r line; do
    [[ $line == "$package" ]] || shorter+=$line$'\n'
  done <<<"$named"
  report=$(uncovered "$shorter")
  hit=
  while IFS= read -r line; do
    [[ $line == *"$file"*" is in "*", which "* ]] || continue
    owners_named=${line#* is in }
    owners_named=${owners_named%%, which *}
    owners_named=" ${owners_named// or / } "
    [[ $owners_named == *" $package "* ]] && { hit=${line%% *}; break; }
  done <<<"$report"
  if [[ -n $hit ]]; then
    echo "ok: without $package the check names $hit"
  else
    echo "FAIL: without $package the check does not name a file matching $file in $package:"
    while IFS= read -r line; do echo "    $line"; done <<<"${report:-(nothing reported)}"
    failures=$((failures + 1))
  fi
done
((failures == 0))
