/*
 * Checks that MaxSessionsPerClient defaults to 64, is set from a stored description, and makes the
 * reader throw EReadError for zero, negatives and strings.
 */
#include "platform/ServerControllerBase.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

// Publishes nothing, so only the base class's reading of stored settings is exercised.
class Controller : public TIWServerControllerBase {
 protected:
  void PublishMethods(TPublishedMethods&) override {}
};

TEST(ServerControllerSettings, SessionsPerClientIsAStoredSettingOfAtLeastOne) {
  Controller controller;
  EXPECT_EQ(controller.MaxSessionsPerClient, 64);
  controller.ReadStoredDescription("object C: TC\n  MaxSessionsPerClient = 16\nend\n");
  EXPECT_EQ(controller.MaxSessionsPerClient, 16);
  for (const char* value : {"0", "-1", "'x'"}) {
    Controller other;
    EXPECT_THROW(other.ReadStoredDescription(std::string("object C: TC\n  MaxSessionsPerClient = ") +
                                             value + "\nend\n"),
                 EReadError)
        << value;
  }
}

}  // namespace
