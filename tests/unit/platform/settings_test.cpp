#include "platform/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace pelliton {
namespace {

TEST(Settings, FileThenEnvironmentOverrideTheDefaults) {
  char path[] = "/tmp/pelliton-settings-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream out(path);
    out << "[Other]\nDefaultHost=ignored.test\n"
        << "[Settings]\nDefaultHost = file.test\nReferenceHost=ref.test\n"
        << "ConnectTimeoutMs=1500\nReceiveTimeoutMs=bad\nUnknown=1\n";
  }
  Settings s = DefaultSettings();
  ApplySettingsFile(s, path);
  ApplyEnvironment(s, {{"PELLITON_REFERENCE_HOST", "env.test"},
                       {"PELLITON_SECOND_HOP", "10.0.0.9"},
                       {"PELLITON_TOOL_TIMEOUT_MS", "250"}});
  std::remove(path);
  EXPECT_EQ(s.defaultHost, "file.test");
  EXPECT_EQ(s.referenceHost, "env.test");
  EXPECT_EQ(s.secondHop, "10.0.0.9");
  EXPECT_EQ(s.connectTimeoutMs, 1500);
  EXPECT_EQ(s.receiveTimeoutMs, 10000);  // malformed number leaves the default
  EXPECT_EQ(s.toolTimeoutMs, 250);
}

TEST(Settings, ExpertUrlDefaultsToTheServicePage) {
  Settings s = DefaultSettings();
  s.speedHost = "speed.test:8080";
  EXPECT_EQ(s.ExpertHelpUrl(), "http://speed.test:8080/kestrune/expert.php");
  s.expertUrl = "http://help.test/";
  EXPECT_EQ(s.ExpertHelpUrl(), "http://help.test/");
}

}  // namespace
}  // namespace pelliton
