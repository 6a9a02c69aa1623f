# Unpacking Debian's source packages (sourced by scripts/build-web and scripts/build-deps).

# fetch_source PKG: unpacks Debian's source package PKG once under $deps/src/PKG (the orig
# tarball, as upstream ships it), through `apt-get source` and the machine's deb-src lines.
fetch_source() {
  local pkg=$1 dir=$deps/src/$1
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" "$deps/src/$pkg-dl"
    mkdir -p "$deps/src/$pkg-dl"
    # (apt warns that root downloads outside its sandbox: true, and harmless here)
    (cd "$deps/src/$pkg-dl" && apt-get source -qq --download-only "$pkg" >"$deps/src/$pkg.log" 2>&1) ||
      { cat "$deps/src/$pkg.log"; exit 1; }
    local orig
    orig=$(ls "$deps/src/$pkg-dl"/*.orig.tar.* | grep -v -- '-ft2' | grep -v '\.asc$' | head -1)
    mkdir -p "$dir"
    tar -xf "$orig" -C "$dir" --strip-components=1
    rm -rf "$deps/src/$pkg-dl"
    touch "$dir/.unpacked"
  fi
}
