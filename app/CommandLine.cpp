/*
 * Turns the argument list into a CommandLine, or into one message on `err` and no result. The
 * table kOptions drives it: it registers the options with Qt, supplies their help and says which
 * commands take them. parseCommandLine parses, deals with help and version, settles the isolation
 * choice and finds the single command, then passes the half-filled CommandLine by value to the
 * reader for that command. The reader refuses options that belong elsewhere, naming the first one,
 * and fills in the rest. Nothing is kept between calls, since each builds its own Parser.
 */
#include "app/CommandLine.h"

#include "app/ParseNumber.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <ostream>

namespace {

using Command = CommandLine::Command;

// Arguments are bytes (file names need not be UTF-8): each byte becomes one character for the
// parser, which compares only ASCII option names, and the operands are turned back byte for byte.
QString fromBytes(const std::string& bytes) {
    // The two UTF-8 bytes C3 A9 become the two characters U+00C3 and U+00A9, and toBytes gives
    // back the same two bytes.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
// Exact only for characters up to U+00FF, which is what fromBytes produces; text from elsewhere
// with higher characters would lose them.
std::string toBytes(const QString& text) { return text.toLatin1().toStdString(); }

// Which commands take an option besides the one it names.
enum TakenBy : unsigned {
    // No bit is set, so none of the mask tests below matches an option that names a command. The
    // readers therefore don't see such options as belonging to --headless, --render or the
    // windows.
    kNamesACommand = 0,
    kByHeadless = 1u << 0,
    kByRender = 1u << 1,
    kByAddRemove = 1u << 2,  // --add-instrument and --remove-instrument
    kByScan = 1u << 3,
    kByWindows = 1u << 4,
};

// An entry's name is written without dashes, as Qt wants it; messages add "--" themselves. A
// valueName makes the option take a value and also appears in the help.
struct OptionEntry {
    const char* name;
    const char* valueName;  // nullptr: a switch
    unsigned takenBy;
    const char* description;
};

// The commands, each named by its option.
struct CommandEntry {
    Command command;
    const char* name;
};
// Every command but the windows, help and version has a row here. When two are given, the message
// names them in the order of this table, not in the order they were typed.
constexpr CommandEntry kCommands[] = {
    {Command::Headless, "headless"},
    {Command::Render, "render"},
    {Command::AddInstrument, "add-instrument"},
    {Command::RemoveInstrument, "remove-instrument"},
    {Command::ListInstruments, "list-instruments"},
    {Command::Scan, "scan"},
    {Command::Probe, "probe"},
};

// The order matters beyond the help text. readHeadless applies values in table order, so
// --protocol is handled before --driver however they were typed, and setAmong reports the first
// misplaced option by this order. A new option needs its takenBy bits here, or every reader that
// checks them will treat it as taken by no command.
constexpr OptionEntry kOptions[] = {
    {"headless", nullptr, kNamesACommand, "Plays instruments without a window, with the options below."},
    {"list", nullptr, kByHeadless, "--headless: prints the protocols, drivers, MIDI-in ports and instruments."},
    {"protocol", "NAME", kByHeadless, "--headless: the audio protocol (\"Direct X\" or \"Asio\")."},
    {"driver", "NAME", kByHeadless, "--headless: the audio driver of that protocol."},
    {"latency", "FRAMES", kByHeadless, "--headless: the buffer size in sample frames."},
    {"rate", "HZ", kByHeadless | kByRender, "--headless: the sample rate."},
    {"knob-mode", "N", kByHeadless, "--headless: the editors' knob mode: 0 circular, 1 circular relative, 2 linear."},
    {"instrument", "NAME", kByHeadless | kByRender, "--headless: opens an instance of the instrument (repeatable)."},
    {"seconds", "N", kByHeadless, "--headless: stops after N seconds (otherwise at SIGINT or SIGTERM)."},
    {"verbose", nullptr, kByHeadless | kByWindows,
     "--headless: prints the CPU load once a second, and libjack's own messages; with windows, the platform chosen for "
     "them."},
    {"play", "SONG.mid", kByHeadless,
     "--headless: plays the MIDI file into the instruments in real time, then ends the run."},
    {"record", "FILE.wav", kByHeadless,
     "--headless: records what the driver plays (every output channel) into a WAV file."},
    {"no-auto-connect", nullptr, kByHeadless | kByWindows,
     "The windows and --headless: connects no JACK port by itself (neither the outputs to the speakers nor MIDI "
     "sources to the inputs); the patchbay or session manager does."},
    {"isolated", nullptr, kByHeadless | kByRender | kByWindows,
     "The windows, --headless and --render: runs each instrument in a process of its own, so that one that crashes "
     "or hangs takes only itself down, the bundled Tarvessa too (\"isolation=1\" under [Settings] in the profile "
     "asks the same). Asked nowhere, every instrument but the bundled one runs so."},
    {"in-process", nullptr, kByHeadless | kByRender | kByWindows,
     "The windows, --headless and --render: runs the instruments inside the program (\"isolation=0\" in the "
     "profile asks the same)."},
    {"force", nullptr, kByHeadless | kByRender,
     "--render, --record: replaces an existing file of the name given (never the file rendered from, nor a "
     "device, a FIFO or a folder)."},
    {"render", "SONG.mid", kNamesACommand,
     "Renders a MIDI file (type 0 or 1) through one instrument into a WAV file, without audio."},
    {"document", "FILE.tavdoc", kByRender, "--render: the instrument and its saved state, in place of --instrument."},
    {"out", "SONG.wav", kByRender, "--render: the WAV file to write (32-bit float)."},
    {"block", "FRAMES", kByRender, "--render: the block size the instrument is played in (default 512)."},
    {"tail", "SECONDS", kByHeadless | kByRender,
     "--render, --play: how long to go on after the last note's release (default 2)."},
    {"max-length", "SECONDS", kByHeadless | kByRender,
     "--render, --play: refuses a song that lasts longer, its tail included (default 86400, a day)."},
    {"add-instrument", nullptr, kNamesACommand, "Registers DIR/NAME.so as the instrument NAME (operands NAME DIR)."},
    {"remove-instrument", nullptr, kNamesACommand, "Takes the instrument NAME out of the catalogue (operand NAME)."},
    {"list-instruments", nullptr, kNamesACommand, "Lists the instruments, one \"NAME<TAB>DIR\" a line."},
    {"scan", nullptr, kNamesACommand,
     "Finds the VST 2 instruments in the DIR operands, or in VST_PATH and LXVST_PATH, or the usual places."},
    {"user", nullptr, kByAddRemove | kByScan,
     "--add-instrument, --remove-instrument, --scan: your own catalogue, $XDG_CONFIG_HOME/Belcano/Instruments.conf "
     "(also used when the machine-wide one cannot be written)."},
    {"all", nullptr, kByScan, "--scan: registers effects too."},
    {"progress", nullptr, kByScan, "--scan: shows which file is being probed."},
};

unsigned takenBy(const std::string& name) {
    for (const OptionEntry& entry : kOptions)
        if (name == entry.name) return entry.takenBy;
    // A name that is not in the table, such as "probe", counts as taken by no command.
    return kNamesACommand;
}

// Which switches each catalogue command takes besides its own.
bool catalogueTakes(Command command, const std::string& name) {
    // --list-instruments falls through to 0 and so takes no switch at all. For --add-instrument
    // the bit is kByAddRemove: "user" carries it and is accepted, "all" carries only kByScan and
    // is refused.
    const unsigned commandBit = command == Command::AddInstrument || command == Command::RemoveInstrument ? kByAddRemove
                                : command == Command::Scan                                                ? kByScan
                                                                                                          : 0u;
    return (takenBy(name) & commandBit) != 0;
}

bool isHeadlessOption(const std::string& name) { return (takenBy(name) & kByHeadless) != 0; }
// What --render takes besides the options it shares with --headless (--instrument, --rate).
bool isRenderOption(const std::string& name) { return (takenBy(name) & kByRender) != 0; }
// "block" qualifies, but "rate" and "tail" do not, because --headless takes them too. This keeps
// readHeadless from refusing the options both commands share.
bool isRenderOnlyOption(const std::string& name) { return isRenderOption(name) && !isHeadlessOption(name); }

bool isHeadlessOnlyOption(const std::string& name) {
    // Leaves out --verbose, --no-auto-connect, --isolated and --in-process, which the windows
    // accept as well.
    return isHeadlessOption(name) && (takenBy(name) & kByWindows) == 0;
}

// Wraps the Qt parser so that option names are given as plain C strings and misuse is reported by
// the caller. It only parses: Qt neither prints the help nor ends the program by itself.
class Parser {
public:
    Parser() {
        // Without this mode "-platform" would be read as the bundled short options p, l, a and so
        // on; as a long option it stays one name that readWindows can leave to the toolkit.
        parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser_.setApplicationDescription(QStringLiteral(
            "Tarvessa Standalone plays VST 2.x instruments, in windows or without.\n"
            "  tarvessa [FILE.tavdoc]           opens the document, or a new window with the Tarvessa instrument\n"
            "  tarvessa --isolated ...          (the windows, --headless, --render) each instrument in a process of\n"
            "                                   its own, the default but for the bundled Tarvessa, which --isolated\n"
            "                                   moves too; --in-process: every one inside the program\n"
            "  tarvessa --headless [OPTIONS]    plays instruments without a window; settings not given on the\n"
            "                                   command line are taken from the saved settings\n"
            "  tarvessa --render SONG.mid (--instrument NAME | --document FILE.tavdoc) --out SONG.wav\n"
            "           [--force] [--rate HZ] [--block FRAMES] [--tail SECONDS] [--max-length SECONDS]\n"
            "  tarvessa --add-instrument [--user] NAME DIR\n"
            "  tarvessa --remove-instrument [--user] NAME\n"
            "  tarvessa --list-instruments\n"
            "  tarvessa --scan [--all] [--user] [--progress] [DIR ...]"));
        // Added as ordinary options, so that parseCommandLine decides what happens when they are
        // set.
        parser_.addOption(help_);
        parser_.addOption(version_);
        for (const OptionEntry& entry : kOptions) {
            QCommandLineOption option(QString::fromLatin1(entry.name), QString::fromLatin1(entry.description));
            // A value name is what makes Qt expect a value; entries without one stay switches.
            if (entry.valueName != nullptr) option.setValueName(QString::fromLatin1(entry.valueName));
            parser_.addOption(option);
        }
        // Kept out of kOptions and hidden from the help, as it is the scan's call to its own child
        // process. takesValue has to name it separately for the same reason.
        QCommandLineOption probe(QStringLiteral("probe"), QString(), QStringLiteral("FILE"));
        probe.setFlags(QCommandLineOption::HiddenFromHelp);
        parser_.addOption(probe);
        // Only describes the operands in the help; Qt does not enforce their number.
        parser_.addPositionalArgument(QStringLiteral("operands"),
                                      QStringLiteral("The document, or the operands above."),
                                      QStringLiteral("[FILE.tavdoc | NAME DIR ...]"));
    }

    // False when Qt found an error other than an unknown option.
    bool parse(const QStringList& arguments) {
        // Qt takes the first element for the program's name and skips it, so one is put in front.
        // Without it the first real argument would be lost.
        const bool ok = parser_.parse(QStringList{QStringLiteral("tarvessa")} + arguments);
        // Qt also returns false for unknown options. Those are let through here because their
        // treatment depends on the command: --headless refuses them all, the windows only those
        // with two dashes.
        return ok || !parser_.unknownOptionNames().isEmpty();
    }
    bool isSet(const char* name) const { return parser_.isSet(QString::fromLatin1(name)); }
    bool helpSet() const { return parser_.isSet(help_); }
    bool versionSet() const { return parser_.isSet(version_); }
    std::string error() const { return toBytes(parser_.errorText()); }
    QStringList values(const char* name) const { return parser_.values(QString::fromLatin1(name)); }
    QStringList positional() const { return parser_.positionalArguments(); }
    QStringList unknown() const { return parser_.unknownOptionNames(); }
    std::string helpText() const {
        std::string text = parser_.helpText().toStdString();
        // Without an application object Qt cannot know the program's name.
        const std::string placeholder = "<executable_name>";
        if (const std::size_t at = text.find(placeholder); at != std::string::npos)
            text.replace(at, placeholder.size(), "tarvessa");
        return text;
    }

    static bool takesValue(const std::string& name) {
        // "probe" is registered outside the table, so the search below would not find it.
        if (name == "probe") return true;
        return std::any_of(std::begin(kOptions), std::end(kOptions),
                           [&](const OptionEntry& entry) { return entry.valueName != nullptr && name == entry.name; });
    }

private:
    QCommandLineParser parser_;
    QCommandLineOption help_{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help.")};
    QCommandLineOption version_{{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Shows the version.")};
};

// The option as it was written ("-platform", "--loud"), from its name as the parser gives it.
std::string spelling(const std::vector<std::string>& arguments, const QString& name) {
    const std::string wanted = toBytes(name);
    for (const std::string& argument : arguments) {
        // What follows a bare "--" is an operand, even if it begins with a dash.
        if (argument == "--") break;
        const std::size_t dashes = argument.starts_with("--") ? 2 : argument.starts_with('-') ? 1 : 0;
        if (dashes == 0) continue;
        // For "--loud=3" the '=' is at 6, so 6 - 2 = 4 characters are compared: "loud". Without an
        // '=' the length is npos less the dashes, still far past the end, and substr stops at the
        // end of the text.
        if (argument.substr(dashes, argument.find('=') - dashes) == wanted)
            return argument.substr(0, argument.find('='));
    }
    // Used when no argument matches; the two dashes are then an assumption.
    return "--" + wanted;
}

// The options of the table that `belongs` picks and that are set, with two dashes, in table order.
std::vector<std::string> setAmong(const Parser& parser, bool (*belongs)(const std::string&)) {
    std::vector<std::string> set;
    for (const OptionEntry& entry : kOptions) {
        // The order of the table, not of the command line, decides which option comes first, and
        // the callers mostly report just that one.
        if (belongs(entry.name) && parser.isSet(entry.name)) set.push_back(std::string("--") + entry.name);
    }
    return set;
}

bool isCatalogueSwitch(const std::string& name) { return (takenBy(name) & (kByAddRemove | kByScan)) != 0; }

std::optional<CommandLine> readHeadless(const Parser& parser, const std::vector<std::string>& arguments,
                                        CommandLine line, std::ostream& err) {
    auto refuse = [&](const std::string& what) {
        err << "tarvessa: unknown option '" << what << "' for --headless\n";
        return std::nullopt;
    };
    // The checks run from the least known to the best known: unknown options, then those of other
    // commands, then stray operands. Only the first offence is reported.
    if (!parser.unknown().isEmpty()) return refuse(spelling(arguments, parser.unknown().constFirst()));
    if (const auto others = setAmong(parser, isCatalogueSwitch); !others.empty()) return refuse(others.front());
    if (const auto others = setAmong(parser, isRenderOnlyOption); !others.empty()) return refuse(others.front());
    if (!parser.positional().isEmpty()) return refuse(toBytes(parser.positional().constFirst()));
    line.headless.list = parser.isSet("list");
    line.headless.verbose = parser.isSet("verbose");
    line.headless.force = parser.isSet("force");
    // The choice was settled in parseCommandLine, contradiction included, and is copied here so
    // that the headless options carry it themselves.
    line.headless.isolation = line.isolation;
    for (const OptionEntry& entry : kOptions) {
        // Switches were read above; this loop is for options with a value, including those shared
        // with --render, such as --rate.
        if (entry.valueName == nullptr || !isHeadlessOption(entry.name)) continue;
        // Values of one option come in the order they were typed, so a repeated --instrument is
        // passed on once for each time it was given.
        for (const QString& value : parser.values(entry.name)) {
            // setHeadlessValue is handed `err`, so a rejected value ends the reading here without
            // a second message.
            if (!setHeadlessValue(line.headless, entry.name, toBytes(value), err)) return std::nullopt;
        }
    }
    // These three checks need the loop above to have run, since they look at the record and play
    // values it fills in.
    if (line.headless.force && !line.headless.record) {
        err << "tarvessa: --force goes with --record or --render\n";
        return std::nullopt;
    }
    if (line.headless.tailSeconds && !line.headless.play) {
        err << "tarvessa: --tail goes with --play or --render\n";
        return std::nullopt;
    }
    if (line.headless.maxLengthSeconds && !line.headless.play) {
        err << "tarvessa: --max-length goes with --play or --render\n";
        return std::nullopt;
    }
    return line;
}

std::optional<CommandLine> readRender(const Parser& parser, const std::vector<std::string>& arguments, CommandLine line,
                                      std::ostream& err) {
    std::vector<std::string> foreign;
    for (const OptionEntry& entry : kOptions) {
        const std::string name = entry.name;
        // "render" has to be let through by name: as a command it carries no bits, so
        // isRenderOption is false for it.
        if (name != "render" && !isRenderOption(name) && parser.isSet(entry.name)) foreign.push_back("--" + name);
    }
    // An unknown option goes to the front, so that a typing error is named before options that
    // merely belong elsewhere.
    if (!parser.unknown().isEmpty())
        foreign.insert(foreign.begin(), spelling(arguments, parser.unknown().constFirst()));
    if (!parser.positional().isEmpty()) foreign.push_back(toBytes(parser.positional().constFirst()));
    if (!foreign.empty()) {
        err << "tarvessa: --render does not take " << foreign.front() << '\n';
        return std::nullopt;
    }
    // When an option is repeated the last one wins: "--rate 44100 --rate 48000" gives 48000. An
    // option not given yields nothing, which is different from one given an empty value.
    auto single = [&](const char* name) -> std::optional<std::string> {
        const QStringList values = parser.values(name);
        if (values.isEmpty()) return std::nullopt;
        return toBytes(values.constLast());
    };
    RenderOptions& render = line.render;
    render.midiFile = single("render").value_or("");
    render.instrument = single("instrument");
    render.document = single("document");
    // Equal means both were given or neither was; exactly one source of the instrument is
    // accepted.
    if (render.instrument.has_value() == render.document.has_value()) {
        err << "tarvessa: --render takes one of --instrument NAME and --document FILE.tavdoc\n";
        return std::nullopt;
    }
    const auto outFile = single("out");
    if (!outFile || outFile->empty()) {
        err << "tarvessa: --render needs --out SONG.wav\n";
        return std::nullopt;
    }
    render.out = *outFile;
    render.force = parser.isSet("force");
    render.isolation = line.isolation;
    // Returns nullopt so that a caller can print the message and leave in one statement. The
    // options below keep the defaults of RenderOptions when they are not given.
    auto refuse = [&](const char* name, const std::string& value, const char* wanted) {
        err << "tarvessa: --" << name << " takes " << wanted << ", not '" << value << "'\n";
        return std::nullopt;
    };
    if (const auto value = single("rate")) {
        const auto rate = parseNumber<double>(*value);
        // isfinite is needed besides the limits: a NaN is neither below 8000 nor above 768000 and
        // would pass both comparisons. Both limits are themselves accepted.
        if (!rate || !std::isfinite(*rate) || *rate < 8000.0 || *rate > 768000.0)
            return refuse("rate", *value, "a sample rate from 8000 to 768000 Hz");
        render.rate = *rate;
    }
    if (const auto value = single("block")) {
        const auto frames = parseNumber<int>(*value);
        if (!frames || *frames <= 0 || *frames > 65536)
            return refuse("block", *value, "a number of frames from 1 to 65536");
        render.blockFrames = *frames;
    }
    if (const auto value = single("tail")) {
        const auto seconds = parseNumber<double>(*value);
        // Zero is allowed here, unlike for the block size: a render may end without any tail.
        if (!seconds || !std::isfinite(*seconds) || *seconds < 0.0 || *seconds > 3600.0)
            return refuse("tail", *value, "a number of seconds from 0 to 3600");
        render.tailSeconds = *seconds;
    }
    if (const auto value = single("max-length")) {
        // The range is checked inside parseMaxLength, and kMaxLengthValues supplies the words for
        // the message, so the two have to be changed together.
        const auto seconds = parseMaxLength(*value);
        if (!seconds) return refuse("max-length", *value, kMaxLengthValues);
        render.maxLengthSeconds = *seconds;
    }
    return line;
}

std::optional<CommandLine> readCatalogue(const Parser& parser, const std::vector<std::string>& arguments,
                                         CommandLine line, std::ostream& err) {
    // Collects everything the command does not take, then names only the first: headless options,
    // then those of --render alone, then switches of other catalogue commands.
    std::vector<std::string> foreign = setAmong(parser, isHeadlessOption);
    for (const auto& option : setAmong(parser, isRenderOnlyOption)) foreign.push_back(option);
    for (const OptionEntry& entry : kOptions) {
        // Catches switches of the wrong catalogue command, such as --add-instrument with --all, or
        // --list-instruments with --user.
        if (isCatalogueSwitch(entry.name) && parser.isSet(entry.name) && !catalogueTakes(line.command, entry.name))
            foreign.push_back(std::string("--") + entry.name);
    }
    if (!parser.unknown().isEmpty())
        foreign.insert(foreign.begin(), spelling(arguments, parser.unknown().constFirst()));
    if (!foreign.empty()) {
        err << "tarvessa: " << line.commandOption << " does not take " << foreign.front() << '\n';
        return std::nullopt;
    }
    line.user = parser.isSet("user");
    line.all = parser.isSet("all");
    line.progress = parser.isSet("progress");
    // Operands are passed on in order and uncounted, so code that uses them has to check their
    // number itself.
    for (const QString& operand : parser.positional()) line.operands.push_back(toBytes(operand));
    return line;
}

std::optional<CommandLine> readWindows(const Parser& parser, const std::vector<std::string>& arguments,
                                       CommandLine line, std::ostream& err) {
    // Options with one dash may be the toolkit's own (-platform offscreen), which it takes out
    // of the arguments before the windows' start reads them.
    for (const QString& name : parser.unknown()) {
        const std::string written = spelling(arguments, name);
        // Written with one dash, an unknown option is passed over in silence; the spelling has to
        // be looked up because Qt gives the name without its dashes.
        if (written.starts_with("--")) {
            err << "tarvessa: unknown option '" << written << "'; tarvessa --help lists them\n";
            return std::nullopt;
        }
    }
    // Tested before the headless options because --force counts as one of them, and the general
    // message would then leave out --render.
    if (parser.isSet("force")) {
        err << "tarvessa: --force goes with --render or --headless --record\n";
        return std::nullopt;
    }
    // --verbose says what the windows' start chose for them (the platform, under Wayland).
    if (const auto headless = setAmong(parser, isHeadlessOnlyOption); !headless.empty()) {
        err << "tarvessa: " << headless.front() << " goes with --headless\n";
        return std::nullopt;
    }
    // Options shared with --headless, such as --rate, were already refused above, so this reports
    // only those that --render alone takes, such as --out.
    if (const auto render = setAmong(parser, isRenderOnlyOption); !render.empty()) {
        err << "tarvessa: " << render.front() << " goes with --render\n";
        return std::nullopt;
    }
    if (const auto catalogue = setAmong(parser, isCatalogueSwitch); !catalogue.empty()) {
        err << "tarvessa: " << catalogue.front() << " goes with --add-instrument, --remove-instrument or --scan\n";
        return std::nullopt;
    }
    // The windows have no verbose field of their own and use the one in the headless options.
    line.headless.verbose = parser.isSet("verbose");
    for (const QString& operand : parser.positional()) line.operands.push_back(toBytes(operand));
    return line;
}

}  // namespace

std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& arguments, std::ostream& err) {
    QStringList qtArguments;
    for (const std::string& argument : arguments) qtArguments << fromBytes(argument);
    Parser parser;
    // Only errors other than unknown options end up here, such as a missing value or a value given
    // to a switch.
    if (!parser.parse(qtArguments)) {
        // The only value that can be missing is the last argument's.
        const std::string last = arguments.empty() ? std::string() : arguments.back();
        // Strips the dashes so the last argument can be looked up: "--rate" becomes "rate", which
        // takes a value, and the message says so. Otherwise Qt's own text is printed.
        const std::string name = last.substr(last.starts_with("--") ? 2 : last.starts_with('-') ? 1 : 0);
        if (last.starts_with('-') && Parser::takesValue(name)) {
            err << "tarvessa: " << last << " needs a value\n";
        } else {
            err << "tarvessa: " << parser.error() << '\n';
        }
        return std::nullopt;
    }

    CommandLine line;
    // Help comes before every check of the commands, so it works even beside an unknown option or
    // two commands at once. It also wins over --version.
    if (parser.helpSet()) {
        line.command = Command::Help;
        return line;
    }
    if (parser.versionSet()) {
        line.command = Command::Version;
        return line;
    }
    line.noAutoConnect = parser.isSet("no-auto-connect");
    if (parser.isSet("isolated") && parser.isSet("in-process")) {
        err << "tarvessa: --isolated and --in-process are two choices; give one\n";
        return std::nullopt;
    }
    // Unasked stays a value of its own, so that later code can tell silence from a choice and
    // consult the profile.
    line.isolation = parser.isSet("isolated")     ? IsolationChoice::Isolated
                     : parser.isSet("in-process") ? IsolationChoice::InProcess
                                                  : IsolationChoice::Unasked;
    for (const CommandEntry& entry : kCommands) {
        if (!parser.isSet(entry.name)) continue;
        // A non-empty commandOption means an earlier row has already matched. If no row matches,
        // the command keeps its default, the windows.
        if (!line.commandOption.empty()) {
            err << "tarvessa: " << line.commandOption << " and --" << entry.name << " are two commands; give one\n";
            return std::nullopt;
        }
        line.command = entry.command;
        line.commandOption = std::string("--") + entry.name;
    }
    switch (line.command) {
    // Each reader takes the line by value and returns the completed copy, so a refusal leaves
    // nothing half-filled behind.
    case Command::Headless: return readHeadless(parser, arguments, std::move(line), err);
    case Command::Render: return readRender(parser, arguments, std::move(line), err);
    case Command::AddInstrument:
    case Command::RemoveInstrument:
    case Command::ListInstruments:
    case Command::Scan: return readCatalogue(parser, arguments, std::move(line), err);
    case Command::Probe: {
        const QStringList files = parser.values("probe");
        // values() lists every occurrence, so giving --probe twice is refused here, as are
        // operands and unknown options.
        if (files.size() != 1 || !parser.positional().isEmpty() || !parser.unknown().isEmpty()) {
            err << "tarvessa: --probe takes one FILE and nothing else\n";
            return std::nullopt;
        }
        line.probeFile = toBytes(files.constFirst());
        return line;
    }
    case Command::Windows: return readWindows(parser, arguments, std::move(line), err);
    // Both returned earlier; they are listed so that the switch names every Command and a compiler
    // can point out a new one that is left out.
    case Command::Help:
    case Command::Version: break;
    }
    return line;
}

// A fresh Parser is enough, because the help depends only on the registered options and not on
// parsed arguments.
std::string commandLineHelp() { return Parser().helpText(); }

// TARVESSA_VERSION has to be a string literal supplied by the build, since it is joined to its
// neighbours at compile time.
std::string versionText() { return "Tarvessa Standalone " TARVESSA_VERSION "\n"; }
