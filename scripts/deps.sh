# Sourced by the run and test scripts: makes sure the Debian packages they need
# are installed. As root it installs what is missing; as anyone else it names
# the packages and stops.
need_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are needed: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install -y ${missing[*]}" >&2
    exit 2
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_packages=(cmake ninja-build g++ make python3 libgtest-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev)
# The Python package: its build (pybind11, the interpreter's headers, NumPy;
# setuptools, wheel, venv and pip for the offline install), its tests (pytest,
# Dask on a local cluster) and its benchmark's peer (SciPy's linprog).
python_packages=(python3-dev pybind11-dev python3-pybind11 python3-numpy python3-setuptools
  python3-wheel python3-venv python3-pip python3-pytest python3-dask python3-distributed)
python_bench_packages=(python3-scipy)
# The plot of the floor benchmark (scripts/bench.sh --floor).
floor_packages=(python3-matplotlib)
# The aarch64 cross builds with GCC and Clang, run under qemu (cross_check.sh).
cross_packages=(qemu-user g++-aarch64-linux-gnu clang lld googletest)
