// The nesting guard in front of the TOML parser reads strings, comments, keys and
// values as TOML does: what nests too deep is found wherever it stands, and nothing
// inside a string or a comment counts.
#include <gtest/gtest.h>

#include <string>

#include "tools/sweep/experiment.h"
#include "tools/sweep/toml_guard.h"

namespace orvalis::sweep {
namespace {

// Feeds small TOML texts to NestingProblem and compares the place and the start of its message.
// Most texts put something tricky, such as a string with odd quotes, in front of a key that is far
// too deep: the key is found only if the guard sees where the string or comment ends. Others hold
// harmless brackets or dots and must give an empty answer. Texts with a problem go through
// ParseExperiment as well, which must report it at the same place.
std::string Times(const std::string& part, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += part;
    return text;
}

const std::string kDeepKey = "a" + Times(".a", 2000) + " = 1\n";

TEST(TomlGuard, FindsDeepNestingBehindAnyStringAndNothingInsideOne) {
    struct TCase {
        const char* what;
        std::string text;
        std::string problem;  // "" or where and the start of what
    };
    const std::string deep = "nested deeper than 8 levels";
    // If a string were taken to end too late, it would swallow the deep key and no problem would
    // be found. Lists and tables are reported at the ninth opening bracket: column 4 + 9 = 13 for
    // nine lists. A key's parts are counted apart from the table around it: after "x = { " the
    // eighth dot, at 6 + 16 = 22, is the one reported.
    const TCase cases[] = {
        {"four quotes end a multi-line string", "s = \"\"\"a\"\"\"\"\n" + kDeepKey, "2:16: " + deep},
        {"five quotes end it too", "s = \"\"\"a\"\"\"\"\"\n" + kDeepKey, "2:16: " + deep},
        {"four single quotes", "s = '''a''''\n" + kDeepKey, "2:16: " + deep},
        {"an escaped quote", "s = \"\\\"\"\n" + kDeepKey, "2:16: " + deep},
        {"an escaped backslash before the quote", "s = \"\\\\\"\n" + kDeepKey, "2:16: " + deep},
        {"an escaped quote before three", "s = \"\"\"\\\"\"\"\"\n" + kDeepKey, "2:16: " + deep},
        {"a literal string keeps its backslash", "s = 'a\\'\n" + kDeepKey, "2:16: " + deep},
        {"a quoted key with dots", "\"" + Times("a.", 20) + "\" = 1\n", ""},
        {"a quoted key of dotted parts", Times("\"a\".", 8) + "\"a\" = 1\n", "1:32: " + deep},
        {"brackets in strings", "a = [ \"]]]]]]]]]]\", '[[[[[[[[[[[[' ]\n", ""},
        {"brackets over lines of a multi-line string", "a = \"\"\"\n[[[[[[[[[[[[\n\"\"\"\nb = '''\n{{{{{{{{{{\n'''\n", ""},
        {"a comment", "# [[[[[[[[[[ a.b.c.d.e.f.g.h.i.j \"\"\"\n" + kDeepKey, "2:16: " + deep},
        {"reals and dates are no keys", "a = 1.5\nb = 1979-05-27T07:32:00.999Z\nc = [1.5, 2.5]\n", ""},
        {"eight lists", "a = " + Times("[", 8) + Times("]", 8) + "\n", ""},
        {"nine lists", "a = " + Times("[", 9) + Times("]", 9) + "\n", "1:13: " + deep},
        {"nine inline tables", "a = " + Times("{ b = ", 9) + "1" + Times(" }", 9) + "\n", "1:53: " + deep},
        {"lists over lines with comments", "a = [\n [ # ]]]\n  [1],\n ],\n]\n" + kDeepKey, "6:16: " + deep},
        {"a dotted key in an inline table", "x = { " + Times("a.", 8) + "a = 1 }\n", "1:22: " + deep},
        {"a header of eight parts", "[" + Times("a.", 7) + "a]\n", ""},
        {"a header of nine parts", "[[" + Times("a.", 8) + "a]]\n", "1:18: " + deep},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string problem = NestingProblem(c.text);
        EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem);
        // With no problem expected, the comparison of prefixes above holds for any answer, so
        // emptiness is checked separately.
        EXPECT_EQ(problem.empty(), c.problem.empty()) << problem;
        // Every front end reads an experiment through ParseExperiment, which says it first.
        if (!c.problem.empty()) EXPECT_EQ(ParseExperiment(c.text, "e.toml").Error.substr(0, 7 + c.problem.size()),
                                          "e.toml:" + c.problem);
    }
}

}  // namespace
}  // namespace orvalis::sweep
