// The catalogue as built from the machine-wide store, and the loading of a plug-in library by
// instrument name from it.
#include "instrument/InstrumentCatalogue.h"
#include "instrument/PluginLibrary.h"
#include "platform/RegistryStore.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/support/RecordedReports.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace instrumenttest;

namespace {

std::vector<std::string> catalogueNames() {
    std::vector<std::string> names;
    for (const auto& entry : InstrumentCatalogue::entries()) names.push_back(entry.name);
    return names;
}

std::string currentDirectory() { return std::filesystem::current_path().string(); }

}  // namespace

TEST(InstrumentCatalogue, QX40RIsListedAsQX_40RInAnyLetterCase) {
    TemporaryCatalogue catalogue({{"Tarvessa", "/opt/tarvessa"}, {"QX40R", "/opt/qx"}});
    // The comparison includes order: the entries come back sorted by name, although Tarvessa was
    // registered first, and the key QX40R is listed under the name QX-40R.
    EXPECT_EQ(catalogueNames(), (std::vector<std::string>{"QX-40R", "Tarvessa"}));
    EXPECT_EQ(InstrumentCatalogue::count(), 2);

    // This second catalogue is built while the first is still alive. It points the store at its
    // own folder, so only its one key is listed, and its destructor runs first and puts the first
    // one's folder back in the environment.
    TemporaryCatalogue lowerCase({{"qx40R", "/opt/qx"}});
    EXPECT_EQ(catalogueNames(), (std::vector<std::string>{"QX-40R"}));
    EXPECT_EQ(InstrumentCatalogue::find("qx-40r")->installDir, "/opt/qx");
}

TEST(InstrumentCatalogue, KeyWithoutInstallDirIsSkippedAndTheNextIsRead) {
    TemporaryCatalogue catalogue({{"Alpha", "/opt/alpha"}});
    // The key exists in the store but has only another value, so there is no install directory to
    // read. Gamma is added after it to show that reading goes on past the skipped key.
    catalogue.addWithoutInstallDir("Beta");
    catalogue.add("Gamma", "/opt/gamma");
    // A value that reads, even empty, is an entry.
    catalogue.add("Delta", "");
    EXPECT_EQ(catalogueNames(), (std::vector<std::string>{"Alpha", "Delta", "Gamma"}));
    EXPECT_EQ(InstrumentCatalogue::find("Delta")->installDir, "");
}

TEST(InstrumentCatalogue, FindIgnoresCaseAndFallsBackToTheFirstEntry) {
    TemporaryCatalogue catalogue({{"Alpha", "/opt/alpha"}, {"Tarvessa", "/opt/tarvessa"}});
    ASSERT_TRUE(InstrumentCatalogue::find("tarvessa").has_value());
    EXPECT_EQ(InstrumentCatalogue::find("tarvessa")->name, "Tarvessa");
    EXPECT_EQ(InstrumentCatalogue::find("TARVESSA")->installDir, "/opt/tarvessa");
    // An unknown name still gives an entry as long as there is one. A caller that needs an exact
    // match must compare the returned name, as has_value() alone does not tell a hit from the
    // fallback.
    EXPECT_EQ(InstrumentCatalogue::find("Unknown")->name, "Alpha");
}

TEST(InstrumentCatalogue, EmptyOrMissingStoreGivesNoEntry) {
    TemporaryCatalogue catalogue;
    EXPECT_EQ(InstrumentCatalogue::count(), 0);
    // With no entry there is no first one to fall back to, so this is the case where the optional
    // is empty.
    EXPECT_FALSE(InstrumentCatalogue::find("Tarvessa").has_value());
}

TEST(InstrumentCatalogue, RebuildReplacesEveryEntry) {
    TemporaryCatalogue catalogue({{"Alpha", "/opt/alpha"}});
    // Removing the key changes only the store. The process-wide list still holds Alpha until add()
    // below writes Beta and rebuilds, and a rebuild that merely appended would then list both.
    platform::openInstrumentCatalogueStore()->removeKey("Alpha");
    catalogue.add("Beta", "/opt/beta");
    EXPECT_EQ(catalogueNames(), (std::vector<std::string>{"Beta"}));
}

TEST(InstrumentName, OnlyPlainNamesAreNames) {
    for (const char* good : {"Nekobi-vst", "amsynth_vst", "QX-40R", "Tarvessa 2", "Name.with.dots", "Ünïcode"}) {
        EXPECT_TRUE(isValidInstrumentName(good)) << good;
    }
    // The strings are std::string so that the last one can carry its length: all 8 bytes count,
    // including the zero and what follows it, where a C string would end at "nul". Single dots
    // pass above, but two in a row are refused even inside a name, as in "x..y".
    for (const std::string& bad :
         {std::string(), std::string(".."), std::string("../evil"), std::string("a/b"),
          std::string("/usr/lib/vst/Nekobi-vst"), std::string("a\\b"), std::string("x..y"), std::string("tab\there"),
          std::string("new\nline"), std::string("del\x7f"), std::string("nul\0byte", 8)}) {
        EXPECT_FALSE(isValidInstrumentName(bad)) << bad;
    }
}

TEST(PluginLibrary, LoadsTheNamedLibraryFromTheInstallDirAndRestoresTheWorkingDirectory) {
    TemporaryCatalogue catalogue({{kFixtureName, kPluginDir}});
    const std::string before = currentDirectory();
    PluginLibrary library(InstrumentCatalogue::find(kFixtureName), kFixtureName);
    EXPECT_NE(library.module(), nullptr);
    EXPECT_NE(library.entryPoint(), nullptr);
    // The library object is still alive here, so the working directory must already be back when
    // the constructor returns, not only after destruction.
    EXPECT_EQ(currentDirectory(), before);
}

TEST(PluginLibrary, LibraryThatDoesNotLoadReportsTheLoadersErrorAndRestoresTheWorkingDirectory) {
    // The folder itself exists and only the file is absent, so the load gets as far as the loader
    // and fails there.
    TemporaryCatalogue catalogue({{"Missing", kPluginDir}});
    testsupport::RecordedReports reported;
    const std::string before = currentDirectory();
    PluginLibrary library(InstrumentCatalogue::find("Missing"), "Missing");
    EXPECT_EQ(library.module(), nullptr);
    EXPECT_EQ(library.entryPoint(), nullptr);
    EXPECT_EQ(currentDirectory(), before);
    // Stops the test unless there is exactly one report, since the lines below index the first.
    ASSERT_EQ(reported.reports.size(), 1u);
    EXPECT_EQ(reported.reports[0].problem, platform::Problem::PluginLibraryNotLoaded);
    EXPECT_NE(reported.reports[0].detail.find("Missing.so"), std::string::npos) << reported.reports[0].detail;
}

// Four ways to have nowhere to load from share one recorder: a folder that does not exist, no
// catalogue entry, an empty install directory, and a name that is a path. Unlike a failure in the
// loader, none of them may produce a report.
TEST(PluginLibrary, NothingIsLoadedOrReportedWithoutAPlaceToLoadFrom) {
    testsupport::RecordedReports reported;
    const std::string before = currentDirectory();
    {
        TemporaryCatalogue catalogue({{kFixtureName, "/nonexistent/install/dir"}});
        PluginLibrary library(InstrumentCatalogue::find(kFixtureName), kFixtureName);
        EXPECT_EQ(library.module(), nullptr);
    }
    {
        // An empty optional is what find() gives when the catalogue has no entry.
        PluginLibrary library(std::nullopt, kFixtureName);
        EXPECT_EQ(library.module(), nullptr);
    }
    {
        TemporaryCatalogue catalogue({{kFixtureName, ""}});
        PluginLibrary library(InstrumentCatalogue::find(kFixtureName), kFixtureName);
        EXPECT_EQ(library.module(), nullptr);
    }
    {
        // A name that is a path loads nothing, even where the path would lead to a library.
        const std::string nested = kPluginDir + "/nested";
        // The folder has to exist, or the load would stop at the missing directory and the name
        // would not be what is tested. From here "../" plus the fixture's name leads to the real
        // fixture library.
        std::filesystem::create_directories(nested);
        TemporaryCatalogue catalogue({{kFixtureName, nested}});
        PluginLibrary library(InstrumentCatalogue::find(kFixtureName), "../" + kFixtureName);
        EXPECT_EQ(library.module(), nullptr);
    }
    EXPECT_TRUE(reported.reports.empty());
    EXPECT_EQ(currentDirectory(), before);
}

TEST(PluginLibrary, LibraryWithoutMainHasNoEntryPointAndReportsNothing) {
    TemporaryCatalogue catalogue({{kFixtureNoEntryName, kPluginDir}});
    testsupport::RecordedReports reported;
    PluginLibrary library(InstrumentCatalogue::find(kFixtureNoEntryName), kFixtureNoEntryName);
    // The handle is needed for the symbol lookup below, so the test cannot go on without it.
    ASSERT_NE(library.module(), nullptr);
    EXPECT_EQ(library.entryPoint(), nullptr);
    EXPECT_TRUE(reported.reports.empty());

    // While the loader mapped it, the install directory was the working directory.
    void* symbol = ::dlsym(library.module(), "fixtureWorkingDirectoryAtLoad");
    ASSERT_NE(symbol, nullptr);
    FixtureTextProc workingDirectoryAtLoad = nullptr;
    // Copies the address bytes because dlsym returns an object pointer and the target is a
    // function pointer. Both must have the same size, as they do on POSIX systems.
    std::memcpy(&workingDirectoryAtLoad, &symbol, sizeof(symbol));
    // Both sides are made canonical so that a symbolic link or a relative part in either spelling
    // does not make the same folder look different.
    EXPECT_EQ(std::filesystem::canonical(workingDirectoryAtLoad()), std::filesystem::canonical(kPluginDir));
}
