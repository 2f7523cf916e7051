/*
 * Checks two ways to quote: Quoted makes a name readable in a message, ShellQuoted makes a word
 * that the shell reads back unchanged.
 */
#include <gtest/gtest.h>

#include "files/message.h"

namespace orvalis::files {
namespace {

TEST(ToolsMessage, QuotedShowsControlCharactersEscapedAndTheRestAsItIs) {
    EXPECT_EQ(Quoted("plain name.csv"), "'plain name.csv'");
    EXPECT_EQ(Quoted("a\nb\rc\td"), "'a\\nb\\rc\\td'");
    EXPECT_EQ(Quoted(std::string("\x1b[2J\x7f\0z", 7)), "'\\x1b[2J\\x7f\\x00z'");
    EXPECT_EQ(Quoted("gr\xc3\xbc\xc3\x9f"), "'gr\xc3\xbc\xc3\x9f'");
}

TEST(ToolsMessage, ShellQuotedWordsPasteBackAsTheSameWord) {
    // Plain single quotes do for spaces and $, but control bytes need the $'...' form, in which
    // quotes and backslashes are escaped as well.
    const std::pair<std::string, std::string> cases[] = {
        {"out.csv", "out.csv"},
        {"dir/a-b_c.toml", "dir/a-b_c.toml"},
        {"", "''"},
        {"my results.csv", "'my results.csv'"},
        {"it's.csv", "'it'\\''s.csv'"},
        {"$HOME;rm", "'$HOME;rm'"},
        {"a\nb", "$'a\\nb'"},
        {"\x1b[31m'\\", "$'\\x1b[31m\\'\\\\'"},
    };
    for (const auto& [word, quoted] : cases) EXPECT_EQ(ShellQuoted(word), quoted) << word;
}

}  // namespace
}  // namespace orvalis::files
