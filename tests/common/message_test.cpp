/*
 * Checks that Quoted wraps text in single quotes, escapes control bytes and leaves spaces and
 * UTF-8 letters alone.
 */
#include <gtest/gtest.h>

#include "tools/common/message.h"

namespace orvalis::tools {
namespace {

TEST(ToolsMessage, QuotedShowsControlCharactersEscapedAndTheRestAsItIs) {
    EXPECT_EQ(Quoted("plain name.csv"), "'plain name.csv'");
    EXPECT_EQ(Quoted("a\nb\rc\td"), "'a\\nb\\rc\\td'");
    // The length 7 keeps the bytes from the NUL on.
    EXPECT_EQ(Quoted(std::string("\x1b[2J\x7f\0z", 7)), "'\\x1b[2J\\x7f\\x00z'");
    EXPECT_EQ(Quoted("gr\xc3\xbc\xc3\x9f"), "'gr\xc3\xbc\xc3\x9f'");
}

}  // namespace
}  // namespace orvalis::tools
