// The JACK test server itself: it leaves the environment as it found it, and one that does not
// start says why in jackd's own words.
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/jack/JackServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

TEST(JackServer, ServesUnderItsOwnNameAndPutsTheEnvironmentBack) {
    const testsupport::ScopedEnvironment before{"JACK_DEFAULT_SERVER", "tvtest-users-own"};
    const testsupport::ScopedEnvironment noStart{"JACK_NO_START_SERVER"};
    {
        testsupport::JackServer server;
        ASSERT_TRUE(server.running()) << server.failure();
        EXPECT_TRUE(server.failure().empty());
        EXPECT_EQ(environment("JACK_DEFAULT_SERVER"), server.name());
        EXPECT_EQ(testsupport::runCommand({"jack_lsp"}), 0) << "a client finds it by the name it set";
        server.stop();
        EXPECT_FALSE(server.running());
        EXPECT_NE(server.failure().find("stopped"), std::string::npos) << server.failure();
    }
    EXPECT_EQ(environment("JACK_DEFAULT_SERVER"), "tvtest-users-own");
    EXPECT_EQ(environment("JACK_NO_START_SERVER"), std::nullopt);
}

TEST(JackServer, AReplacementKeepsItsNameWhenTheOneItReplacedGoes) {
    auto server = std::make_unique<testsupport::JackServer>();
    ASSERT_TRUE(server->running()) << server->failure();
    server->stop();
    // The new server starts before the old one is destroyed.
    server = std::make_unique<testsupport::JackServer>();
    ASSERT_TRUE(server->running()) << server->failure();
    EXPECT_EQ(environment("JACK_DEFAULT_SERVER"), server->name());
    EXPECT_EQ(testsupport::runCommand({"jack_lsp"}), 0);
}

TEST(JackServer, OneThatDoesNotStartGivesJackdsOwnReason) {
    // jackd refuses to start once killed servers have filled its table of names; filling the
    // real table would stop every other server on the machine, so a stand-in says it instead.
    testsupport::TempDirectory bin;
    std::ofstream(bin.file("jackd")) << "#!/bin/sh\n"
                                        "echo 'jackdmp 1.9.21'\n"
                                        "echo 'Too many servers already active' >&2\n"
                                        "exit 255\n";
    std::filesystem::permissions(bin.file("jackd"), std::filesystem::perms::owner_all);
    const testsupport::ScopedEnvironment path{"PATH", bin.path() + ":" + std::getenv("PATH")};
    testsupport::JackServer server;
    EXPECT_FALSE(server.running());
    EXPECT_NE(server.failure().find("Too many servers already active"), std::string::npos) << server.failure();
    EXPECT_NE(server.failure().find(server.name()), std::string::npos) << server.failure();
}

}  // namespace
