#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"
#include "core/api/APIError.h"
#include "core/outbox/PendingTaskQueue.h"
#include "platform/dispatch/Spawn.h"
#include "platform/http/TransportError.h"
#include "support/Deferred.h"
#include "support/LogWatch.h"

namespace halvora::test {
namespace {

using nlohmann::json;

PendingTask queued(const std::string& name, std::int64_t project = 3) {
  return PendingTask{
      .localId = "offline_" + name, .projectId = project, .title = name, .createdAt = "2026-01-14 08:00:00"};
}

std::int64_t placeholderOf(const std::string& name) { return PendingTaskQueue::placeholderId("offline_" + name); }

std::string validation(const std::string& sentence) {
  return json{{"status", "error"}, {"remark", "validation_error"}, {"message", {{"error", {sentence}}}}}.dump();
}

class AppStateOfflineTasksTest : public AppStateFixture {
 protected:
  void SetUp() override {
    makeSignedIn();
    state->selectedProjectId.set(3);
    state->tasks.set({TaskItem{.id = 12, .title = "Design"}});
    fake.getTasksReply.always(R"({"status": "success", "tasks": [{"id": 12, "title": "Design"}]})");
    fake.log.clear();
  }
  bool create(std::optional<std::string> title = std::nullopt) {
    bool result = false;
    spawn([](AppState& s, std::optional<std::string> t, bool& out) -> Task<void> {
      out = co_await s.createTask(std::move(t));
    }(*state, std::move(title), result));
    run();
    return result;
  }
  void sync(bool kickFlush) {
    spawn(state->syncPendingTasks(kickFlush));
    run();
  }
};

TEST_F(AppStateOfflineTasksTest, CreationIsRefusedCreatedOrQueuedByTheServersAnswer) {
  enum class Outcome { refused, created, queued };
  struct Case {
    const char* name;
    std::variant<std::string, std::exception_ptr> reply;
    Outcome outcome;
    std::string banner;
  };
  const std::string sentence = R"({"message": {"error": ["The title is taken."]}})";
  const Case cases[] = {
      {"status error", R"({"status": "error", "message": {"error": ["The title is taken."]}})", Outcome::refused,
       "The title is taken."},
      {"status error without a reason", R"({"status": "error", "message": {"error": []}})", Outcome::refused,
       "Could not add the task"},
      {"created", R"({"data": {"task": {"id": 44}}})", Outcome::created, "Task added successfully"},
      {"422", std::make_exception_ptr(APIError::http(422, sentence)), Outcome::refused, "The title is taken."},
      {"408", std::make_exception_ptr(APIError::http(408, sentence)), Outcome::queued, "Task added successfully"},
      {"503", std::make_exception_ptr(APIError::http(503, std::nullopt)), Outcome::queued, "Task added successfully"},
      {"transport", std::make_exception_ptr(TransportError(TransportError::Kind::ConnectionFailed, "refused")),
       Outcome::queued, "Task added successfully"},
      {"no session", std::make_exception_ptr(APIError::noSession()), Outcome::queued, "Task added successfully"},
  };
  for (const Case& c : cases) {
    AppState& s = *state;
    s.newTaskTitle.set("  Write report \n");
    s.selectedTaskId.set(std::nullopt);
    s.tasks.set({TaskItem{.id = 12, .title = "Design"}});
    fake.pendingTasks.clear();
    if (const auto* body = std::get_if<std::string>(&c.reply)) {
      fake.createTaskReply.then(*body);
    } else {
      fake.createTaskReply.thenFail(std::get<std::exception_ptr>(c.reply));
    }
    fake.log.clear();
    const bool result = create();
    EXPECT_EQ(calls().front(), "createTask(3, Write report)") << c.name;
    EXPECT_EQ(result, c.outcome != Outcome::refused) << c.name;
    ASSERT_TRUE(s.banner()) << c.name;
    EXPECT_EQ(s.banner()->title, c.banner) << c.name;
    EXPECT_EQ(s.banner()->kind, c.outcome == Outcome::refused ? Banner::Kind::error : Banner::Kind::success);
    EXPECT_EQ(s.newTaskTitle(), c.outcome == Outcome::refused ? "  Write report \n" : "") << c.name;
    EXPECT_EQ(s.selectedTaskId(), c.outcome == Outcome::created ? std::optional<std::int64_t>(44) : std::nullopt);
    EXPECT_FALSE(s.isCreatingTask());
    ASSERT_EQ(fake.pendingTasks.size(), c.outcome == Outcome::queued ? 1u : 0u) << c.name;
    if (c.outcome == Outcome::queued) {
      const PendingTask& task = fake.pendingTasks.front();
      EXPECT_EQ(task.title, "Write report");
      EXPECT_EQ(task.createdAt, "2026-01-15 10:00:00") << "UTC on the server-aligned clock";
      ASSERT_EQ(task.localId.size(), 8u + 36u);
      EXPECT_TRUE(task.localId.starts_with("offline_"));
      EXPECT_EQ(task.localId.find_first_of("abcdef", 8), std::string::npos) << "upper-case UUID";
      ASSERT_EQ(s.tasks().size(), 2u);
      EXPECT_EQ(s.tasks()[0].id, PendingTaskQueue::placeholderId(task.localId));
      EXPECT_TRUE(s.tasks()[0].offline);
      EXPECT_EQ(ids(AppStateProbe::embeddedTasks(s)[3]), ids(s.tasks()));
    }
  }
}

TEST_F(AppStateOfflineTasksTest, ABlankTitleNoProjectOrACreationInFlightChangeNothing) {
  EXPECT_FALSE(create(" \n\t "));
  state->selectedProjectId.set(std::nullopt);
  EXPECT_FALSE(create("Task"));
  state->selectedProjectId.set(3);
  Deferred<std::string> reply;
  fake.createTaskReply.thenWait(reply);
  spawn([](AppState& s) -> Task<void> { co_await s.createTask("first"); }(*state));
  run();
  EXPECT_TRUE(state->isCreatingTask());
  EXPECT_FALSE(create("second"));
  EXPECT_EQ(fake.log.count("createTask"), 1u);
  reply.resolve("{}");
  run();
  EXPECT_FALSE(state->isCreatingTask());
}

TEST_F(AppStateOfflineTasksTest, ACreatedTaskIsSelectedOnlyWhileItsProjectIsStillShown) {
  Deferred<std::string> reply;
  fake.createTaskReply.thenWait(reply);
  spawn([](AppState& s) -> Task<void> { co_await s.createTask("Write report"); }(*state));
  run();
  state->selectProject(9);
  run();
  reply.resolve(R"({"data": {"task": {"id": 44}}})");
  run();
  EXPECT_EQ(state->selectedTaskId(), std::nullopt);
  EXPECT_EQ(fake.log.count("getTasks(3, false)"), 1u) << "its own project's list is still reloaded";
}

TEST_F(AppStateOfflineTasksTest, ASyncStopsAtTheFirstTaskTheServerDidNotAnswerForAndKicksAFlushOnlyWhenAsked) {
  for (bool kick : {false, true}) {
    fake.pendingTasks = {queued("A"), queued("B"), queued("C")};
    fake.createTaskReply.then(R"({"status": "success", "data": {"task": {"id": 41}}})");
    fake.createTaskReply.thenFailWith(APIError::http(500, std::nullopt));
    fake.log.clear();
    sync(kick);
    const std::string a = std::to_string(placeholderOf("A"));
    Calls expected = {"allPendingTasks", "sessionToken", "placeholderState(" + a + ")", "createTask(3, A)",
                      "recordResolved(offline_A, 41)", "removePendingTask(offline_A)", "retargetTask(" + a + ", 41)",
                      "getTasks(3, false)", "queuedChunkCount", "pendingTasksForProject(3)",
                      "placeholderState(" + std::to_string(placeholderOf("B")) + ")", "createTask(3, B)"};
    if (kick) expected.push_back("flush");
    expected.push_back("saveTasks(1, 3)");
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(fake.pendingTasks, (std::vector<PendingTask>{queued("B"), queued("C")}));
    EXPECT_FALSE(AppStateProbe::isSyncingPendingTasks(*state));
  }
}

TEST_F(AppStateOfflineTasksTest, TheServersAnswerDecidesWhetherATaskIsRefusedOrWaits) {
  struct Case {
    std::variant<std::string, std::exception_ptr> reply;
    std::optional<std::string> refusal;  // nothing: stays queued
  };
  const Case cases[] = {
      {validation("Default Task Section is missing"), std::nullopt},
      {validation("default task SECTION not found"), std::nullopt},
      {validation("Title is too long"), "Title is too long"},
      {R"({"status": "error", "remark": "validation_error"})", "refused"},
      {R"({"status": "error", "remark": "other"})", std::nullopt},
      {std::make_exception_ptr(APIError::http(400, std::nullopt)), "http_400"},
      {std::make_exception_ptr(APIError::http(404, std::nullopt)), "http_404"},
      {std::make_exception_ptr(APIError::http(409, std::string(R"({"message": "Duplicate"})"))), "Duplicate"},
      {std::make_exception_ptr(APIError::http(422, std::nullopt)), "http_422"},
      {std::make_exception_ptr(APIError::http(401, std::nullopt)), std::nullopt},
      {std::make_exception_ptr(APIError::http(500, std::nullopt)), std::nullopt},
      {std::make_exception_ptr(APIError::decode()), std::nullopt},
      // Its user's session ended while the request healed: it waits for them.
      {std::make_exception_ptr(APIError::sessionChanged()), std::nullopt},
  };
  for (const Case& c : cases) {
    fake.createTaskReply = ScriptedReply<std::string>("{}");
    fake.pendingTasks = {queued("A"), queued("B")};
    if (const auto* body = std::get_if<std::string>(&c.reply)) {
      fake.createTaskReply.then(*body);
    } else {
      fake.createTaskReply.thenFail(std::get<std::exception_ptr>(c.reply));
    }
    fake.createTaskReply.then(R"({"data": {"task": {"id": 50}}})");
    fake.reports.clear();
    fake.log.clear();
    sync(false);
    if (!c.refusal) {
      EXPECT_EQ(fake.pendingTasks.size(), 2u) << "it and the rest wait";
      EXPECT_EQ(fake.log.count("createTask"), 1u);
      continue;
    }
    EXPECT_TRUE(fake.pendingTasks.empty()) << *c.refusal << ": refused, and the pass goes on";
    EXPECT_EQ(fake.log.count("recordRefused(offline_A)"), 1u);
    ASSERT_EQ(fake.reports.size(), 1u);
    EXPECT_EQ(fake.reports[0].kind, "offline_task_refused");
    EXPECT_EQ(fake.reports[0].message, "Offline task refused by the server: " + *c.refusal);
    EXPECT_EQ(fake.reports[0].throttleKey, "offline-task-refused");
  }
}

TEST_F(AppStateOfflineTasksTest, ARefusedTaskThatIsTrackedStopsAndLeavesListsAndSelection) {
  AppState& s = *state;
  const std::int64_t placeholder = placeholderOf("A");
  fake.pendingTasks = {queued("A")};
  s.tasks.set({TaskItem{.id = placeholder, .title = "A", .offline = true}, TaskItem{.id = 12, .title = "Design"}});
  AppStateProbe::embeddedTasks(s)[3] = s.tasks();
  s.selectedTaskId.set(placeholder);
  s.toggleTracking();
  fake.createTaskReply.then(validation("Title is too long"));
  fake.getTasksReply.then(R"({"status": "error"})");  // the reload fails: the list stays as edited
  sync(false);
  EXPECT_FALSE(s.isTracking());
  EXPECT_EQ(s.selectedTaskId(), std::nullopt);
  EXPECT_EQ(AppStateProbe::lastTrackedTaskId(s), std::nullopt);
  EXPECT_EQ(ids(s.tasks()), (std::vector<std::int64_t>{12}));
  EXPECT_EQ(ids(AppStateProbe::embeddedTasks(s)[3]), (std::vector<std::int64_t>{12}));
  ASSERT_TRUE(s.banner());
  EXPECT_EQ(s.banner()->title, "Could not add \"A\": Title is too long");
}

TEST_F(AppStateOfflineTasksTest, AReplyWithoutAnIdResolvesByTitleButAFailedLookupKeepsTheTaskQueued) {
  fake.pendingTasks = {queued("A")};
  fake.createTaskReply.always(R"({"status": "success"})");
  fake.getTasksReply.thenFailWith(TransportError(TransportError::Kind::Timeout, "timed out"));
  sync(false);
  EXPECT_EQ(fake.pendingTasks.size(), 1u) << "a lookup that failed refuses nothing";
  ASSERT_EQ(fake.reports.size(), 1u);
  EXPECT_EQ(fake.reports[0].kind, "offline_task_no_id");
  using Context = decltype(fake.reports[0].context);
  EXPECT_EQ(fake.reports[0].context,
            (Context{{"project_id", ReportValue(std::int64_t{3})}, {"matched", ReportValue(false)}}));

  fake.getTasksReply.then(R"({"data": {"tasks": [{"id": 41, "title": "A"}, {"id": "57", "title": "A"},
                                                   {"id": 99, "title": "A "}, {"id": 98, "title": "a"}]}})");
  sync(false);
  EXPECT_TRUE(fake.pendingTasks.empty());
  EXPECT_EQ(fake.log.count("recordResolved(offline_A, 57)"), 1u);
  EXPECT_EQ(std::get<bool>(*fake.reports[1].context[1].second), true);

  fake.pendingTasks = {queued("B")};
  fake.getTasksReply.then(R"({"data": {"tasks": [{"id": 41, "title": "A"}]}})");
  sync(false);
  EXPECT_EQ(fake.log.count("recordRefused(offline_B)"), 1u) << "looked, found nothing";
  EXPECT_EQ(state->banner()->title, "Could not add \"B\": saved without an id");
}

TEST_F(AppStateOfflineTasksTest, ResolvingMovesTimesStartAndTimerToTheRealIdAndAnnouncesPlayAgain) {
  AppState& s = *state;
  const std::int64_t placeholder = placeholderOf("A");
  fake.pendingTasks = {queued("A")};
  s.tasks.set({TaskItem{.id = placeholder, .title = "A", .offline = true}});
  AppStateProbe::taskBaseTimes(s) = {{placeholder, 120}, {44, 30}};
  s.selectedTaskId.set(placeholder);
  s.toggleTracking();
  const double bump = AppStateProbe::taskRecencyBump(s).at(placeholder);
  fake.createTaskReply.then(R"({"data": {"task": {"id": "44"}}})");
  fake.log.clear();
  sync(false);
  const Calls made = calls();
  const auto retarget = std::ranges::find(made, "retargetTask(" + std::to_string(placeholder) + ", 44)");
  ASSERT_NE(retarget, made.end());
  EXPECT_EQ(*(retarget + 1), "emitPlay(3, 44, nil, nil)") << "the channel now carries the real id";
  EXPECT_EQ(AppStateProbe::taskBaseTimes(s)[44], 150);
  EXPECT_FALSE(AppStateProbe::taskBaseTimes(s).contains(placeholder));
  EXPECT_EQ(AppStateProbe::taskRecencyBump(s), (std::map<std::int64_t, double>{{44, bump}}));
  EXPECT_EQ(AppStateProbe::trackingTaskId(s), 44);
  EXPECT_EQ(AppStateProbe::lastTrackedTaskId(s), 44);
  EXPECT_EQ(s.selectedTaskId(), 44);
  EXPECT_EQ(AppStateProbe::resolvedPlaceholders(s)[placeholder], 44);
}

TEST_F(AppStateOfflineTasksTest, AnAlreadyResolvedPlaceholderLeavesTheQueueWithoutARequest) {
  fake.pendingTasks = {queued("A")};
  fake.placeholderStates.emplace(placeholderOf("A"), PlaceholderState::resolved(44));
  sync(true);
  const std::string a = std::to_string(placeholderOf("A"));
  EXPECT_EQ(calls(), (Calls{"allPendingTasks", "sessionToken", "placeholderState(" + a + ")",
                            "removePendingTask(offline_A)", "retargetTask(" + a + ", 44)", "flush"}));
}

TEST_F(AppStateOfflineTasksTest, APassRunsOnceAtATimeAndOnlyWithASession) {
  fake.pendingTasks = {queued("A")};
  Deferred<std::string> reply;
  fake.createTaskReply.thenWait(reply);
  spawn(state->syncPendingTasks(true));
  run();
  fake.pendingTasks.push_back(queued("B"));
  sync(true);
  reply.resolve(R"({"data": {"task": {"id": 41}}})");
  run();
  EXPECT_EQ(fake.log.count("createTask"), 1u) << "B was queued after the pass read the queue";
  EXPECT_EQ(fake.log.count("allPendingTasks"), 1u) << "the second call returned at once";

  fake.sessionTokenReply.then(std::nullopt);
  fake.log.clear();
  sync(true);
  EXPECT_EQ(calls(), (Calls{"allPendingTasks", "sessionToken"}));
}

}  // namespace
}  // namespace halvora::test
