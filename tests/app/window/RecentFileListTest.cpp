// The recent-file list: order, duplicates, capacity, the profile's values and the menu labels.

#include "app/window/RecentFileList.h"

#include "platform/RegistryStore.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

namespace {

// Twelve paths go into a list of ten, so the two oldest fall off: index 0 holds 12 and index 9
// holds 12 - 9 = 3.
TEST(ShellRecentFilesTest, NewestFirstWithoutDuplicatesAndAtMostTen) {
    RecentFileList list;
    for (int i = 1; i <= 12; ++i) list.add("/d/" + std::to_string(i) + ".tavdoc");
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list.at(0), "/d/12.tavdoc");
    EXPECT_EQ(list.at(9), "/d/3.tavdoc");
    // Adding a path already in the list moves it to the front instead of storing it twice, so the
    // size stays 10 and 12 slips to index 1.
    list.add("/d/7.tavdoc");
    EXPECT_EQ(list.size(), 10);
    EXPECT_EQ(list.at(0), "/d/7.tavdoc");
    EXPECT_EQ(list.at(1), "/d/12.tavdoc");
    // The first call takes out 7. The indexes -1 and 42 lie outside the list and must change
    // nothing, which leaves 9 entries.
    list.remove(0);
    list.remove(-1);
    list.remove(42);
    EXPECT_EQ(list.size(), 9);
    EXPECT_EQ(list.at(0), "/d/12.tavdoc");
}

TEST(ShellRecentFilesTest, TheProfileKeepsFileOneToFileTen) {
    testsupport::TempDirectory dir;
    const std::string file = dir.file("profile.conf");
    RecentFileList list;
    list.add("/a.tavdoc");
    list.add("/b.tavdoc");
    ASSERT_TRUE(list.save(*platform::openIniRegistryStore(file)));
    // A store opened anew shows what reached the file, not what the saving store still had in
    // memory.
    auto store = platform::openIniRegistryStore(file);
    EXPECT_EQ(store->readText("Recent File List", "File1"), "/b.tavdoc");
    EXPECT_EQ(store->readText("Recent File List", "File2"), "/a.tavdoc");
    // File3 and File4 are missing on purpose: loading must step over the gap instead of stopping
    // at it, so File5 ends up at index 2.
    store->writeText("Recent File List", "File5", "/stale.tavdoc");

    RecentFileList loaded;
    loaded.load(*store);
    EXPECT_EQ(loaded.paths(), (std::vector<std::string>{"/b.tavdoc", "/a.tavdoc", "/stale.tavdoc"}));
    // With two entries left, saving must also delete the values beyond them; otherwise the removed
    // path would come back at the next load. The check expects nullopt, an absent value, not an
    // empty one.
    loaded.remove(2);
    ASSERT_TRUE(loaded.save(*store));
    EXPECT_EQ(platform::openIniRegistryStore(file)->readText("Recent File List", "File5"), std::nullopt);
}

TEST(ShellRecentFilesTest, AnyFileNameComesBackFromTheProfileByteForByte) {
    testsupport::TempDirectory dir;
    const std::string file = dir.file("profile.conf");
    // Latin-1 bytes, a line break, a leading '%', a percent sign, plain UTF-8.
    const std::vector<std::string> paths{"/m\xfasica/caf\xe9.tavdoc", "/two\nlines.tavdoc", "%41.tavdoc",
                                         "/100%41.tavdoc", "/caf\xc3\xa9.tavdoc"};
    RecentFileList list;
    // Each add goes to the front, so adding from last to first leaves the list in the order of
    // paths, with the UTF-8 name as File5.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) list.add(*it);
    ASSERT_TRUE(list.save(*platform::openIniRegistryStore(file)));
    RecentFileList loaded;
    loaded.load(*platform::openIniRegistryStore(file));
    EXPECT_EQ(loaded.paths(), paths);
    // A UTF-8 path is kept as it always was.
    EXPECT_EQ(platform::openIniRegistryStore(file)->readText("Recent File List", "File5"), "/caf\xc3\xa9.tavdoc");
}

// A path that fits is kept. Otherwise the middle folders give way to "...", keeping as many
// trailing folders as fit: "/home/.../deep/song.tavdoc" has 26 characters, and "very/" would make
// it 31. If the name does not fit behind "/home/.../", it stands alone, cut at 30. The path with
// 日本 has 27 characters but 34 bytes in UTF-8 and still stays whole.
TEST(ShellRecentFilesTest, LabelsAreShortenedToThirtyCharacters) {
    struct Case {
        std::string path;
        std::string shortened;
    };
    const std::vector<Case> cases{
        {"/short/song.tavdoc", "/short/song.tavdoc"},
        {"/home/user/music/projects/very/deep/song.tavdoc", "/home/.../deep/song.tavdoc"},
        {"/home/user/a-very-long-file-name-indeed.tavdoc", "a-very-long-file-name-indeed.t"},
        {"/home/user/music/twenty-chars-name.tavdoc", "twenty-chars-name.tavdoc"},
        // Lengths count characters, not bytes, and a cut never splits a character.
        {"/home/\u00e9l\u00e8ve/m\u00fcsik/\u65e5\u672c.tavdoc",
         "/home/\u00e9l\u00e8ve/m\u00fcsik/\u65e5\u672c.tavdoc"},
        {"/home/user/" + std::string(30, 'x') + "/\u00e9t\u00e9 \u00e0 la plage, encore une fois.tavdoc",
         "\u00e9t\u00e9 \u00e0 la plage, encore une foi"},
        {"/home/\u00e9l\u00e8ve/a/b/c/d/e/f/g/h/\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9.tavdoc",
         "/home/.../g/h/\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9.tavdoc"},
    };
    for (const Case& c : cases) {
        const std::string shortened = RecentFileList::abbreviate(c.path, 30);
        EXPECT_EQ(shortened, c.shortened) << c.path;
    }
    // Labels count from 1, and the tenth puts its mnemonic on the 0 of "10". An ampersand in the
    // path is doubled because Qt would take a single one as a mnemonic mark.
    EXPECT_EQ(RecentFileList::menuLabel(0, "/a.tavdoc"), "&1 /a.tavdoc");
    EXPECT_EQ(RecentFileList::menuLabel(9, "/a&b.tavdoc"), "1&0 /a&&b.tavdoc");
}

}  // namespace
