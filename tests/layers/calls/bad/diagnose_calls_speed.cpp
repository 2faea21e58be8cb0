// Troubleshooting code that runs a speed test without including the header: the declaration is
// its own, so only the linker can refuse it, and does, since diagnose does not link speed.
namespace pelliton {
class SpeedTests {
 public:
  int DiscoverTestSites(const char* serverName, const char* objectName);
};
}  // namespace pelliton

namespace {

int AskForTheSites(pelliton::SpeedTests& speed) {
  return speed.DiscoverTestSites("speed.test", "/list");
}

}  // namespace

int main() {
  int (*volatile ask)(pelliton::SpeedTests&) = &AskForTheSites;
  return ask == nullptr ? 1 : 0;
}
