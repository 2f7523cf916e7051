// orvalis-batch on this machine and, through its tests' copy, on a machine of another
// arithmetic: --arithmetic and --version say which, and a state saved on the other
// loads here with a notice and goes on as one saved here does.
#include <gtest/gtest.h>

#include "platform/arithmetic.h"
#include "tool.h"

namespace orvalis::batch::test {
namespace {

constexpr const char* kOther = "0123456789abcdef";

// The tests' copy of the tool, acting as a machine of the arithmetic kOther.
TToolResult RunOther(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    TScratchDir capture("orvalis-batch-test");
    const testproc::TEnd end = testproc::WaitProcess(
        testproc::StartProcess(ORVALIS_BATCH_OTHER_ARITHMETIC_EXE, args, cwd, capture / "out", capture / "err",
                               {std::string("ORVALIS_TEST_ARITHMETIC=") + kOther}));
    TToolResult r;
    if (end.Exited) r.ExitStatus = end.Code;
    r.Out = ReadFile(capture / "out");
    r.Err = ReadFile(capture / "err");
    return r;
}

TEST(BatchArithmetic, ArithmeticAndVersionSayWhetherItIsTheReferences) {
    struct TCase {
        const char* Name;
        bool Other;
        int Status;
        std::string Fingerprint;
        const char* Says;
    };
    const TCase cases[] = {
        {"this machine", false, 0, ArithmeticHex(kReferenceArithmetic), "computes the reference's arithmetic"},
        {"another arithmetic", true, 3, kOther, "computes another arithmetic than the reference's"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScratchDir dir;
        const auto run = [&](const std::vector<std::string>& args) {
            return c.Other ? RunOther(args, dir.Path()) : RunTool(args, dir.Path());
        };
        const TToolResult a = run({"--arithmetic"});
        EXPECT_EQ(a.ExitStatus, c.Status);
        EXPECT_EQ(a.Err, "");
        EXPECT_EQ(a.Out.rfind("fingerprint  " + c.Fingerprint + "\n", 0), 0u) << a.Out;
        EXPECT_NE(a.Out.find("processor    " + ProcessorName() + "\n"), std::string::npos) << a.Out;
        EXPECT_NE(a.Out.find("C library    " + LibraryName() + "\n"), std::string::npos) << a.Out;
        EXPECT_NE(a.Out.find(c.Says), std::string::npos) << a.Out;
        // --version: the version, then the arithmetic in one line; always status 0.
        const TToolResult v = run({"--version"});
        EXPECT_EQ(v.ExitStatus, 0);
        const std::size_t eol = v.Out.find('\n');
        ASSERT_NE(eol, std::string::npos);
        EXPECT_EQ(v.Out.substr(eol + 1, 29), "arithmetic " + c.Fingerprint + ", ") << v.Out;
        EXPECT_EQ(v.Out.find('\n', eol + 1), v.Out.size() - 1) << v.Out;
        EXPECT_TRUE(dir.Entries().empty());
    }
}

TEST(BatchArithmetic, AStateSavedOnAnotherArithmeticLoadsWithANotice) {
    TScratchDir dir;
    const std::vector<std::string> first = {"--frames", "40", "--move", "--skalen", "60", "--save-state"};
    auto save = first;
    save.push_back("here.state");
    ASSERT_EQ(RunTool(save, dir.Path()).ExitStatus, 0);
    save.back() = "other.state";
    const TToolResult saved = RunOther(save, dir.Path());
    ASSERT_EQ(saved.ExitStatus, 0) << saved.Err;
    EXPECT_EQ(saved.Err, "");
    const std::string rest[] = {"--frames", "30", "--trace", "t.csv", "--png", "p.png"};
    std::string trace[2], png[2];
    for (int i = 0; i < 2; ++i) {
        const std::string state = i == 0 ? "here.state" : "other.state";
        std::vector<std::string> args = {"--load-state", state};
        args.insert(args.end(), std::begin(rest), std::end(rest));
        const TToolResult r = RunTool(args, dir.Path());
        EXPECT_EQ(r.ExitStatus, 0) << r.Err;
        if (i == 0) {
            EXPECT_EQ(r.Err, "");
        } else {
            EXPECT_EQ(r.Err,
                      "orvalis-batch: --load-state 'other.state': saved on a machine of another arithmetic "
                      "(fingerprint " +
                          std::string(kOther) + ", this machine's " + ArithmeticHex(ArithmeticFingerprint()) +
                          "); the run goes on here, and may from here on differ from the one the saving "
                          "machine gives\n");
        }
        trace[i] = ReadFile(dir.Path() / "t.csv");
        png[i] = ReadFile(dir.Path() / "p.png");
    }
    // The other machine claimed another arithmetic but computed this one: the runs agree.
    EXPECT_FALSE(trace[0].empty());
    EXPECT_EQ(trace[0], trace[1]);
    EXPECT_EQ(png[0], png[1]);
}

}  // namespace
}  // namespace orvalis::batch::test
