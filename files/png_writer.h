// A bitmap as PNG bytes: 8-bit RGB, no time stamp or other varying chunk, so the
// same pixels always give the same bytes.
#pragma once

#include <string>

#include "platform/bitmap.h"

namespace orvalis::files {

// The PNG file's bytes; on failure an empty string and error says why.
std::string EncodePng(const TBitmap& bitmap, std::string& error);

}  // namespace orvalis::files
