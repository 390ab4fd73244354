#!/usr/bin/env bash
# Sets everything up, builds, registers the installed instruments and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh build

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
tarvessa=build/app/tarvessa

# The instruments' installers would register them; the Debian packages do not, so we do.
for so in /usr/lib/vst/Nekobi-vst.so /usr/lib/vst/Kars-vst.so /usr/lib/vst/ZynAddSubFX.so /usr/lib/vst/amsynth_vst.so; do
  [ -f "$so" ] && "${sudo_cmd[@]}" "$tarvessa" --add-instrument "$(basename "$so" .so)" "$(dirname "$so")"
done
# The bundled instrument, from where the build put it.
"${sudo_cmd[@]}" "$tarvessa" --add-instrument Tarvessa "$PWD/build/plugins-out"

"$tarvessa" --list-instruments
