# shellcheck shell=bash
# The one way a build folder of this checkout is configured and built, for orvanel.sh and the
# benchmarks alike. Source it from the checkout's top folder, after scripts/setup.
#
# build_tree FOLDER CMAKE-OPTION...: configures FOLDER with Ninja and the options when it has
# no build files yet (a configured folder keeps its own), then builds every target of it.
# Leaves PATH starting with FOLDER/system-tools, where python3 is the system's own.

build_tree() {
  local folder=$1
  shift
  # Scripts and tests run the system's python3, the one whose modules setup installs, even
  # where a per-user version manager's shim comes first on PATH (and spends seconds on every
  # start choosing a version).
  local tools=$PWD/$folder/system-tools
  mkdir -p "$tools"
  ln -sfn /usr/bin/python3 "$tools/python3"
  export PATH="$tools:$PATH"

  if [ ! -f "$folder/build.ninja" ]; then
    local launcher=()
    command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    cmake -S . -B "$folder" -G Ninja "$@" "${launcher[@]}"
  fi
  # Precompiled headers stay cacheable only with these sloppiness settings.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  # Paths inside the checkout are hashed relative to it, so another clone of the same sources
  # (a worktree, CI's fresh clone) reuses what this one compiled.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  cmake --build "$folder"
}

# The two builds of a checkout: the optimized one people run and the benchmarks measure, and
# the sanitized one the tests run.
build_release_tree() {
  build_tree build-release -DCMAKE_BUILD_TYPE=Release -DORVANEL_TESTS=OFF -DORVANEL_BENCH=ON
}
build_test_tree() {
  build_tree build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANEL_SANITIZE=ON
}
