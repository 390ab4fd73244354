// The INI text behind the catalogue and the profile: it reads what QSettings wrote, QSettings
// reads what it writes, and a change touches only its own lines.
#include "platform/IniText.h"
#include "platform/WholeFile.h"
#include "tests/support/TempDirectory.h"

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using platform::IniText;

namespace {

std::string readAll(const std::string& path) {
    std::string bytes;
    readWholeFile(path, bytes);
    return bytes;
}

// fromStdString reads the bytes as UTF-8, so the names and values outside ASCII survive the way
// into Qt.
QString qt(const std::string& text) { return QString::fromStdString(text); }

// Names that collide with the INI syntax or its escapes: "General" in three letter cases, because
// [General] holds the keys without a group, and "%General", the form in which a group of that name
// is written. The others bring separators, brackets, quotes, a trailing space, characters beyond
// ASCII and great length.
const std::vector<std::string> kNames{
    "Tarvessa",     "General",    "general",     "GENERAL",        "%General",
    "Nekobi vst",   "a=b",        "semi;colon",  "hash#mark",      "[brackets]",
    "Ünïcode 日本", "per%cent",   "keys 🎹",      "dots.and-dash_", std::string(200, 'L'),
    "trailing ",    "comma,name", "quote\"name",
};

// Values that need quoting or escaping: a bare comma makes a list for QSettings, and a leading @
// marks a typed value. After the control character comes a digit, which a hex escape written as
// \x1 would swallow and turn into \x11. The literal is split in two for the same reason in C++.
const std::vector<std::string> kValues{
    "/usr/lib/vst",           "",
    " leading and trailing ", "a,b;c=d",
    "quote\"and\\backslash",  "@at the start",
    "tab\tand\nnew line",     std::string("\x01") + "1 after a control",
    "日本語/フォルダ",        "ends in a backslash\\",
};

}  // namespace

TEST(IniText, QSettingsReadsEveryNameAndValueWeWrite) {
    testsupport::TempDirectory folder;
    const std::string file = folder.file("ours.conf");
    IniText ini;
    // There are 18 names and 10 values, so the values wrap around: name 10 gets value 0 again. The
    // checks below use the same index.
    for (std::size_t i = 0; i < kNames.size(); ++i)
        ini.setValue(kNames[i] + "/installdir", kValues[i % kValues.size()]);
    // The stream is a temporary, closed at the end of this statement, so QSettings finds the whole
    // file.
    std::ofstream(file, std::ios::binary) << ini.bytes();

    QSettings settings(qt(file), QSettings::IniFormat);
    ASSERT_EQ(settings.status(), QSettings::NoError);
    QStringList expectedGroups;
    for (const std::string& name : kNames) expectedGroups << qt(name);
    expectedGroups.sort();
    EXPECT_EQ(settings.childGroups(), expectedGroups);
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        EXPECT_EQ(settings.value(qt(kNames[i]) + "/installdir").toString(), qt(kValues[i % kValues.size()]))
            << kNames[i];
    }
    // The inner lambda sorts the names as QString and the outer one turns them back into
    // std::string. childGroups must therefore give the same names in that same order, not merely
    // the same set.
    EXPECT_EQ(ini.childGroups(""), [] {
        std::vector<std::string> names;
        for (const QString& name : [] {
                 QStringList sorted;
                 for (const std::string& n : kNames) sorted << qt(n);
                 sorted.sort();
                 return sorted;
             }())
            names.push_back(name.toStdString());
        return names;
    }());
}

TEST(IniText, ReadsEveryNameAndValueQSettingsWrites) {
    testsupport::TempDirectory folder;
    const std::string file = folder.file("theirs.conf");
    std::vector<std::string> names;
    {
        // The block ends the life of this QSettings, whose destructor writes pending changes to
        // the file, before the file is read below.
        QSettings settings(qt(file), QSettings::IniFormat);
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            // QSettings itself folds "general" in every letter case into "General".
            if (kNames[i] == "general" || kNames[i] == "GENERAL") continue;
            names.push_back(kNames[i]);
            settings.setValue(qt(kNames[i]) + "/installdir", qt(kValues[i % kValues.size()]));
        }
        // An integer goes in, but the file holds only text, so it is read back as "256".
        settings.setValue("Settings/latency", 256);
        settings.setValue("Recent File List/File1", "/home/u/a b,c.tavdoc");
        // A key without a group is stored under [General], yet is read back by its bare name.
        settings.setValue("rootvalue", "in [General]");
    }
    const IniText ini(readAll(file));
    EXPECT_TRUE(ini.problems().empty());
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == "general" || kNames[i] == "GENERAL") continue;
        EXPECT_EQ(ini.value(kNames[i] + "/installdir"), kValues[i % kValues.size()]) << kNames[i];
    }
    EXPECT_EQ(ini.value("Settings/latency"), "256");
    EXPECT_EQ(ini.value("Recent File List/File1"), "/home/u/a b,c.tavdoc");
    EXPECT_EQ(ini.value("rootvalue"), "in [General]");
    // The two extra groups are Settings and Recent File List. The root value adds none, although
    // it has a section in the file.
    EXPECT_EQ(ini.childGroups("").size(), names.size() + 2);
}

TEST(IniText, ValuesOfOtherTypesAndHandWrittenFormsRead) {
    struct Case {
        std::string line;
        std::optional<std::string> value;
    };
    // In the last but one line \x41 is hex for A, \102 is octal for B, and the unknown escape \q
    // gives nothing, hence "AB". A semicolon starts a comment only outside quotes, and the blank
    // between a quoted part and the text after it is dropped. Of two leading @ one remains.
    const std::vector<Case> cases{
        {"v = spaced around ", "spaced around"},
        {"v=/opt/alpha ; a comment", "/opt/alpha"},
        {"v=\"a;b\" joined", "a;bjoined"},
        {"v=a, b", "a, b"},
        {"v=@@at", "@at"},
        {"v=@ByteArray(/opt/bytes)", "/opt/bytes"},
        {"v=@Variant(\\0\\0\\0\\x7f)", std::nullopt},
        {"v=@Invalid()", std::nullopt},
        {"v=\\x41\\102\\q", "AB"},
        {"v=caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        const IniText ini("[S]\n" + c.line + "\n");
        // A typed value that has no text form, such as @Variant, is no problem in the file: the
        // line counts as read and only the value is empty.
        EXPECT_TRUE(ini.problems().empty()) << c.line;
        EXPECT_EQ(ini.value("S/v"), c.value) << c.line;
    }
}

TEST(IniText, LinesThatCannotBeReadAreNamedAndReadAsNothing) {
    struct Case {
        std::string file;
        // Counted from 1.
        int line;
        std::string reason;
        std::vector<std::string> groups;  // what is read
    };
    // The damage stays small. An unclosed quote costs its own line, and reading goes on at [B].
    // After a broken header the keys up to the next header belong to no section, so v=1 does not
    // turn up under another name. A section left without a readable value, like the first one in
    // the quote case, is not listed.
    const std::vector<Case> cases{
        {"[A]\nv=1\nnot a setting\n[B]\nv=2\n", 3, "neither a [section]", {"A", "B"}},
        {"[A]\nv=\"open\n[B]\nv=2\n[C]\nv=3\n", 2, "quote is not closed", {"B", "C"}},
        {"[A\nv=1\n[B]\nv=2\n", 1, "without its closing", {"B"}},
        {"[A] extra\nv=1\n[B]\nv=2\n", 1, "text after", {"B"}},
        {"[A]\n=1\n[B]\nv=2\n", 2, "without a name", {"B"}},
        {"[A]\nv=runs on\\\nnext=1\n", 2, "ends in a backslash", {"A"}},
    };
    for (const Case& c : cases) {
        const IniText ini(c.file);
        ASSERT_EQ(ini.problems().size(), 1u) << c.file;
        EXPECT_EQ(ini.problems()[0].line, c.line) << c.file;
        // Only a part of the reason is compared, so the rest of its wording may change.
        EXPECT_NE(ini.problems()[0].reason.find(c.reason), std::string::npos) << ini.problems()[0].reason;
        EXPECT_EQ(ini.childGroups(""), c.groups) << c.file;
    }
}

TEST(IniText, AChangeRewritesOnlyItsOwnLines) {
    // Holds what a careless rewrite would lose: a byte order mark, comments, blank lines, spaces
    // around the equals sign, two unreadable lines and a last line without an ending.
    const std::string file =
        "\xEF\xBB\xBF; catalogue kept by hand\n"
        "[General]\n"
        "owner=studio\n"
        "\n"
        "[Alpha]\n"
        "installdir = /opt/alpha ; moved in May\n"
        "this line is not a setting\n"
        "publisher=Somebody\n"
        "\n"
        "[Beta]\n"
        "# Beta's own note\n"
        "installdir=/opt/beta\n"
        "\n"
        "[Gamma]\n"
        "installdir=\"/opt/gamma\n"
        "[Delta]\n"
        "installdir=/opt/delta";  // no final line ending
    struct Case {
        const char* what;
        std::function<void(IniText&)> edit;
        std::string expected;
    };
    // Expected texts are made from the original by one substitution, so each byte outside it has
    // to match. If the text to replace is not found, std::string throws and the test fails instead
    // of comparing against an unchanged file.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = file;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    auto without = [&](const std::vector<std::string>& lines) {
        std::string text = file;
        for (const std::string& line : lines) text.erase(text.find(line), line.size());
        return text;
    };
    // A replaced value keeps the key as it was spelled, with the space before the equals sign, but
    // loses the comment behind the old value. A new section first ends the unfinished last line
    // and then adds a blank one, hence the two line breaks. It is called [%General] because the
    // plain [General] holds the root values, as the last case shows.
    const std::vector<Case> cases{
        {"a value replaced in place", [](IniText& i) { i.setValue("Alpha/installdir", "/usr/lib/vst"); },
         replaced("installdir = /opt/alpha ; moved in May\n", "installdir =/usr/lib/vst\n")},
        {"a value added to its section", [](IniText& i) { i.setValue("Beta/publisher", "Them"); },
         replaced("installdir=/opt/beta\n", "installdir=/opt/beta\npublisher=Them\n")},
        {"a section added at the end", [](IniText& i) { i.setValue("General/installdir", "/x"); },
         file + "\n\n[%General]\ninstalldir=/x\n"},
        {"a section removed with its blank line", [](IniText& i) { i.remove("Delta"); },
         without({"[Delta]\ninstalldir=/opt/delta"})},
        {"a section whose note stays keeps its header", [](IniText& i) { i.remove("Beta"); },
         without({"installdir=/opt/beta\n"})},
        {"a section with a line we cannot read keeps it", [](IniText& i) { i.remove("Alpha"); },
         without({"installdir = /opt/alpha ; moved in May\n", "publisher=Somebody\n"})},
        {"a root value added to [General]", [](IniText& i) { i.setValue("version", "2"); },
         replaced("owner=studio\n", "owner=studio\nversion=2\n")},
    };
    for (const Case& c : cases) {
        // Each case parses the file afresh, so no edit builds on another.
        IniText ini(file);
        c.edit(ini);
        EXPECT_EQ(ini.bytes(), c.expected) << c.what;
        EXPECT_EQ(ini.problems().size(), 2u) << c.what;  // the two unreadable lines are still there
    }
}

TEST(IniText, WindowsLineEndingsStayWindowsLineEndings) {
    IniText ini("[A]\r\nv=1\r\n");
    // The file's own line ending is used for the added line, and for the blank line and header of
    // the new section.
    ini.setValue("A/w", "2");
    ini.setValue("B/v", "3");
    EXPECT_EQ(ini.bytes(), "[A]\r\nv=1\r\nw=2\r\n\r\n[B]\r\nv=3\r\n");
    // The carriage return belongs to the line ending and must not show up in the value.
    EXPECT_EQ(ini.value("A/v"), "1");
}

TEST(IniText, GeneralInEveryLetterCaseIsItsOwnSection) {
    IniText ini;
    ini.setValue("rootvalue", "root");
    for (const char* name : {"General", "general", "GENERAL"}) ini.setValue(std::string(name) + "/installdir", name);
    // Capitals sort before small letters. The root value makes no group here, even though it is
    // stored in a section called [General].
    EXPECT_EQ(ini.childGroups(""), (std::vector<std::string>{"GENERAL", "General", "general"}));
    for (const char* name : {"General", "general", "GENERAL"})
        EXPECT_EQ(ini.value(std::string(name) + "/installdir"), name);
    EXPECT_EQ(ini.value("rootvalue"), "root");
    // Removal goes by the exact letter case, so the other two sections stay, and so does the root
    // value.
    EXPECT_TRUE(ini.remove("general"));
    EXPECT_EQ(ini.childGroups(""), (std::vector<std::string>{"GENERAL", "General"}));
    EXPECT_EQ(ini.value("rootvalue"), "root");
}
