// Placeholder until this service is built.
#include "platform/process_runner.h"

namespace pelliton {

namespace {
class PlaceholderProcessRunner final : public ProcessRunner {};
}  // namespace

std::unique_ptr<ProcessRunner> MakeLinuxProcessRunner(const Settings&) { return std::make_unique<PlaceholderProcessRunner>(); }

}  // namespace pelliton
