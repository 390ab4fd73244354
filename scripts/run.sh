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

# A JACK server to play through: the user's when one runs, otherwise a private dummy one of our
# own with a sequencer playing into it.
instrument=Tarvessa
[ -f build/plugins-out/Tarvessa.so ] || instrument=Nekobi-vst
helpers=()
stop_helpers() { for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap stop_helpers EXIT
if ! jack_lsp >/dev/null 2>&1; then
  export JACK_DEFAULT_SERVER=tarvessa-run
  jackd --no-realtime -d dummy -r 44100 -p 256 >/dev/null 2>&1 &
  helpers+=($!)
  for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
  # A looping A minor arpeggio, so that there is something to play.
  jack_midiseq keys 88200 0 57 10000 22050 60 10000 44100 64 10000 66150 69 10000 >/dev/null 2>&1 &
  helpers+=($!)
  for _ in $(seq 50); do jack_lsp keys:out >/dev/null 2>&1 && break; sleep 0.1; done
fi
if [ -n "${DISPLAY:-}" ]; then
  # The windows: one with the Tarvessa editor. File > Preferences (Ctrl+P) chooses the audio
  # protocol and driver ("Asio", "Asio JACK"); the choice is kept for the next start. Extra
  # arguments go to the program (e.g. a .tavdoc document to open).
  "$tarvessa" "$@"
else
  # No X display: the player without windows, through the JACK driver. Extra arguments go to the
  # player (e.g. --seconds 10); Ctrl+C stops it.
  echo "run.sh: DISPLAY is not set; playing without windows" >&2
  "$tarvessa" --headless --protocol Asio --driver "Asio JACK" --instrument "$instrument" --verbose "$@"
fi
