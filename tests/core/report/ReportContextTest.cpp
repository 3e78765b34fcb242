#include "core/report/ReportContext.h"

#include <gtest/gtest.h>

namespace halvora {
namespace {

TEST(ReportContextTest, SetReplacesInPlaceOrAppends) {
  ReportContext context{{"endpoint", ReportValue("tasks/save")}, {"status", std::int64_t{401}}, {"remark", std::nullopt}};

  context.set("status", std::int64_t{403});
  context.set("remark", ReportValue("banned"));
  context.set("endpoint", std::nullopt);  // kept in place, dropped when sent
  context.set("healed", true);

  const ReportContext expected{{"endpoint", std::nullopt},
                               {"status", std::int64_t{403}},
                               {"remark", ReportValue("banned")},
                               {"healed", true}};
  EXPECT_EQ(context, expected);
}

}  // namespace
}  // namespace halvora
