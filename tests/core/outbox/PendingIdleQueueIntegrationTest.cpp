#include "core/outbox/PendingIdleQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/outbox/PendingTaskQueue.h"
#include "core/store/StoreFile.h"
#include "support/APIClientHarness.h"
#include "support/LogWatch.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::Answer;
using Labels = std::vector<std::string>;

constexpr const char* kIdlePath = "/api/tracks/store-idle-track";

// A report named by its start time; the label is all the tests compare.
IdleTrackRequest idle(const std::string& label, std::optional<std::int64_t> taskId = 5) {
  return IdleTrackRequest{.projectId = 3,
                          .taskId = taskId,
                          .idleStartedAt = label,
                          .idleEndedAt = label + "+",
                          .timeInSeconds = 240,
                          .resumed = true};
}

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A signed-in client against a loopback server that accepts every idle
// report unless a test scripts another answer, and a queue over a support
// folder of its own.
class PendingIdleQueueIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.server.handle("POST", kIdlePath, [](const test::Recorded&) { return Answer{.body = "{}"}; });
    h.client.setSession(test::numberedSession(1));  // user 42
  }

  PendingIdleQueue& queue() {
    if (!queue_) queue_ = std::make_unique<PendingIdleQueue>(support.path(), h.client, h.user, tasks, h.clock);
    return *queue_;
  }
  // A fresh instance over the same folder: what the next run finds.
  PendingIdleQueue& restarted() {
    queue_.reset();
    return queue();
  }

  // The reports the server received, as label + ":" + task id ("-" for none).
  Labels posted() const {
    Labels out;
    for (const auto& request : h.requestsTo(kIdlePath)) {
      const json body = json::parse(request.body);
      out.push_back(body.at("idle_started_at").get<std::string>() + ":" +
                    (body.contains("task_id") ? body.at("task_id").dump() : "-"));
    }
    return out;
  }
  // The labels the queue file holds, in order; empty when there is no file.
  Labels stored() const {
    Labels out;
    if (!fs::exists(file())) return out;
    for (const json& item : json::parse(readText(file()))) {
      out.push_back(item.at("request").at("idle_started_at").get<std::string>());
    }
    return out;
  }
  fs::path file() const { return support.path() / "pending-idle-zelt.json"; }

  test::APIClientHarness h;
  test::TempDir support;
  PendingTaskQueue tasks{support.path(), h.clock};

 private:
  std::unique_ptr<PendingIdleQueue> queue_;
};

TEST_F(PendingIdleQueueIntegrationTest, SendsOnlyWhatTheSignedInUserMaySend) {
  struct Row {
    const char* name;
    std::optional<std::int64_t> signedIn;
    Labels posted;
    Labels left;
  };
  const Row rows[] = {
      {"user 7 signed in", 7, {"R1:5", "R3:5"}, {"R2"}},
      {"no user known", std::nullopt, {"R1:5", "R2:5", "R3:5"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir folder;
    PendingTaskQueue noTasks{folder.path(), h.clock};
    PendingIdleQueue queue(folder.path(), h.client, h.user, noTasks, h.clock);
    const std::size_t before = h.requestsTo(kIdlePath).size();
    queue.enqueue(idle("R1"), 7);
    queue.enqueue(idle("R2"), 9);
    queue.enqueue(idle("R3"), std::nullopt);
    h.user.setUserId(row.signedIn);

    queue.drain();

    Labels sent = posted();
    EXPECT_EQ(Labels(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()), row.posted);
    const fs::path queueFile = folder.path() / "pending-idle-zelt.json";
    Labels left;
    if (fs::exists(queueFile)) {
      for (const json& item : json::parse(readText(queueFile))) {
        left.push_back(item.at("request").at("idle_started_at").get<std::string>());
      }
    }
    EXPECT_EQ(left, row.left);
  }
}

TEST_F(PendingIdleQueueIntegrationTest, PlaceholderTasksWaitAndAreRetargetedOnlyInTheCopySent) {
  const std::int64_t waiting = PendingTaskQueue::placeholderId("local-waiting");
  const std::int64_t refused = PendingTaskQueue::placeholderId("local-refused");
  queue().enqueue(idle("A", waiting), 42);
  queue().enqueue(idle("B", refused), 42);
  queue().enqueue(idle("C", 0), 42);
  tasks.recordRefused("local-refused");

  queue().drain();
  // A waits for its task; B goes without a task; task id 0 is no placeholder.
  EXPECT_EQ(posted(), (Labels{"B:-", "C:0"}));
  EXPECT_EQ(stored(), Labels{"A"});

  // Refused once resolved: the stored report keeps its placeholder.
  tasks.recordResolved("local-waiting", 512);
  h.server.script("POST", kIdlePath, Answer{.status = 500});
  queue().drain();
  EXPECT_EQ(json::parse(readText(file()))[0]["request"]["task_id"], waiting);

  queue().drain();
  EXPECT_EQ(posted(), (Labels{"B:-", "C:0", "A:512", "A:512"}));
  EXPECT_FALSE(fs::exists(file()));
}

// Answers that can only be refused again keep the report but let the rest
// go; every other failure ends the drain with the report and all behind it
// queued.
TEST_F(PendingIdleQueueIntegrationTest, FailureOfTheSecondPost) {
  struct Row {
    const char* name;
    Answer answer;
    Labels left;
    const char* logged;
  };
  const Row rows[] = {
      {"500 stops", {.status = 500}, {"B", "C"}, "INFO IdleQueue: delivery failed ("},
      {"503 stops", {.status = 503}, {"B", "C"}, "INFO IdleQueue: delivery failed ("},
      {"dropped connection stops", {.drop = true}, {"B", "C"}, "INFO IdleQueue: delivery failed ("},
      {"400 goes on", {.status = 400}, {"B"}, "WARN IdleQueue: server refused queued idle report B → B+"},
      {"404 goes on", {.status = 404}, {"B"}, "WARN IdleQueue: server refused queued idle report B → B+"},
      {"409 goes on", {.status = 409}, {"B"}, "WARN IdleQueue: server refused queued idle report B → B+"},
      {"422 goes on", {.status = 422}, {"B"}, "WARN IdleQueue: server refused queued idle report B → B+"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir folder;
    PendingIdleQueue queue(folder.path(), h.client, h.user, tasks, h.clock);
    queue.enqueue(idle("A"), 42);
    queue.enqueue(idle("B"), 42);
    queue.enqueue(idle("C"), 42);
    h.server.script("POST", kIdlePath, Answer{.body = "{}"});
    h.server.script("POST", kIdlePath, row.answer);
    test::LogWatch log("IdleQueue: ");

    queue.drain();

    Labels left;
    for (const json& item : json::parse(readText(folder.path() / "pending-idle-zelt.json"))) {
      left.push_back(item.at("request").at("idle_started_at").get<std::string>());
    }
    EXPECT_EQ(left, row.left);
    const std::vector<std::string> entries = log.entries();
    const auto failures =
        std::ranges::count_if(entries, [&](const std::string& entry) { return entry.starts_with(row.logged); });
    EXPECT_EQ(failures, 1) << ::testing::PrintToString(entries);
  }
}

TEST_F(PendingIdleQueueIntegrationTest, WithoutASessionNothingIsPostedOrChanged) {
  queue().enqueue(idle("A"), 42);
  const std::string before = readText(file());
  h.logout();

  queue().drain();

  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(readText(file()), before);
}

TEST_F(PendingIdleQueueIntegrationTest, FileFollowsTheQueueAcrossRestarts) {
  EXPECT_FALSE(fs::exists(file()));
  queue().enqueue(idle("A"), std::nullopt);
  queue().enqueue(idle("B", -77), 9);

  const json stored = json::parse(readText(file()));
  EXPECT_EQ(stored, (json{{{"request", idle("A")}}, {{"userId", 9}, {"request", idle("B", -77)}}}));
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // The next run reads the file; the report without a user goes out for
  // whoever is signed in, then the file goes with the last report.
  h.user.setUserId(9);
  restarted().drain();
  EXPECT_EQ(posted(), Labels{"A:5"});
  EXPECT_EQ(this->stored(), Labels{"B"});
}

TEST_F(PendingIdleQueueIntegrationTest, LastDeliveryDeletesTheFile) {
  queue().enqueue(idle("A"), 42);
  ASSERT_TRUE(fs::exists(file()));
  queue().drain();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(posted(), Labels{"A:5"});
}

TEST_F(PendingIdleQueueIntegrationTest, UndecodableFileIsCopiedAsideBeforeTheFirstRewrite) {
  struct Row {
    const char* name;
    std::string content;
  };
  const Row rows[] = {
      {"not JSON", "[{\"request\":"},
      {"not a list", R"({"request":{}})"},
      {"an item without request", R"([{"userId":1}])"},
      {"a malformed report", R"([{"request":{"idle_started_at":"x"}}])"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir folder;
    const fs::path target = folder.path() / "pending-idle-zelt.json";
    { std::ofstream(target) << row.content; }
    test::LogWatch log("IdleQueue: pending-idle-zelt.json could not be decoded");
    PendingIdleQueue queue(folder.path(), h.client, h.user, tasks, h.clock);

    queue.enqueue(idle("N"), 42);

    EXPECT_EQ(readText(StoreFile::corruptCopyPath(target, h.clock.now())), row.content);
    EXPECT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(json::parse(readText(target)).size(), 1u);
  }
}

TEST_F(PendingIdleQueueIntegrationTest, MemoryStaysAuthoritativeWhenTheFileCannotBeWritten) {
  {
    test::ScopedSyscalls fault;
    fault.table.rename = [](const char*, const char*) {
      errno = EIO;
      return -1;
    };
    queue().enqueue(idle("A"), 42);
  }
  EXPECT_FALSE(fs::exists(file()));
  queue().drain();
  EXPECT_EQ(posted(), Labels{"A:5"});
}

}  // namespace
}  // namespace halvora
