#include "app/state/Published.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/ObservableObject.h"

namespace halvora {
namespace {

class Model final : public ObservableObject {
 public:
  Published<int> count{*this, 0};
  Published<std::string> name{*this, ""};
};

TEST(PublishedTest, EveryWriteAnnouncesSubscribersFirstThenTheObject) {
  Model model;
  std::vector<std::string> heard;
  auto value = model.count.subscribe([&](const int& v) { heard.push_back("count=" + std::to_string(v)); });
  auto object = model.onChange([&] { heard.push_back("changed, count now " + std::to_string(model.count())); });
  model.count.set(3);
  model.count.set(3);  // unchanged: still an announcement
  EXPECT_EQ(heard, (std::vector<std::string>{"count=0", "count=3", "changed, count now 3", "count=3",
                                             "changed, count now 3"}));
}

TEST(PublishedTest, SubscribersMayWriteAndUnsubscribeWhileNotified) {
  Model model;
  std::vector<std::string> heard;
  Subscription second;
  auto first = model.count.subscribe([&](const int& v) {
    heard.push_back("first " + std::to_string(v));
    if (v == 1) {
      second.reset();        // unsubscribes another subscriber mid-walk
      model.count.set(2);    // nested write
    }
  });
  second = model.count.subscribe([&](const int& v) { heard.push_back("second " + std::to_string(v)); });
  heard.clear();
  model.count.set(1);
  EXPECT_EQ(heard, (std::vector<std::string>{"first 1", "first 2"}));
  EXPECT_EQ(model.count(), 2);
}

TEST(PublishedTest, ValuesHandedOutStayAsTheyWereAcrossLaterWrites) {
  Model model;
  model.name.set("first");
  const std::shared_ptr<const std::string> held = model.name.share();
  std::vector<std::string> heard;
  auto rewriter = model.name.subscribe([&](const std::string& v) {
    if (v == "second") model.name.set("third");
    heard.push_back(v);  // read after its own nested write
  });
  heard.clear();
  model.name.set("second");
  EXPECT_EQ(*held, "first");
  EXPECT_EQ(heard, (std::vector<std::string>{"third", "second"}));
  EXPECT_EQ(model.name(), "third");
  EXPECT_EQ(*model.name.share(), "third");
}

TEST(PublishedTest, AnEndedSubscriptionHearsNothingAndMayOutliveItsObject) {
  Subscription late;
  int calls = 0;
  {
    Model model;
    auto once = model.name.subscribe([&](const std::string&) { ++calls; });
    once.reset();
    model.name.set("x");
    late = model.onChange([&] { ++calls; });
  }
  late.reset();  // the object is gone: nothing to do, nothing crashes
  EXPECT_EQ(calls, 1);  // only the value on subscribing
}

}  // namespace
}  // namespace halvora
