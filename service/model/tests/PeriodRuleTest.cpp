// The period rule of the poll and upkeep timers: the periods after each
// kept server element, and the timers it sets on the hidden window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/Messages.h"
#include "platform/win32/TestSupport.h"
#include "service/ModelSeams.h"
#include "service/ServiceMain.h"
#include "service/ServiceObject.h"

namespace qiro::service {
namespace {

constexpr int32_t kUnset = kPeriodNotSet;

struct Step {
  int32_t kind;  // kServerUa or kServerDa
  int32_t m;
  int32_t ua, da, upkeep;  // the periods afterwards
};

TEST(PeriodRule, PeriodsAfterEachElement) {
  const std::vector<std::vector<Step>> sequences = {
      // A first UA element with rates 500 and 5000, a DA one with 3000, a UA one with 5000.
      {{kServerUa, 500, 500, kUnset, 1000}, {kServerDa, 1000, 500, 1000, 1000}, {kServerUa, 1000, 1000, 1000, 1000}},
      {{kServerDa, 250, kUnset, 250, 1000}},
      {{kServerUa, 1001, 1001, kUnset, 2000}, {kServerUa, 2000, 1000, kUnset, 1000}},
      {{kServerUa, 1001, 1001, kUnset, 2000}, {kServerUa, 1999, 2000, kUnset, 2000}},
      {{kServerDa, 0, kUnset, 0, 1000}},
      // A negative rate: odd, but no first period below 0.
      {{kServerUa, -3, 0, kUnset, 2000}, {kServerUa, -3, 2000, kUnset, 2000}},
  };
  for (const auto& sequence : sequences) {
    int32_t ua = kUnset, da = kUnset, upkeep = kUnset;
    for (const Step& step : sequence) {
      ApplyPeriodRule(step.kind == kServerUa ? ua : da, upkeep, step.m);
      EXPECT_EQ(ua, step.ua) << step.kind << " " << step.m;
      EXPECT_EQ(da, step.da) << step.kind << " " << step.m;
      EXPECT_EQ(upkeep, step.upkeep) << step.kind << " " << step.m;
    }
  }
}

class ServicePeriodRuleTest : public ::testing::Test {
 protected:
  void SetUp() override { win32::test::UseVirtualClock(2024, 3, 5); }
  void TearDown() override {
    if (svc_.timers.hiddenWindow.load()) win32::DestroyWindow(svc_.timers.hiddenWindow.load());
    win32::test::UseRealClock();
  }
  std::vector<std::string> Armed() {
    std::vector<std::string> out;
    for (const win32::test::TimerInfo& t : win32::test::Timers(svc_.timers.hiddenWindow.load()))
      out.push_back(std::to_string(t.id) + "@" + std::to_string(t.period));
    std::sort(out.begin(), out.end());
    return out;
  }
  ServiceObject svc_;
};

TEST_F(ServicePeriodRuleTest, SetsTheTimersOfTheHiddenWindowAtOnce) {
  ServicePeriodRule rule(svc_.timers);
  rule.Apply(kServerUa, 1001);  // no window yet: only the periods
  EXPECT_EQ(svc_.timers.pollUaPeriod, 1001);
  EXPECT_EQ(rule.UpkeepPeriod(), 2000);

  svc_.timers.hiddenWindow = win32::CreateWindowExW(0, win32::kStaticClass, kMainWindowName, 0, 0, 0, 0, 0, nullptr,
                                                    nullptr, nullptr, nullptr);
  ASSERT_NE(svc_.timers.hiddenWindow.load(), nullptr);
  rule.Apply(kServerDa, 0);
  EXPECT_EQ(Armed(), (std::vector<std::string>{"7@10", "9@1000"}));  // 0: the platform's minimum
  rule.Apply(kServerUa, 250);
  EXPECT_EQ(Armed(), (std::vector<std::string>{"6@1000", "7@10", "9@1000"}));
}

}  // namespace
}  // namespace qiro::service
