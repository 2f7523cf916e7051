// What every headless tool does before anything else: the standard streams
// reserved, so that no file it opens takes their numbers, and the signal policy set.
#pragma once

namespace orvalis::tools {

void StartTool();

}  // namespace orvalis::tools
