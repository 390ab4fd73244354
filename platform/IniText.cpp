/*
 * Holds an INI file as its exact bytes and as a list of parsed lines, so that an edit touches just
 * the lines it concerns. parse() sorts the bytes into section headers, entries and other lines and
 * notes what it could not read; childGroups() and value() only look through that list. setValue()
 * and remove() build a new list of line texts and pass it to replaceLines(), which joins it and
 * parses again, so bytes_, lines_ and problems_ stay in step. The encoding helpers escape what the
 * decoding ones would misread.
 */
#include "platform/IniText.h"

#include <QString>

#include <algorithm>

namespace platform {

// Other takes blank lines, comments, lines with a problem and whatever entries stand under a
// broken header. A broken header itself is still a Section, since it begins a new block.
enum class LineKind { Other, Section, Entry };

struct IniText::Line {
    std::string text;  // as in the file, with its line ending
    LineKind kind = LineKind::Other;
    int block = 0;  // 0 before the first section header, else the header's line index + 1
    bool readableBlock = true;
    QString section;               // the path of the block's section; "" for the root
    QString path;                  // Entry: the path of its value
    std::optional<QString> value;  // Entry: the value, when it is text
    std::size_t valueStart = 0;    // Entry: where the value starts in `text`, just after "="
};

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The line without its ending ("\n" or "\r\n").
std::string_view bodyOf(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

bool endsLine(std::string_view text) { return !text.empty() && text.back() == '\n'; }

bool isGeneral(std::string_view name) {
    constexpr std::string_view general = "general";
    if (name.size() != general.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != general[i]) return false;
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string toUtf8(const QString& text) { return text.toStdString(); }

// ---- keys: "%XX" and "%UXXXX" stand for characters, "\" for the "/" between levels ----

std::string encodeKey(const QString& key) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        // The levels below a section are parted by "\" in the file: in section "A", the path
        // "A/b/c" is written as the key "b\c".
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                   c == '.') {
            out += static_cast<char>(c);
        } else if (c <= 0xFF) {
            // Two digits reach up to 0xFF: U+00E9 becomes "%E9". Larger code units take the
            // four-digit form, U+0100 as "%U0100", and a character outside the 16-bit range
            // becomes two such groups.
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 0xF];
        }
    }
    return out;
}

// Works on UTF-16 units, so a key that holds plain UTF-8 letters is read as well as an escaped
// one. A "%" without its full set of hex digits stays a plain "%".
QString decodeKey(std::string_view raw) {
    const QString text = fromUtf8(raw);
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            out += u'/';
            ++i;
            continue;
        }
        if (c != u'%' || i + 1 == text.size()) {
            out += c;
            ++i;
            continue;
        }
        const bool wide = text.at(i + 1) == u'U';
        const qsizetype first = i + (wide ? 2 : 1);
        const qsizetype count = wide ? 4 : 2;
        char16_t code = 0;
        // The length is checked first, and `ok` guards the loop, so at() never goes past the end.
        // "%20" gives 2 * 16 + 0 = 32, a space.
        bool ok = first + count <= text.size();
        for (qsizetype d = first; ok && d < first + count; ++d) {
            const char16_t digit = text.at(d).unicode();
            // The cast keeps just the low byte, so without the check U+0141 would pass for "A"
            // (0x41).
            const int value = digit < 0x80 ? hexValue(static_cast<char>(digit)) : -1;
            ok = value >= 0;
            code = static_cast<char16_t>(code * 16 + (ok ? value : 0));
        }
        if (!ok) {
            out += u'%';
            ++i;
            continue;
        }
        out += QChar(code);
        i = first + count;
    }
    return out;
}

// The section a header names: "[General]" is the root; "[%General]" (any letter case) is the
// section of that name, as QSettings writes it.
QString sectionOfHeader(std::string_view name) {
    if (isGeneral(name)) return {};
    // Eight characters are "%" and the seven letters of "General". They are taken as written, so
    // the name keeps its letter case.
    if (name.size() == 8 && name.front() == '%' && isGeneral(name.substr(1))) return fromUtf8(name.substr(1));
    return decodeKey(name);
}

std::string headerOfSection(const QString& section) {
    if (section.isEmpty()) return "[General]";
    const std::string key = encodeKey(section);
    // A section that is itself named "General" must not become the root.
    return isGeneral(key) ? "[%" + key + "]" : "[" + key + "]";
}

QString joinPath(const QString& group, const QString& name) { return group.isEmpty() ? name : group + u'/' + name; }

// ---- values: QSettings' escapes, quotes where a plain value would be misread ----

std::string encodeValue(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    auto hex = [](unsigned char c) {
        std::string out = "\\x";
        if (c >= 16) out += digits[c >> 4];
        out += digits[c & 0xF];
        return out;
    };
    // Text that starts with "@" would be read as a value of another type.
    std::string plain;
    // A null character needs the "@String(...)" wrapper. Other text with a leading "@" gets a
    // second one, which textOfStored() takes off: "@a" is stored as "@@a".
    if (text.find('\0') != std::string_view::npos) {
        plain = "@String(" + std::string(text) + ")";
    } else {
        plain = (!text.empty() && text.front() == '@') ? "@" + std::string(text) : std::string(text);
    }
    std::string out;
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (const char c : plain) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ';' || c == ',' || c == '=') needsQuotes = true;
        // "\x1" followed by "2" would read as "\x12".
        if (escapeNextIfDigit && hexValue(c) >= 0) {
            // The flag stays set, since this escape could swallow a following digit too: byte 1
            // and then "23" become "\x1\x32\x33".
            out += hex(byte);
            continue;
        }
        escapeNextIfDigit = false;
        switch (c) {
        case '\0':
            // The reader takes octal digits after "\0" without limit, so a digit that follows must
            // be escaped as well.
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += c;
            break;
        default:
            if (byte <= 0x1F) {
                out += hex(byte);
                escapeNextIfDigit = true;
            } else {
                out += c;
            }
        }
    }
    // Unquoted blanks at either end are trimmed by the reader, and an unquoted ";" starts a
    // comment. QSettings splits an unquoted value at ",".
    if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) out = '"' + out + '"';
    return out;
}

struct DecodedValue {
    std::string problem;          // empty when the value could be read
    std::optional<QString> text;  // nothing when it is not text
};

// Values QSettings writes for types other than text.
std::optional<QString> textOfStored(const QString& s) {
    if (!s.startsWith(u'@')) return s;
    if (s.endsWith(u')')) {
        // The characters between the brackets stand for single bytes, hence Latin-1 first; those
        // bytes are then read as UTF-8. 11 is the length of "@ByteArray(", and chopped(1) takes
        // off the ")".
        if (s.startsWith(QLatin1String("@ByteArray("))) return QString::fromUtf8(s.mid(11).chopped(1).toLatin1());
        if (s.startsWith(QLatin1String("@String("))) return s.mid(8).chopped(1);
        for (const char* other : {"@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point(", "@Invalid("}) {
            // The caller still makes an entry of it, so its key can be removed or overwritten
            // though it has no text.
            if (s.startsWith(QLatin1String(other))) return std::nullopt;
        }
    }
    if (s.startsWith(QLatin1String("@@"))) return s.mid(1);
    return s;
}

DecodedValue decodeValue(std::string_view raw) {
    QString out;
    std::string pending;  // plain bytes, decoded together so multi-byte characters stay whole
    // Called before anything else is appended to `out`, so that plain text and escapes keep their
    // order.
    auto flush = [&] {
        out += fromUtf8(pending);
        pending.clear();
    };
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < raw.size() && isBlank(raw[i])) ++i;
    };
    bool inQuotes = false;
    bool quoted = false;
    // How much of `out` the trimming at the end must leave: after "a\t  " the tab written as an
    // escape stays and the two blanks go.
    qsizetype chopLimit = 0;
    skipBlanks();
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\\') {
            if (i + 1 == raw.size())
                return {"the line ends in a backslash (a value is read from its own line only)", {}};
            flush();
            const char e = raw[i + 1];
            i += 2;
            switch (e) {
            case 'a': out += u'\a'; break;
            case 'b': out += u'\b'; break;
            case 'f': out += u'\f'; break;
            case 'n': out += u'\n'; break;
            case 'r': out += u'\r'; break;
            case 't': out += u'\t'; break;
            case 'v': out += u'\v'; break;
            case '"':
            case '?':
            case '\'':
            case '\\': out += QChar(static_cast<char16_t>(e)); break;
            case 'x': {
                // Takes hex digits as long as they last, not just two: "\x41" gives 4 * 16 + 1 =
                // 65, "A". Without a digit nothing is added.
                char16_t code = 0;
                bool any = false;
                for (; i < raw.size() && hexValue(raw[i]) >= 0; ++i, any = true)
                    code = static_cast<char16_t>(code * 16 + hexValue(raw[i]));
                if (any) out += QChar(code);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    auto code = static_cast<char16_t>(e - '0');
                    for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '7'; ++i)
                        code = static_cast<char16_t>(code * 8 + (raw[i] - '0'));
                    out += QChar(code);
                }
                // QSettings drops any other escaped character.
            }
            chopLimit = out.size();
        } else if (c == '"') {
            flush();
            inQuotes = !inQuotes;
            quoted = true;
            ++i;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = out.size();
            }
        } else if (c == ';' && !inQuotes) {
            // What was read so far counts: "abc ; note" gives "abc" once the trailing blank is
            // trimmed.
            break;  // a comment to the end of the line
        } else {
            pending += c;
            ++i;
        }
    }
    flush();
    if (inQuotes) return {"a quote is not closed on its line", {}};
    if (!quoted) {
        while (out.size() > chopLimit && (out.back() == u' ' || out.back() == u'\t')) out.chop(1);
    }
    return {{}, textOfStored(out)};
}

}  // namespace

IniText::IniText(std::string_view bytes) : bytes_(bytes) { parse(); }
IniText::~IniText() = default;
IniText::IniText(const IniText&) = default;
IniText::IniText(IniText&&) noexcept = default;
IniText& IniText::operator=(const IniText&) = default;
IniText& IniText::operator=(IniText&&) noexcept = default;

// Starts from scratch on bytes_. `block`, `readable` and `section` carry from line to line and
// change only at a header, so a line's meaning depends on the headers above it.
void IniText::parse() {
    lines_.clear();
    problems_.clear();
    int block = 0;
    bool readable = true;
    QString section;
    std::size_t start = 0;
    while (start < bytes_.size()) {
        const std::size_t newline = bytes_.find('\n', start);
        // The end includes the newline, so joining the line texts gives bytes_ back; a last line
        // without one ends at the end of the bytes.
        const std::size_t end = newline == std::string::npos ? bytes_.size() : newline + 1;
        Line line;
        line.text = bytes_.substr(start, end - start);
        start = end;
        const int number = static_cast<int>(lines_.size()) + 1;
        auto problem = [&](std::string reason) { problems_.push_back({number, std::move(reason)}); };

        std::string_view body = bodyOf(line.text);
        // A UTF-8 byte order mark would otherwise become part of the first key or hide a "[". It
        // stays in line.text.
        if (number == 1 && body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
        const std::string_view text = trimmed(body);
        if (text.empty() || text.front() == ';' || text.front() == '#') {
            // blank or a comment
        } else if (text.front() == '[') {
            line.kind = LineKind::Section;
            block = number;
            const std::size_t close = text.find(']');
            const std::string_view after =
                close == std::string_view::npos ? std::string_view() : trimmed(text.substr(close + 1));
            if (close == std::string_view::npos) {
                problem("a section name without its closing \"]\" (the values under it are not read)");
                // `section` still names the section before, but the flag keeps entries from being
                // read into it and setValue() from writing here.
                readable = false;
            } else if (!after.empty() && after.front() != ';' && after.front() != '#') {
                problem("text after a section name's \"]\" (the values under it are not read)");
                readable = false;
            } else {
                readable = true;
                section = sectionOfHeader(trimmed(text.substr(1, close - 1)));
            }
        } else if (readable) {
            const std::size_t equals = body.find('=');
            const std::string_view key =
                equals == std::string_view::npos ? std::string_view() : trimmed(body.substr(0, equals));
            if (equals == std::string_view::npos) {
                problem("neither a [section], a comment nor a key=value line");
            } else if (key.empty()) {
                problem("a value without a name");
            } else if (DecodedValue value = decodeValue(body.substr(equals + 1)); !value.problem.empty()) {
                problem(std::move(value.problem));
            } else {
                line.kind = LineKind::Entry;
                line.path = joinPath(section, decodeKey(key));
                line.value = std::move(value.text);
                // Counted from the start of line.text, so a byte order mark is included: with one
                // before "a=1", 3 + 1 + 1 = 5. `body` points into line.text, so this comes before
                // the line is moved away.
                line.valueStart = static_cast<std::size_t>(body.data() - line.text.data()) + equals + 1;
            }
        }
        line.block = block;
        line.readableBlock = readable;
        line.section = section;
        lines_.push_back(std::move(line));
    }
}

// Each text must bring its own line ending. References into lines_ are dead after this, as parse()
// clears it.
void IniText::replaceLines(std::vector<std::string> texts) {
    bytes_.clear();
    for (const std::string& text : texts) bytes_ += text;
    parse();
}

std::vector<std::string> IniText::childGroups(std::string_view group) const {
    const QString prefix = group.empty() ? QString() : fromUtf8(group) + u'/';
    std::vector<QString> names;
    for (const Line& line : lines_) {
        if (line.kind != LineKind::Entry || !line.path.startsWith(prefix)) continue;
        // For group "A" the prefix is "A/", of length 2. The path "A/B/x" has its next "/" at 3
        // and gives "B"; "A/x" has none and is a value, not a group.
        const qsizetype slash = line.path.indexOf(u'/', prefix.size());
        if (slash > prefix.size()) names.push_back(line.path.mid(prefix.size(), slash - prefix.size()));
    }
    std::sort(names.begin(), names.end());
    // unique() drops only neighbours, hence the sort: a group with several values was added once
    // for each.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<std::string> result;
    result.reserve(names.size());
    for (const QString& name : names) result.push_back(toUtf8(name));
    return result;
}

std::optional<std::string> IniText::value(std::string_view path) const {
    const QString wanted = fromUtf8(path);
    // The last one counts, as for QSettings.
    for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
        if (line->kind != LineKind::Entry || line->path != wanted) continue;
        // The last entry decides even when it is not text: an earlier text value of the same path
        // is not brought back.
        if (!line->value) return std::nullopt;
        return toUtf8(*line->value);
    }
    return std::nullopt;
}

void IniText::setValue(std::string_view path, std::string_view text) {
    const QString wanted = fromUtf8(path);
    const std::string lineEnd = !lines_.empty() && lines_.front().text.ends_with("\r\n") ? "\r\n" : "\n";
    std::vector<std::string> texts;
    texts.reserve(lines_.size() + 3);
    for (const Line& line : lines_) texts.push_back(line.text);

    // From the back, so that the entry rewritten is the one value() reads. Earlier duplicates
    // stay.
    for (std::size_t i = lines_.size(); i-- > 0;) {
        const Line& line = lines_[i];
        if (line.kind != LineKind::Entry || line.path != wanted) continue;
        // Kept from the line itself: it may differ from the ending of the file's first line, and
        // is empty for an unfinished last line.
        const std::string_view ending = std::string_view(line.text).substr(bodyOf(line.text).size());
        texts[i] = line.text.substr(0, line.valueStart) + encodeValue(text) + std::string(ending);
        replaceLines(std::move(texts));
        return;
    }

    const qsizetype slash = wanted.indexOf(u'/');
    // Only the first level becomes the section: "A/b/c" goes to section "A" under the key "b/c",
    // and a path without "/" to the root.
    const QString section = slash < 0 ? QString() : wanted.left(slash);
    const QString key = slash < 0 ? wanted : wanted.mid(slash + 1);
    const std::string entry = encodeKey(key) + "=" + encodeValue(text) + lineEnd;

    // After the last value (or the header) of the section's last block.
    std::optional<std::size_t> anchor;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.readableBlock && line.section == section && line.kind != LineKind::Other) anchor = i;
    }
    const bool atTheEnd = !anchor || *anchor + 1 == texts.size();
    // Otherwise the new line would run on: "a=1" and "b=2" would become "a=1b=2".
    if (atTheEnd && !texts.empty() && !endsLine(texts.back())) texts.back() += lineEnd;
    if (anchor) {
        texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(*anchor + 1), entry);
    } else {
        // One blank line parts the new section from the text above, unless the file is empty or
        // ends in a blank line already.
        if (!texts.empty() && !trimmed(bodyOf(texts.back())).empty()) texts.push_back(lineEnd);
        texts.push_back(headerOfSection(section) + lineEnd);
        texts.push_back(entry);
    }
    replaceLines(std::move(texts));
}

bool IniText::remove(std::string_view path) {
    const QString wanted = fromUtf8(path);
    // The "/" keeps "AB/x" when "A" is removed.
    const QString below = wanted + u'/';
    std::vector<bool> drop(lines_.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == LineKind::Entry && (wanted.isEmpty() || line.path == wanted || line.path.startsWith(below))) {
            drop[i] = true;
            any = true;
        }
    }
    if (!any) return false;

    // A section left without values goes with its header and blank lines; one that still holds
    // a comment or a line we could not read keeps its header, so those lines stay where they were.
    for (std::size_t first = 0; first < lines_.size();) {
        std::size_t last = first;
        while (last + 1 < lines_.size() && lines_[last + 1].block == lines_[first].block) ++last;
        // A block before the first header, or under one that could not be read, is never dropped
        // whole.
        const bool hasHeader = lines_[first].kind == LineKind::Section && lines_[first].readableBlock;
        bool hadValues = false;
        bool emptied = true;
        for (std::size_t i = first + 1; i <= last; ++i) {
            // A section that was empty before this call has no entry to drop and keeps its header.
            if (lines_[i].kind == LineKind::Entry) hadValues = true;
            if (!drop[i] && !trimmed(bodyOf(lines_[i].text)).empty()) emptied = false;
        }
        if (hasHeader && hadValues && emptied)
            std::fill(drop.begin() + static_cast<std::ptrdiff_t>(first),
                      drop.begin() + static_cast<std::ptrdiff_t>(last + 1), true);
        first = last + 1;
    }

    std::vector<std::string> texts;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (!drop[i]) texts.push_back(lines_[i].text);
    // The blank line that parted the removed last section from the one before goes too.
    if (drop.back()) {
        while (!texts.empty() && trimmed(bodyOf(texts.back())).empty()) texts.pop_back();
    }
    replaceLines(std::move(texts));
    return true;
}

}  // namespace platform
