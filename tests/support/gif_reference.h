// Animated GIFs written by giflib's own encoder, frame for frame as the program's
// encoder writes them: the first frame whole, every later one as the rectangle that
// changed with its unchanged pixels transparent, a colour table per frame. The tests
// hold the program's faster encoder to these bytes.
#pragma once

#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace testpic {

// The frames' bytes as giflib writes them, each shown for its delay (hundredths of a
// second); empty, with error saying why, where a frame cannot be written.
std::string ReferenceGif(const std::vector<const orvalis::TBitmap*>& frames, const std::vector<int>& delays,
                         std::string& error);

}  // namespace testpic
