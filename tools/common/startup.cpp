#include "tools/common/startup.h"

#include "tools/common/output_set.h"

namespace orvalis::tools {

void StartTool() {
    ReserveStandardStreams();
    RemoveTemporariesOnSignals();
}

}  // namespace orvalis::tools
