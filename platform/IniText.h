#pragma once
// The text of an INI file in the format QSettings writes (and reads), kept line by line: a
// change rewrites only the lines it touches, so comments, blank lines, keys we do not know and
// lines that cannot be read stay exactly as they were. Keys are paths with "/" between levels;
// the first level is the [section], deeper levels are joined by "\" in the key, as QSettings does.
//
// Where QSettings would lose data, this reads less and keeps more: a value is read from its own
// line only (an open quote does not run on into the next lines), a line that cannot be read is
// named in problems() and kept, and a section named "General" in any letter case stays apart
// from the root section that "[General]" stands for.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct IniProblem {
    int line = 0;  // counted from 1
    std::string reason;
};

class IniText {
public:
    explicit IniText(std::string_view bytes = {});
    ~IniText();
    IniText(const IniText&);
    IniText(IniText&&) noexcept;
    IniText& operator=(const IniText&);
    IniText& operator=(IniText&&) noexcept;

    // The file's bytes: exactly those given when nothing changed.
    const std::string& bytes() const { return bytes_; }
    const std::vector<IniProblem>& problems() const { return problems_; }

    // Names of the groups directly under `group` ("" is the root) that hold at least one value,
    // in QSettings' order.
    std::vector<std::string> childGroups(std::string_view group) const;
    // The text of the value at `path`, or nothing when there is none or it is not text (a value
    // that QSettings stored as another type).
    std::optional<std::string> value(std::string_view path) const;
    void setValue(std::string_view path, std::string_view text);
    // Removes the value at `path` and every value under it; false when there was none.
    bool remove(std::string_view path);

private:
    struct Line;
    void parse();
    void replaceLines(std::vector<std::string> texts);

    std::string bytes_;
    std::vector<Line> lines_;
    std::vector<IniProblem> problems_;
};

}  // namespace platform
