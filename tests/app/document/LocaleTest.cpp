// The document's numbers are the same bytes whatever the user's locale: a program whose locale
// writes "0,5" for one half (as Qt programs take the user's locale at start) still writes and reads "0.5".

#include "app/document/DocumentFormat.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// A locale whose decimal point is a comma, compiled into a folder of our own (with the plain
// ASCII character map, which compiles at once): the machine need not have one installed.
class CommaLocale {
public:
    CommaLocale() {
        const std::string source = folder_.file("comma.def");
        std::ofstream(source) << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                                 "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3\nEND LC_NUMERIC\n";
        // It warns about (and exits 1 for) the categories left out; whether it worked shows below.
        testsupport::runCommand({"localedef", "-c", "-i", source, "-f", "ANSI_X3.4-1968", folder_.file("xx_XX")});
        ::setenv("LOCPATH", folder_.path().c_str(), 1);
        active_ = std::setlocale(LC_NUMERIC, "xx_XX") != nullptr;
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        ::unsetenv("LOCPATH");
    }
    bool active() const { return active_; }

private:
    testsupport::TempDirectory folder_;
    bool active_ = false;
};

TEST(DocumentLocale, NumbersUseAPointInALocaleWithADecimalComma) {
    CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "localedef could not build a locale";
    char printed[32];
    std::snprintf(printed, sizeof printed, "%g", 0.5);
    ASSERT_EQ(std::string("0,5"), printed) << "the locale should be in force";

    StandaloneDocument document;
    document.instrumentName = "Tarvessa";
    document.stateKind = static_cast<int>(DocumentStateKind::Parameters);
    document.parameters = {0.5f, 1234.5f};
    const std::string bytes = encodeDocument(document);
    EXPECT_NE(std::string::npos, bytes.find("2 0.5 1234.5 25 "));

    const auto read = decodeDocument(bytes);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(document.parameters, read->parameters);
}

}  // namespace
