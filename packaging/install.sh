#!/bin/sh
# Installs The Zarvio for the current user from this unpacked tarball:
#
#   ./install.sh [--prefix DIR]      DIR defaults to ~/.local
#   ./install.sh --uninstall [--prefix DIR]
#
# DIR/libexec/duvidozad-desktop/ is the folder the shell's self-update
# replaces, marked as such by its .self-update-bundle file (the shell replaces
# no folder without one); DIR/bin/duvidozad-desktop links to the program in
# it; the desktop
# entry (which claims duvidozad:// links), the icons and the AppStream
# metadata go under DIR/share. Nothing outside DIR is written.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
prefix="${HOME:?HOME is not set}/.local"
action=install
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix)
      [ $# -ge 2 ] || { echo "install.sh: --prefix needs a folder" >&2; exit 2; }
      prefix=$2
      shift 2
      ;;
    --uninstall) action=uninstall; shift ;;
    -h | --help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "install.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done
case "$prefix" in
  /*) ;;
  *) prefix="$(pwd)/$prefix" ;;
esac

app=libexec/duvidozad-desktop
# The previous build an update keeps beside the folder until the new one has
# started; a fresh install or an uninstall has no use for it.
kept=libexec/.duvidozad-desktop.previous
entry=share/applications/duvidozad-desktop.desktop
files=$(cd "$here" && find share -type f | grep -v "^$entry\$" | sort)

refresh_caches() {
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$prefix/share/applications" 2>/dev/null || true
  fi
  if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f "$prefix/share/icons/hicolor/index.theme" ]; then
    gtk-update-icon-cache -q -t "$prefix/share/icons/hicolor" 2>/dev/null || true
  fi
}

if [ "$action" = uninstall ]; then
  rm -rf "${prefix:?}/$app" "${prefix:?}/$kept"
  rm -f "$prefix/bin/duvidozad-desktop" "$prefix/$entry"
  for f in $files; do rm -f "$prefix/$f"; done
  refresh_caches
  echo "The Zarvio is removed from $prefix."
  exit 0
fi

# The new folder is put in place whole, so a running copy keeps its files
# until it ends and a half-copied folder is never the installed one.
mkdir -p "$prefix/libexec" "$prefix/bin" "$prefix/share/applications"
staging=$(mktemp -d "$prefix/libexec/.duvidozad-desktop.XXXXXX")
trap 'rm -rf "$staging"' EXIT
cp -R "$here/$app/." "$staging/"
# The marker makes the folder the shell's own to update; it travels in the
# tarball, and is laid here too so that a copy repacked without hidden files
# still updates.
[ -f "$staging/.self-update-bundle" ] ||
  echo "This folder is a self-updating install of The Zarvio: an update replaces it as a whole." \
    >"$staging/.self-update-bundle"
chmod 755 "$staging"
if [ -e "$prefix/$app" ]; then
  old="$staging.old"
  mv "$prefix/$app" "$old"
  mv "$staging" "$prefix/$app"
  rm -rf "$old"
else
  mv "$staging" "$prefix/$app"
fi
rm -rf "${prefix:?}/$kept"
ln -sfn "../$app/duvidozad-desktop" "$prefix/bin/duvidozad-desktop"

for f in $files; do
  mkdir -p "$(dirname "$prefix/$f")"
  cp "$here/$f" "$prefix/$f"
done

# DIR/bin is not always on the PATH of the desktop session, so the entry names
# the program by its full path, quoted by the desktop entry rules.
exe="$prefix/bin/duvidozad-desktop"
quoted=$(printf '%s' "$exe" | sed -e 's/\\/\\\\\\\\/g' -e 's/["`$]/\\\\&/g' -e 's/%/%%/g')
sed "s|^Exec=duvidozad-desktop |Exec=\"$(printf '%s' "$quoted" | sed 's/[|&\\]/\\&/g')\" |" \
  "$here/$entry" > "$prefix/$entry"
refresh_caches
echo "The Zarvio is installed in $prefix; start it from your applications or with $exe"
