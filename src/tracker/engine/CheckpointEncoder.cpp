#include "tracker/engine/CheckpointEncoder.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include <nlohmann/json.hpp>

#include "platform/text/Utf8.h"
#include "platform/time/TimeFormat.h"

namespace halvora {
namespace {

void appendNumber(std::string& out, std::int64_t value) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// A JSON string as the model's encoder writes it: UTF-8 as it is, the two
// short escapes for quote and backslash, the five for \b \f \n \r \t and
// \u00xx for the other control characters.
void appendString(std::string& out, std::string_view text) {
  const auto plainAscii = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
  };
  // The common case, checked in one pass: nothing to escape or validate.
  if (std::all_of(text.begin(), text.end(), plainAscii)) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  if (!Utf8::isValid(text)) {
    // Rare (the window sources hand over valid text): the model's own
    // encoder decides where replacement characters go.
    out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    }
  }
  out.append(text.substr(plain));
  out += '"';
}

// `"key":` for a key that needs no escaping.
void appendKey(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

void appendBucket(std::string& out, const MinuteBucketPayload& b) {
  out += "{\"ended_at\":";
  appendString(out, b.endedAt);
  out += ",\"input_tracked\":";
  appendNumber(out, b.inputTracked);
  out += ",\"keyboard\":";
  appendNumber(out, b.keyboard);
  out += ",\"mouse\":";
  appendNumber(out, b.mouse);
  out += ",\"overall\":";
  appendNumber(out, b.overall);
  out += ",\"started_at\":";
  appendString(out, b.startedAt);
  out += ",\"total_time\":";
  appendNumber(out, b.totalTime);
  out += ",\"tracked\":";
  appendNumber(out, b.tracked);
  out += '}';
}

void appendApp(std::string& out, const TrackApp& app) {
  out += "{\"appName\":";
  appendString(out, app.appName);
  out += ",\"name\":";
  appendString(out, app.name);
  out += ",\"seconds\":";
  appendNumber(out, app.seconds);
  if (app.url) {
    out += ",\"url\":";
    appendString(out, *app.url);
  }
  out += '}';
}

void appendPage(std::string& out, const TrackUrl& page) {
  out += "{\"appName\":";
  appendString(out, page.appName);
  out += ",\"name\":";
  appendString(out, page.name);
  out += ",\"seconds\":";
  appendNumber(out, page.seconds);
  if (page.title) {
    out += ",\"title\":";
    appendString(out, *page.title);
  }
  out += ",\"url\":";
  appendString(out, page.url);
  out += ",\"website\":";
  appendString(out, page.website);
  out += '}';
}

template <class Table, class Append>
void appendList(std::string& out, std::string_view key, const Table& table, Append append) {
  if (table.empty()) return;
  appendKey(out, key);
  out += '[';
  bool first = true;
  for (const auto& [name, entry] : table) {
    if (!first) out += ',';
    first = false;
    append(out, entry);
  }
  out += "],";
}

}  // namespace

void CheckpointEncoder::catchUp(const OpenChunk& chunk) {
  if (!started_ || chunk.span != span_) {
    started_ = true;
    span_ = chunk.span;
    startText_ = TimeFormat::wireText(chunk.chunkStart);
    buckets_ = 0;
    bucketsText_.clear();
    sums_ = {};
  }
  for (; buckets_ < chunk.completedBuckets.size(); ++buckets_) {
    const MinuteBucketPayload& bucket = chunk.completedBuckets[buckets_];
    if (buckets_ > 0) bucketsText_ += ',';
    appendBucket(bucketsText_, bucket);
    sums_.add(bucket);
  }
}

bool CheckpointEncoder::encode(const OpenChunk& chunk, const ChunkBuilder::Attribution& tracking,
                               std::optional<std::int64_t> userId, WallTime now, std::string& out) {
  if (!tracking.projectId) return false;
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now - chunk.chunkStart).count();
  if (seconds < 1) return false;
  catchUp(chunk);

  const std::string nowText = TimeFormat::wireText(now);
  ChunkBuilder::BucketSums sums = sums_;
  std::size_t buckets = buckets_;
  std::optional<MinuteBucketPayload> partial;
  if (chunk.bucket.totalTime >= 1) {
    partial = ChunkBuilder::partialBucket(chunk.bucket, now, chunk.bucket.totalTime);
    sums.add(*partial);
    ++buckets;
  }
  const ChunkBuilder::Counters c = ChunkBuilder::settle(seconds, sums, buckets);
  const std::string hash = ChunkBuilder::computeChunkHash(chunk.sessionId, chunk.chainHash,
                                                          ChunkBuilder::HashedFields{.projectId = tracking.projectId,
                                                           .taskId = tracking.taskId,
                                                           .startedAt = startText_,
                                                           .endedAt = nowText,
                                                           .timeInSeconds = seconds,
                                                           .mouseCounts = c.mouse,
                                                           .keyboardCounts = c.keyboard,
                                                           .subtractSeconds = c.subtractSeconds});

  out.clear();
  // Storage that did not come back from the last write grows once, not by
  // doubling.
  out.reserve(lastSize_);
  out += "{\"payload\":{";
  if (buckets > 0) {
    appendKey(out, "activity_minutes");
    out += '[';
    out += bucketsText_;
    if (partial) {
      if (buckets_ > 0) out += ',';
      appendBucket(out, *partial);
    }
    out += "],";
  }
  appendList(out, "apps", chunk.apps, appendApp);
  appendKey(out, "chunk_hash");
  appendString(out, hash);
  out += ",\"ended_at\":";
  appendString(out, nowText);
  out += ",\"input_tracked\":";
  appendNumber(out, c.inputTracked);
  out += ",\"keyboard_counts\":";
  appendNumber(out, c.keyboard);
  out += ",\"mouse_counts\":";
  appendNumber(out, c.mouse);
  out += ",\"overall\":";
  appendNumber(out, c.overall);
  out += ",\"prev_hash\":";
  appendString(out, chunk.chainHash);
  out += ",\"project_id\":";
  appendNumber(out, *tracking.projectId);
  out += ",\"started_at\":";
  appendString(out, startText_);
  out += ",\"subtract_seconds\":";
  appendNumber(out, c.subtractSeconds);
  if (tracking.taskId) {
    out += ",\"task_id\":";
    appendNumber(out, *tracking.taskId);
  }
  out += ",\"time_in_seconds\":";
  appendNumber(out, seconds);
  out += ",\"total_time\":";
  appendNumber(out, seconds);
  out += ",\"tracked\":";
  appendNumber(out, c.tracked);
  out += ",\"tracking_session_id\":";
  appendString(out, chunk.sessionId);
  if (!chunk.urls.empty()) {
    out += ',';
    appendList(out, "urls", chunk.urls, appendPage);
    out.pop_back();  // the list's trailing comma: nothing follows it
  }
  out += '}';
  if (userId) {
    out += ",\"userId\":";
    appendNumber(out, *userId);
  }
  out += '}';
  lastSize_ = out.size();
  return true;
}

}  // namespace halvora
