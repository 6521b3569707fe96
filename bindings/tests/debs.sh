# need_debs WHO PACKAGE...: installs the Debian packages that are missing
# (as root; scripts/setup.sh runs the bindings' setup.sh files). Source it.
need_debs() {
  local who=$1 p; shift
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' && continue
    [ "$(id -u)" -eq 0 ] || { echo "$who: $p missing; run scripts/setup.sh as root" >&2; return 1; }
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >&2 && apt-get install -y -q --no-install-recommends "$@" >&2
    return
  done
}
