/*
 * Reserves the standard streams first, then sets up the removal of temporaries on signals.
 */
#include "tools/common/startup.h"

#include "files/output_set.h"

namespace orvalis::tools {

void StartTool() {
    files::ReserveStandardStreams();
    files::RemoveTemporariesOnSignals();
}

}  // namespace orvalis::tools
