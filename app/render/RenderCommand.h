#pragma once
// `tarvessa --render SONG.mid (--instrument NAME | --document FILE.tavdoc) --out SONG.wav
// [--force] [--rate HZ] [--block FRAMES] [--tail SECONDS]`: a MIDI file played through one instance
// with no audio server and no driver, as fast as the machine allows, into a 32-bit float WAV file.
// Everything that can be refused (the MIDI file, the instrument, the document, the output) is
// refused before a frame is rendered, and nothing is written then. The output is written only
// under a new name or, with --force, over a regular file; never over the files rendered from,
// nor over a device, a FIFO or a folder (OutputTarget.h).

#include "app/render/RenderOptions.h"

#include <iosfwd>

// The command's exit status.
int runRenderCommand(const RenderOptions& options, std::ostream& out, std::ostream& err);
