/*
 * Stores program names in a fixed array and builds the factory bank. makeProgram starts each
 * program from defaultParameters and then applies the listed changes, so an entry in factoryBank
 * shows only what sets that sound apart. It follows that a new default in the parameter table
 * alters each factory program that does not override it. Values are normalised, and stepped ones
 * are written through the wave constants or stepValue, except where the plain number is a
 * setting's exact position.
 */
#include "plugins/tarvessa/state/Programs.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace tarvessa {

// Cuts the text at 24 bytes, not at character boundaries, so a multi-byte character can be split
// there. The text must not be a view of this program's own name, because the fill below wipes the
// array before the copy.
void Program::setName(std::string_view text) {
    // Clearing all 25 bytes removes the rest of a longer earlier name and leaves the terminator in
    // place. The chunk writer stores the first 24 bytes as they are, so the padding reaches the
    // saved data.
    name.fill('\0');
    const std::size_t length = std::min(text.size(), kProgramNameMax);
    std::copy_n(text.begin(), length, name.begin());
}

// The view points into this program, so it lasts only as long as the program does and changes with
// the next setName. The search is limited to 24 bytes and does not rely on the terminator.
std::string_view Program::nameView() const { return {name.data(), ::strnlen(name.data(), kProgramNameMax)}; }

namespace {

Program makeProgram(std::string_view name, std::initializer_list<std::pair<ParameterId, float>> changes) {
    Program program;
    program.setName(name);
    // The defaults must come before the changes, as they replace the whole array. If an id is
    // listed twice, the later value wins. Nothing here checks the range, and readChunk refuses a
    // saved bank with a value outside [0, 1], so the lists must stay within it.
    program.values = defaultParameters();
    for (const auto& [id, value] : changes) program.values[static_cast<std::size_t>(id)] = value;
    return program;
}

// Positions of the four oscillator waves, setting / 3: 1/3 * 3 rounds to 1, Pulse. They follow the
// order of OscillatorWave and do not suit the LFO wave, which has five settings spaced 0.25 apart.
constexpr float kSaw = 0.0f;
constexpr float kPulse = 1.0f / 3.0f;
constexpr float kSine = 2.0f / 3.0f;
constexpr float kTriangle = 1.0f;

}  // namespace

// The order here is the program number. There must be kProgramCount entries: a shorter list would
// still compile and leave the last programs with empty names and all values at zero. An entry that
// does not set kOsc2Wave keeps the default pulse, so "Warm Saw", with no changes at all, mixes a
// saw and a pulse.
ProgramBank factoryBank() {
    // Semitone settings count from -24, so 12 is an octave down, 31 is +7, 36 is +12 and 43 is
    // +19. With kLfoSync on, the rate picks a note length: 0.7 * 14 = 9.8 selects "1/8" and 0.75 *
    // 14 = 10.5 selects "1/8T". An LFO wave of 0.75 is setting 3, Square, and a filter envelope
    // amount of 0.5 means no sweep.
    return {
        makeProgram("Warm Saw", {}),
        makeProgram("Soft Pad", {{kOsc2Wave, kSaw},
                                 {kDetune, 0.35f},
                                 {kCutoff, 0.55f},
                                 {kFilterEnvAmount, 0.6f},
                                 {kFilterAttack, 0.6f},
                                 {kAmpAttack, 0.6f},
                                 {kAmpRelease, 0.65f},
                                 {kLfoPitch, 0.05f}}),
        makeProgram("Square Lead", {{kOsc1Wave, kPulse},
                                    {kOsc2Wave, kPulse},
                                    {kOsc2Width, 0.3f},
                                    {kCutoff, 0.75f},
                                    {kResonance, 0.4f},
                                    {kAmpSustain, 1.0f},
                                    {kModWheelVibrato, 0.6f}}),
        makeProgram("Pluck", {{kCutoff, 0.35f},
                              {kFilterEnvAmount, 0.85f},
                              {kFilterDecay, 0.3f},
                              {kFilterSustain, 0.0f},
                              {kAmpDecay, 0.45f},
                              {kAmpSustain, 0.0f},
                              {kAmpRelease, 0.35f}}),
        makeProgram("Round Bass", {{kOsc2Wave, kSine},
                                   {kOsc2Semitones, stepValue(kOsc2Semitones, 12)},
                                   {kDetune, 0.0f},
                                   {kCutoff, 0.4f},
                                   {kResonance, 0.35f},
                                   {kFilterEnvAmount, 0.7f},
                                   {kKeyTrack, 0.2f},
                                   {kAmpSustain, 0.9f},
                                   {kAmpRelease, 0.2f}}),
        makeProgram("Strings", {{kOsc2Wave, kSaw},
                                {kDetune, 0.45f},
                                {kCutoff, 0.62f},
                                {kResonance, 0.1f},
                                {kFilterEnvAmount, 0.5f},
                                {kAmpAttack, 0.5f},
                                {kAmpRelease, 0.55f},
                                {kLfoPitch, 0.08f},
                                {kLfoRate, 0.55f}}),
        makeProgram("Bell Keys", {{kOsc1Wave, kSine},
                                  {kOsc2Wave, kTriangle},
                                  {kOsc2Semitones, stepValue(kOsc2Semitones, 43)},
                                  {kOscMix, 0.35f},
                                  {kCutoff, 0.9f},
                                  {kAmpDecay, 0.7f},
                                  {kAmpSustain, 0.0f},
                                  {kAmpRelease, 0.6f}}),
        makeProgram("Tempo Wobble", {{kOsc2Wave, kSaw},
                                     {kCutoff, 0.35f},
                                     {kResonance, 0.6f},
                                     {kFilterEnvAmount, 0.5f},
                                     {kLfoSync, 1.0f},
                                     {kLfoRate, 0.7f},
                                     {kLfoFilter, 0.6f},
                                     {kAmpSustain, 1.0f}}),
        makeProgram("Brass", {{kOsc2Wave, kSaw},
                              {kDetune, 0.25f},
                              {kCutoff, 0.45f},
                              {kFilterEnvAmount, 0.8f},
                              {kFilterAttack, 0.35f},
                              {kFilterDecay, 0.5f},
                              {kFilterSustain, 0.55f},
                              {kAmpAttack, 0.3f},
                              {kAmpSustain, 0.9f}}),
        makeProgram("Hollow Flute", {{kOsc1Wave, kTriangle},
                                     {kOsc2Wave, kSine},
                                     {kOsc2Semitones, stepValue(kOsc2Semitones, 36)},
                                     {kOscMix, 0.25f},
                                     {kCutoff, 0.6f},
                                     {kAmpAttack, 0.35f},
                                     {kLfoPitch, 0.07f},
                                     {kLfoRate, 0.6f}}),
        makeProgram("Resonant Sweep", {{kCutoff, 0.2f},
                                       {kResonance, 0.85f},
                                       {kFilterEnvAmount, 0.9f},
                                       {kFilterAttack, 0.55f},
                                       {kFilterDecay, 0.7f},
                                       {kFilterSustain, 0.2f}}),
        makeProgram("Fifth Stack",
                    {{kOsc2Wave, kSaw}, {kOsc2Semitones, stepValue(kOsc2Semitones, 31)}, {kCutoff, 0.6f}}),
        makeProgram("Pulse Width Pad", {{kOsc1Wave, kPulse},
                                        {kOsc2Wave, kPulse},
                                        {kOsc1Width, 0.2f},
                                        {kOsc2Width, 0.8f},
                                        {kAmpAttack, 0.55f},
                                        {kAmpRelease, 0.6f},
                                        {kCutoff, 0.58f}}),
        makeProgram("Sub Bass", {{kOsc1Wave, kSine},
                                 {kOsc2Wave, kTriangle},
                                 {kOsc2Semitones, stepValue(kOsc2Semitones, 12)},
                                 {kDetune, 0.0f},
                                 {kCutoff, 0.5f},
                                 {kFilterEnvAmount, 0.5f},
                                 {kAmpSustain, 1.0f},
                                 {kAmpRelease, 0.15f}}),
        makeProgram("Trance Gate", {{kOsc2Wave, kSaw},
                                    {kDetune, 0.5f},
                                    {kLfoSync, 1.0f},
                                    {kLfoRate, 0.75f},
                                    {kLfoWave, 0.75f},
                                    {kLfoFilter, 0.8f},
                                    {kCutoff, 0.3f}}),
        makeProgram("Init", {{kOsc2Wave, kSaw},
                             {kDetune, 0.0f},
                             {kOscMix, 0.0f},
                             {kCutoff, 1.0f},
                             {kResonance, 0.0f},
                             {kFilterEnvAmount, 0.5f},
                             {kAmpSustain, 1.0f}}),
    };
}

}  // namespace tarvessa
