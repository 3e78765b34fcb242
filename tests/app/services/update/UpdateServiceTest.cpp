#include "app/services/update/UpdateService.h"

#include <gtest/gtest.h>

#include "app/services/update/UpdateManifest.h"
#include "platform/json/JsonError.h"
#include "support/FakeClock.h"
#include "support/FakeHttpClient.h"
#include "support/ScopedEnv.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

TEST(UpdateServiceTest, CompareVersionsOrdersCoresThenSuffixes) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  for (const Case& c : {
           Case{"1.2", "1.2.0", 0},
           Case{"1.3.0-beta", "1.3.0", -1},
           Case{"1.3.0", "1.3.0-beta", 1},
           Case{"V1.4", "1.3.9", 1},
           Case{" v2.0.10 ", "2.0.9", 1},
           Case{"1.3.x", "1.3.0", 0},
           Case{"1.0-rc.2", "1.0-rc.10", 1},  // suffixes compare as text
           Case{"1.2-", "1.2", -1},           // a "-" makes a suffix, even an empty one
           Case{"", "0", 0},
           Case{"", "0.0.1", -1},
           Case{"1..2", "1.2", 0},
           Case{"+3", "3", 0},
           Case{"99999999999999999999", "0", 0},  // beyond any integer: not a number
       }) {
    EXPECT_EQ(UpdateService::compareVersions(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

TEST(UpdateServiceTest, TheFeedComesFromTheEnvironmentTrimmedElseTheBuiltInOne) {
  test::FakeClock clock;
  test::TestExecutor main{clock};
  test::FakeHttpClient http;
  UpdateService service({.http = http,
                         .main = main,
                         .requestQuit = {},
                         .builtInFeed = "https://built.in/update/mac-zelt/",
                         .executable = "/nowhere/bin/halvora",
                         .cacheHome = "/nowhere",
                         .startInstaller = {}});
  struct Case {
    std::optional<std::string> variable;
    std::optional<std::string> expected;
  };
  for (const Case& c : {
           Case{" \thttps://h.test/x/ \t", "https://h.test/x"},
           Case{"https://h.test/x//", "https://h.test/x/"},  // one slash only
           Case{"", "https://built.in/update/mac-zelt"},
           Case{std::nullopt, "https://built.in/update/mac-zelt"},
           Case{"   ", ""},
       }) {
    std::optional<test::ScopedEnv> env;
    if (c.variable) env.emplace("QRN_UPDATE_FEED_URL", *c.variable);
    else unsetenv("QRN_UPDATE_FEED_URL");
    EXPECT_EQ(service.resolveFeedURL(), c.expected) << c.variable.value_or("(unset)");
  }
}

TEST(UpdateServiceTest, TheArchiveKeepsItsNameOnlyWhenItIsAPlainFileNameOfItsOwn) {
  struct Case {
    std::optional<std::string> path;
    const char* expected;
  };
  for (const Case& c : {
           Case{std::nullopt, "Halvora-update.zip"},
           Case{"", "Halvora-update.zip"},
           Case{"x/", "Halvora-update.zip"},
           Case{".", "Halvora-update.zip"},
           Case{"x/..", "Halvora-update.zip"},
           Case{"apply-update.sh", "Halvora-update.zip"},
           Case{"v/apply-update.log", "Halvora-update.zip"},
           Case{"extracted", "Halvora-update.zip"},
           Case{"a/../b", "b"},
           Case{"builds/Halvora-2.1.zip", "Halvora-2.1.zip"},
       }) {
    EXPECT_EQ(UpdateService::archiveFileName(c.path), c.expected) << c.path.value_or("(absent)");
  }
}

TEST(UpdateServiceTest, AManifestDecodesWholeOrNotAtAll) {
  const UpdateManifest full = UpdateManifest::decode(
      R"({"version":"2.1","path":"p/a.zip","url":"https://h/a.zip","sha256":"AB","size":12,"notes":"n",)"
      R"("mandatory":true,"extra":[1]})");
  EXPECT_EQ(full, (UpdateManifest{.version = "2.1",
                                  .path = "p/a.zip",
                                  .url = "https://h/a.zip",
                                  .sha256 = "AB",
                                  .size = 12,
                                  .notes = "n",
                                  .mandatory = true}));
  EXPECT_EQ(UpdateManifest::decode(full.encode()), full);
  EXPECT_EQ(UpdateManifest{.version = "1"}.encode(), R"({"version":"1"})");

  for (const char* text : {R"({"path":"a"})", R"({"version":2})", R"({"version":"2","path":1})",
                           R"({"version":"2","url":false})", R"({"version":"2","sha256":[]})",
                           R"({"version":"2","size":"12"})", R"({"version":"2","size":1.5})",
                           R"({"version":"2","notes":{}})", R"({"version":"2","mandatory":1})", R"(["version"])",
                           "not json"}) {
    EXPECT_THROW(UpdateManifest::decode(text), JsonError) << text;
  }
}

}  // namespace
}  // namespace halvora
