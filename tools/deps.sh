#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing.
# Sourced by ./run and ./test.

# What building tav and tav-demo needs (./run, the package's build).
tav_need_build_packages() {
  tav_install cmake ninja-build g++ libncurses-dev
}

tav_need_packages() {
  # groff-base lints the manual page, dpkg-dev computes the package's
  # dependencies and reads the changelog, man-db and file check the
  # installed package.
  tav_install cmake ninja-build g++ libgtest-dev libgmock-dev libncurses-dev tmux \
              groff-base dpkg-dev man-db file
}

# The fuzz targets need clang with its libFuzzer and sanitizer runtimes.
tav_need_fuzz_packages() {
  tav_install clang-14 libclang-rt-14-dev
}

# The package stage judges the package with lintian.
tav_need_package_packages() {
  tav_install lintian
}

tav_install() { # packages...
  local pkgs=("$@")
  local missing=()
  for p in "${pkgs[@]}"; do
    # Installed, not merely known (a removed package keeps its entry).
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null || {
      echo "apt-get install failed" >&2; return 1; }
  else
    echo "Missing packages. Run:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
}

# Configures (RelWithDebInfo unless the arguments say otherwise) and builds
# everything. The fault hook is off unless the arguments ask for it.
tav_build() { # dir, extra cmake args...
  local dir=$1; shift
  tav_configure "$dir" "$@" && cmake --build "$dir"
}

tav_configure() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}
