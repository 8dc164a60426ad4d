#!/usr/bin/env bash
# Readies a fresh Wine prefix ($WINEPREFIX, after wineboot) for the Windows tests:
#  - Microsoft's HLSL compiler (the DLL given, from fetch-d3dcompiler.sh) in system32;
#    WINEDLLOVERRIDES must hold d3dcompiler_47=n for Wine to load it instead of its own;
#  - a UI font that DirectWrite finds: Wine's icon-title font is "MS Shell Dlg", a GDI
#    alias no font family carries, so it names DejaVu Sans, which the prefix lists;
#  - undecorated windows: Windows draws every window's frame itself, while Wine's
#    decorated mode would leave the caption and frame to an X window manager (Xvfb has
#    none) and cut the window's X surface to the area inside them.
# Wine's own fonts (Debian's fonts-wine, among them Marlett for the caption buttons) are
# found in Wine's data folder without any set-up here.
#
#   wine-prefix-setup.sh <d3dcompiler_47.dll>
set -uo pipefail

dll=${1:?usage: wine-prefix-setup.sh <d3dcompiler_47.dll>}
say() { echo "wine-prefix-setup: $*" >&2; }
[ -n "${WINEPREFIX:-}" ] || { say "WINEPREFIX is not set"; exit 1; }
system32=$WINEPREFIX/drive_c/windows/system32
[ -d "$system32" ] || { say "$WINEPREFIX has no system32; run wineboot first"; exit 1; }
cp -f "$dll" "$system32/d3dcompiler_47.dll" || { say "could not copy $dll into $system32"; exit 1; }

# LOGFONTW, 92 bytes: height -11, weight 400, pitch and family 0x22, then the face name
# as 32 UTF-16 units.
face=$(printf 'DejaVu Sans' | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -d ' \n' | tr a-f A-F)
while [ ${#face} -lt 128 ]; do face=${face}00; done
icon_font=F5FFFFFF000000000000000000000000900100000000000000000022$face
wine reg add 'HKCU\Control Panel\Desktop\WindowMetrics' /v IconFont /t REG_BINARY /d "$icon_font" /f \
    >/dev/null 2>&1 || { say "could not set the icon-title font"; exit 1; }
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1 ||
    { say "could not set Wine's undecorated mode"; exit 1; }
