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

// One bucket's object; its times are wire texts.
void appendBucket(std::string& out, std::string_view startedAt, std::string_view endedAt,
                  const MinuteBucketPayload& counts) {
  out += "{\"ended_at\":";
  appendString(out, endedAt);
  out += ",\"input_tracked\":";
  appendNumber(out, counts.inputTracked);
  out += ",\"keyboard\":";
  appendNumber(out, counts.keyboard);
  out += ",\"mouse\":";
  appendNumber(out, counts.mouse);
  out += ",\"overall\":";
  appendNumber(out, counts.overall);
  out += ",\"started_at\":";
  appendString(out, startedAt);
  out += ",\"total_time\":";
  appendNumber(out, counts.totalTime);
  out += ",\"tracked\":";
  appendNumber(out, counts.tracked);
  out += '}';
}

void appendBucket(std::string& out, const MinuteBucketPayload& b) { appendBucket(out, b.startedAt, b.endedAt, b); }

bool sameApartFromSeconds(const TrackApp& a, const TrackApp& b) {
  return a.appName == b.appName && a.name == b.name && a.url == b.url;
}

bool sameApartFromSeconds(const TrackUrl& a, const TrackUrl& b) {
  return a.appName == b.appName && a.name == b.name && a.website == b.website && a.url == b.url && a.title == b.title;
}

// An entry's text up to its seconds, the same for applications and pages.
void makeHead(std::string& head, std::string_view appName, std::string_view name) {
  head = "{\"appName\":";
  appendString(head, appName);
  head += ",\"name\":";
  appendString(head, name);
  head += ",\"seconds\":";
}

void makeText(CheckpointEncoder::EntryText<TrackApp>& text, const TrackApp& app) {
  makeHead(text.head, app.appName, app.name);
  text.tail.clear();
  if (app.url) {
    text.tail += ",\"url\":";
    appendString(text.tail, *app.url);
  }
  text.tail += '}';
}

void makeText(CheckpointEncoder::EntryText<TrackUrl>& text, const TrackUrl& page) {
  makeHead(text.head, page.appName, page.name);
  text.tail.clear();
  if (page.title) {
    text.tail += ",\"title\":";
    appendString(text.tail, *page.title);
  }
  text.tail += ",\"url\":";
  appendString(text.tail, page.url);
  text.tail += ",\"website\":";
  appendString(text.tail, page.website);
  text.tail += '}';
}

// The table's entries as `"key":[...],`, nothing for an empty table. Each
// entry's text around its seconds is made once and kept in `kept`, in the
// table's order, until the entry there changes; `unchanged`: no entry was
// added or removed since the kept texts were last checked.
template <class Entry>
void appendList(std::string& out, std::string_view key, const std::map<std::string, Entry>& table,
                std::vector<CheckpointEncoder::EntryText<Entry>>& kept, bool unchanged) {
  if (table.empty()) return;
  appendKey(out, key);
  out += '[';
  std::size_t i = 0;
  for (const auto& [name, entry] : table) {
    if (i == kept.size()) kept.emplace_back();
    CheckpointEncoder::EntryText<Entry>& text = kept[i];
    if (!text.made || (!unchanged && !sameApartFromSeconds(text.source, entry))) {
      text.source = entry;
      text.made = true;
      makeText(text, entry);
    }
    if (i++ > 0) out += ',';
    out += text.head;
    appendNumber(out, entry.seconds);
    out += text.tail;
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

  nowText_ = TimeFormat::wireText(now);
  ChunkBuilder::BucketSums sums = sums_;
  std::size_t buckets = buckets_;
  // The open bucket up to now, as ChunkBuilder::partialBucket makes it, its
  // start's text made once per bucket.
  const bool partial = chunk.bucket.totalTime >= 1;
  const MinuteBucketState& open = chunk.bucket;
  const MinuteBucketPayload partialCounts{.keyboard = open.keyboard,
                                          .mouse = open.mouse,
                                          .overall = std::min(open.overall, open.totalTime),
                                          .tracked = std::min(open.tracked, open.totalTime),
                                          .inputTracked = std::min(open.inputTracked, open.totalTime),
                                          .totalTime = open.totalTime};
  if (partial) {
    if (!openStartText_ || openStart_ != open.startUtc) {
      openStart_ = open.startUtc;
      openStartText_ = TimeFormat::wireText(open.startUtc);
    }
    sums.add(partialCounts);
    ++buckets;
  }
  const ChunkBuilder::Counters c = ChunkBuilder::settle(seconds, sums, buckets);
  const std::string hash = ChunkBuilder::computeChunkHash(chunk.sessionId, chunk.chainHash,
                                                          ChunkBuilder::HashedFields{.projectId = tracking.projectId,
                                                           .taskId = tracking.taskId,
                                                           .startedAt = startText_,
                                                           .endedAt = nowText_,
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
      appendBucket(out, *openStartText_, nowText_, partialCounts);
    }
    out += "],";
  }
  const bool unchanged = entriesChecked_ && *entriesChecked_ == chunk.entriesRevision;
  entriesChecked_ = chunk.entriesRevision;
  appendList(out, "apps", chunk.apps, appTexts_, unchanged);
  appendKey(out, "chunk_hash");
  appendString(out, hash);
  out += ",\"ended_at\":";
  appendString(out, nowText_);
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
    appendList(out, "urls", chunk.urls, pageTexts_, unchanged);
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
