#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/models/IdleTrackRequest.h"
#include "core/models/QueuedIdleTrack.h"
#include "core/models/Session.h"
#include "core/models/TrackPayload.h"
#include "platform/json/JsonError.h"
#include "platform/json/JsonFields.h"

namespace halvora {
namespace {

using nlohmann::json;

// Full samples with a distinct value in every field, so a key written or read
// into the wrong field shows up.
json bucketSample(int minute) {
  return {{"started_at", "2026-01-15 10:0" + std::to_string(minute) + ":00"},
          {"ended_at", "2026-01-15 10:0" + std::to_string(minute + 1) + ":00"},
          {"keyboard", 21 + minute},
          {"mouse", 32 + minute},
          {"overall", 43 + minute},
          {"tracked", 54 + minute},
          {"input_tracked", 45 + minute},
          {"total_time", 60 - minute}};
}

json appSample() {
  return {{"appName", "Firefox"}, {"name", "Firefox Web"}, {"seconds", 301}, {"url", "https://a.example/x"}};
}

json urlSample() {
  return {{"appName", "Chromium"},          {"name", "Chromium Web"},
          {"website", "https://b.example"}, {"url", "https://b.example:8443/y"},
          {"seconds", 122},                 {"title", "Inbox"}};
}

json trackSample() {
  return {{"project_id", 41},
          {"task_id", -17},  // a placeholder task id must survive as is
          {"started_at", "2026-01-15 10:00:00"},
          {"ended_at", "2026-01-15 10:10:00"},
          {"time_in_seconds", 600},
          {"total_time", 601},
          {"mouse_counts", 310},
          {"keyboard_counts", 220},
          {"subtract_seconds", 95},
          {"tracked", 480},
          {"input_tracked", 400},
          {"overall", 450},
          {"tracking_session_id", "SESSION-1"},
          {"prev_hash", std::string(64, '0')},
          {"chunk_hash", "9f86d081884c7d65"},
          {"activity_minutes", {bucketSample(2), bucketSample(1)}},  // order is not by value
          {"apps", {appSample(), {{"appName", "Terminal"}, {"name", "Terminal"}, {"seconds", 7}}}},
          {"urls", {urlSample(), {{"appName", "Chromium"}, {"name", "Chromium"}, {"website", "http://c.example"},
                                  {"url", "http://c.example/"}, {"seconds", 3}}}}};
}

json idleSample() {
  return {{"project_id", 8},
          {"task_id", -2},
          {"idle_started_at", "2026-01-15 11:00:00"},
          {"idle_ended_at", "2026-01-15 11:04:00"},
          {"time_in_seconds", 240},
          {"resumed", true}};
}

json sessionSample() {
  return {{"accessToken", "17|access"},
          {"refreshToken", "refresh"},
          {"userId", 903},
          {"email", "a@b.example"},
          {"name", "Ann"},
          {"expiresAt", 1765000000123.25}};
}

json queuedSample() { return {{"id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"}, {"request", idleSample()}}; }

template <class T>
json reencode(const json& input) {
  return json(input.get<T>());
}

std::set<std::string> keysOf(const json& object) {
  std::set<std::string> keys;
  for (const auto& item : object.items()) keys.insert(item.key());
  return keys;
}

// --- Encoding and decoding of full records -------------------------------

TEST(RecordCodecTest, FullRecordsEncodeUnderTheirKeysAndSurviveATextRoundTrip) {
  TrackPayload track{
      .projectId = 41,
      .taskId = -17,
      .startedAt = "2026-01-15 10:00:00",
      .endedAt = "2026-01-15 10:10:00",
      .timeInSeconds = 600,
      .totalTime = 601,
      .mouseCounts = 310,
      .keyboardCounts = 220,
      .subtractSeconds = 95,
      .tracked = 480,
      .inputTracked = 400,
      .overall = 450,
      .trackingSessionId = "SESSION-1",
      .prevHash = std::string(64, '0'),
      .chunkHash = "9f86d081884c7d65",
      .activityMinutes = std::vector<MinuteBucketPayload>{
          {"2026-01-15 10:02:00", "2026-01-15 10:03:00", 23, 34, 45, 56, 47, 58},
          {"2026-01-15 10:01:00", "2026-01-15 10:02:00", 22, 33, 44, 55, 46, 59}},
      .apps = std::vector<TrackApp>{{"Firefox", "Firefox Web", 301, "https://a.example/x"},
                                    {"Terminal", "Terminal", 7, std::nullopt}},
      .urls = std::vector<TrackUrl>{
          {"Chromium", "Chromium Web", "https://b.example", "https://b.example:8443/y", 122, "Inbox"},
          {"Chromium", "Chromium", "http://c.example", "http://c.example/", 3, std::nullopt}},
  };
  IdleTrackRequest idle{8, -2, "2026-01-15 11:00:00", "2026-01-15 11:04:00", 240, true};
  Session session{"17|access", "refresh", 903, "a@b.example", "Ann", 1765000000123.25};

  struct Case {
    const char* record;
    json built;
    json sample;
    std::function<json(const json&)> reencode;
  };
  const std::vector<Case> cases = {
      {"TrackPayload", track, trackSample(), reencode<TrackPayload>},
      {"MinuteBucketPayload", (*track.activityMinutes)[0], bucketSample(2), reencode<MinuteBucketPayload>},
      {"TrackApp", (*track.apps)[0], appSample(), reencode<TrackApp>},
      {"TrackUrl", (*track.urls)[0], urlSample(), reencode<TrackUrl>},
      {"IdleTrackRequest", idle, idleSample(), reencode<IdleTrackRequest>},
      {"Session", session, sessionSample(), reencode<Session>},
      {"QueuedIdleTrack", QueuedIdleTrack{.id = "6F9619FF-8B86-D011-B42D-00C04FC964FF", .request = idle},
       queuedSample(), reencode<QueuedIdleTrack>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(c.built, c.sample);

    json withUnknown = c.sample;
    withUnknown["unknown_key"] = {{"nested", true}};
    withUnknown["Seconds"] = "not a known key";
    json once = c.reencode(withUnknown);
    EXPECT_EQ(once, c.sample);
    // Through text, as the files and the upload carry it.
    EXPECT_EQ(c.reencode(JsonFields::parse(JsonFields::dump(once))), c.sample);
  }
}

TEST(RecordCodecTest, FractionalExpiryAndNegativeTaskIdComeBackExactly) {
  auto session = JsonFields::parse(JsonFields::dump(sessionSample())).get<Session>();
  EXPECT_EQ(session.expiresAt, 1765000000123.25);
  auto track = JsonFields::parse(JsonFields::dump(trackSample())).get<TrackPayload>();
  EXPECT_EQ(track.taskId, -17);
  ASSERT_TRUE(track.activityMinutes);
  ASSERT_EQ(track.activityMinutes->size(), 2u);
  EXPECT_EQ((*track.activityMinutes)[0].startedAt, "2026-01-15 10:02:00");
  EXPECT_EQ((*track.activityMinutes)[1].startedAt, "2026-01-15 10:01:00");
}

// --- Absent optionals ----------------------------------------------------

TEST(RecordCodecTest, AbsentOrNullOptionalsAreLeftOut) {
  TrackPayload minimalTrack{.startedAt = "2026-01-15 10:00:00", .endedAt = "2026-01-15 10:10:00"};
  IdleTrackRequest minimalIdle{.idleStartedAt = "a", .idleEndedAt = "b", .resumed = false};

  json nullTrack = trackSample();
  for (const char* key : {"project_id", "task_id", "tracking_session_id", "prev_hash", "chunk_hash",
                          "activity_minutes", "apps", "urls"})
    nullTrack[key] = nullptr;
  json nullApp = appSample();
  nullApp["url"] = nullptr;
  json nullUrl = urlSample();
  nullUrl["title"] = nullptr;
  json nullIdle = idleSample();
  nullIdle["project_id"] = nullptr;
  nullIdle["task_id"] = nullptr;
  json nullSession = sessionSample();
  for (const char* key : {"userId", "email", "name", "expiresAt"}) nullSession[key] = nullptr;

  struct Case {
    const char* record;
    json minimal;   // encoded from a record built without its optionals
    json withNulls;  // a full sample with every optional null, re-encoded
    std::set<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"TrackPayload", minimalTrack, reencode<TrackPayload>(nullTrack),
       {"started_at", "ended_at", "time_in_seconds", "total_time", "mouse_counts", "keyboard_counts",
        "subtract_seconds", "tracked", "input_tracked", "overall"}},
      {"TrackApp", TrackApp{"A", "A", 1, std::nullopt}, reencode<TrackApp>(nullApp), {"appName", "name", "seconds"}},
      {"TrackUrl", TrackUrl{"A", "A", "http://w", "http://w/", 1, std::nullopt}, reencode<TrackUrl>(nullUrl),
       {"appName", "name", "website", "url", "seconds"}},
      {"IdleTrackRequest", minimalIdle, reencode<IdleTrackRequest>(nullIdle),
       {"idle_started_at", "idle_ended_at", "time_in_seconds", "resumed"}},
      {"Session", Session{.accessToken = "t", .refreshToken = "r"}, reencode<Session>(nullSession),
       {"accessToken", "refreshToken"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(keysOf(c.minimal), c.keys);
    EXPECT_EQ(keysOf(c.withNulls), c.keys);
  }

  // A boolean, never 0 or 1.
  EXPECT_TRUE(json(minimalIdle)["resumed"].is_boolean());

  Session session = json{{"accessToken", "t"}, {"refreshToken", "r"}}.get<Session>();
  EXPECT_FALSE(session.userId);
  EXPECT_FALSE(session.email);
  EXPECT_FALSE(session.name);
  EXPECT_FALSE(session.expiresAt);
}

// --- Identities ----------------------------------------------------------

TEST(RecordCodecTest, TrackPayloadIdIsNeverWrittenAndFreshOnEveryDecode) {
  json input = trackSample();
  input["id"] = "FROM-THE-FILE";

  auto first = input.get<TrackPayload>();
  auto second = input.get<TrackPayload>();
  EXPECT_NE(first.id, second.id);
  EXPECT_NE(first.id, "FROM-THE-FILE");
  EXPECT_EQ(first.id.size(), 36u);
  EXPECT_FALSE(json(first).contains("id"));

  // Decoding into an existing record replaces its id as well.
  TrackPayload existing = first;
  input.get_to(existing);
  EXPECT_NE(existing.id, first.id);

  // A document of chunks gives every chunk its own id and keeps their order.
  auto chunks = json::array({input, trackSample()}).get<std::vector<TrackPayload>>();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_NE(chunks[0].id, chunks[1].id);
}

TEST(RecordCodecTest, QueuedIdleTrackKeepsItsIdThroughStorage) {
  QueuedIdleTrack made{.request = idleSample().get<IdleTrackRequest>()};
  EXPECT_EQ(made.id.size(), 36u);
  EXPECT_NE(made.id, QueuedIdleTrack{}.id);

  auto back = JsonFields::parse(JsonFields::dump(json(made))).get<QueuedIdleTrack>();
  EXPECT_EQ(back.id, made.id);
  EXPECT_EQ(json(back.request), idleSample());
}

// --- Rejected input ------------------------------------------------------

enum class Kind { integer, number, text, boolean, object, list };

struct Field {
  const char* key;
  Kind kind;
  bool required;
};

// Values that are not of the field's kind. A whole number in floating form
// is an accepted integer, so 12.5 is the fractional case.
std::vector<json> wrongValuesFor(Kind kind) {
  switch (kind) {
    case Kind::integer: return {"12", 12.5, true};
    case Kind::number: return {"12", true, json::object()};
    case Kind::text: return {12, true, json::array({"a"})};
    case Kind::boolean: return {1, 0, "true"};
    case Kind::object: return {"x", json::array(), 1};
    case Kind::list: return {"x", json::object(), 3};
  }
  return {};
}

struct Shape {
  std::string record;
  json sample;
  std::vector<Field> fields;
  // Decodes the record (possibly nested inside a larger one); throws on failure.
  std::function<void(const json&)> decode;
};

template <class T>
void decodeAs(const json& input) {
  (void)input.get<T>();
}

// Puts a nested element into an otherwise valid parent and decodes the parent.
std::function<void(const json&)> inTrack(const char* list) {
  return [list](const json& element) {
    json parent = trackSample();
    parent[list][1] = element;
    (void)parent.get<TrackPayload>();
  };
}

std::vector<Shape> shapes() {
  const std::vector<Field> bucket = {
      {"started_at", Kind::text, true}, {"ended_at", Kind::text, true},     {"keyboard", Kind::integer, true},
      {"mouse", Kind::integer, true},   {"overall", Kind::integer, true},   {"tracked", Kind::integer, true},
      {"input_tracked", Kind::integer, true}, {"total_time", Kind::integer, true}};
  const std::vector<Field> app = {{"appName", Kind::text, true},
                                  {"name", Kind::text, true},
                                  {"seconds", Kind::integer, true},
                                  {"url", Kind::text, false}};
  const std::vector<Field> url = {{"appName", Kind::text, true}, {"name", Kind::text, true},
                                  {"website", Kind::text, true}, {"url", Kind::text, true},
                                  {"seconds", Kind::integer, true}, {"title", Kind::text, false}};
  const std::vector<Field> idle = {{"project_id", Kind::integer, false},    {"task_id", Kind::integer, false},
                                   {"idle_started_at", Kind::text, true},   {"idle_ended_at", Kind::text, true},
                                   {"time_in_seconds", Kind::integer, true}, {"resumed", Kind::boolean, true}};
  return {
      {"TrackPayload",
       trackSample(),
       {{"project_id", Kind::integer, false},   {"task_id", Kind::integer, false},
        {"started_at", Kind::text, true},       {"ended_at", Kind::text, true},
        {"time_in_seconds", Kind::integer, true}, {"total_time", Kind::integer, true},
        {"mouse_counts", Kind::integer, true},  {"keyboard_counts", Kind::integer, true},
        {"subtract_seconds", Kind::integer, true}, {"tracked", Kind::integer, true},
        {"input_tracked", Kind::integer, true}, {"overall", Kind::integer, true},
        {"tracking_session_id", Kind::text, false}, {"prev_hash", Kind::text, false},
        {"chunk_hash", Kind::text, false},      {"activity_minutes", Kind::list, false},
        {"apps", Kind::list, false},            {"urls", Kind::list, false}},
       decodeAs<TrackPayload>},
      {"MinuteBucketPayload", bucketSample(1), bucket, decodeAs<MinuteBucketPayload>},
      {"MinuteBucketPayload inside TrackPayload", bucketSample(1), bucket, inTrack("activity_minutes")},
      {"TrackApp", appSample(), app, decodeAs<TrackApp>},
      {"TrackApp inside TrackPayload", appSample(), app, inTrack("apps")},
      {"TrackUrl", urlSample(), url, decodeAs<TrackUrl>},
      {"TrackUrl inside TrackPayload", urlSample(), url, inTrack("urls")},
      {"IdleTrackRequest", idleSample(), idle, decodeAs<IdleTrackRequest>},
      {"IdleTrackRequest inside QueuedIdleTrack", idleSample(), idle,
       [](const json& request) { (void)json{{"id", "X"}, {"request", request}}.get<QueuedIdleTrack>(); }},
      {"Session",
       sessionSample(),
       {{"accessToken", Kind::text, true},
        {"refreshToken", Kind::text, true},
        {"userId", Kind::integer, false},
        {"email", Kind::text, false},
        {"name", Kind::text, false},
        {"expiresAt", Kind::number, false}},
       decodeAs<Session>},
      {"QueuedIdleTrack",
       queuedSample(),
       {{"id", Kind::text, true}, {"request", Kind::object, true}},
       decodeAs<QueuedIdleTrack>},
  };
}

TEST(RecordCodecTest, EveryFieldIsCheckedForPresenceAndType) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.record);
    // Otherwise every failure below could come from a broken sample.
    ASSERT_NO_THROW(shape.decode(shape.sample));

    for (const json& notObject : {json(nullptr), json::array(), json("text"), json(5)})
      EXPECT_THROW(shape.decode(notObject), JsonError) << notObject;

    for (const Field& field : shape.fields) {
      SCOPED_TRACE(field.key);
      if (field.required) {
        json missing = shape.sample;
        missing.erase(field.key);
        EXPECT_THROW(shape.decode(missing), JsonError);
        json null = shape.sample;
        null[field.key] = nullptr;
        EXPECT_THROW(shape.decode(null), JsonError);
      }
      for (const json& wrong : wrongValuesFor(field.kind)) {
        json mistyped = shape.sample;
        mistyped[field.key] = wrong;
        EXPECT_THROW(shape.decode(mistyped), JsonError) << wrong;
      }
      if (field.kind == Kind::integer) {
        json wholeFloat = shape.sample;
        wholeFloat[field.key] = 12.0;
        EXPECT_NO_THROW(shape.decode(wholeFloat));
      }
    }
  }
}

}  // namespace
}  // namespace halvora
