/*
 * Feeds UsableCores made-up cgroup files and checks that it returns the least of the affinity and
 * the group limits, and never less than 1. A TCase holds the affinity, the text of the cgroup list
 * and the limit files. SetUp makes a scratch directory, the test body writes the files there and
 * points TCoreSources at them, and TearDown removes the lot. The last test calls UsableCores
 * without arguments, for the running process itself.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cores.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;

struct TFile {
    std::string Path, Text;  // Path below the scratch directory's cgroup root
};

struct TCase {
    const char* Name;
    int Affinity;
    std::string Cgroups;  // the process's /proc/self/cgroup
    std::vector<TFile> Files;
    int Cores;
};

class UsableCoresTest : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orvalis-cores-XXXXXX").string();
        // mkdtemp replaces the X's inside pattern, so dir_ can be set only after the call. On
        // failure ASSERT_NE leaves SetUp with dir_ still empty.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_P(UsableCoresTest, TakesTheLeastOfAffinityAndEveryGroupLimit) {
    const TCase& c = GetParam();
    TCoreSources sources{(dir_ / "cgroup").string(), (dir_ / "root").string()};
    // Written even when the text is empty, so NoCgroupList stands for an empty list, not a missing
    // one. The root directory, in contrast, does not exist when a case has no Files.
    std::ofstream(sources.Cgroups) << c.Cgroups;
    for (const TFile& f : c.Files) {
        const fs::path path = dir_ / "root" / f.Path;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << f.Text;
    }
    EXPECT_EQ(UsableCores(c.Affinity, sources), c.Cores);
}

const std::string kUnified = "0::/user.slice/job\n";
// cpu is mounted together with cpuacct here, so its files lie under the directory "cpu,cpuacct".
const std::string kController = "4:memory:/m\n3:cpu,cpuacct:/docker/abc\n1:name=systemd:/\n";

// Limits are quota divided by period, rounded up: 150000 / 100000 = 1.5 gives 2, 250000 / 100000 =
// 2.5 gives 3, and 20000 / 100000 = 0.2 gives 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsableCoresTest,
    ::testing::Values(
        TCase{"NoGroupFiles", 8, kUnified, {}, 8},
        TCase{"NoCgroupList", 6, "", {}, 6},
        TCase{"AffinityOfNoneCountsAsOne", 0, kUnified, {}, 1},
        TCase{"UnifiedWithoutLimit", 8, kUnified, {{"user.slice/job/cpu.max", "max 100000\n"}}, 8},
        TCase{"UnifiedTwoCores", 8, kUnified, {{"user.slice/job/cpu.max", "200000 100000\n"}}, 2},
        TCase{"UnifiedPartCoreRoundsUp", 8, kUnified, {{"user.slice/job/cpu.max", "150000 100000\n"}}, 2},
        TCase{"UnifiedBelowOneCoreIsOne", 8, kUnified, {{"user.slice/job/cpu.max", "20000 100000\n"}}, 1},
        TCase{"UnifiedLimitAboveAffinity", 2, kUnified, {{"user.slice/job/cpu.max", "400000 100000\n"}}, 2},
        TCase{"UnifiedParentLimits", 8, kUnified,
              {{"user.slice/job/cpu.max", "max 100000\n"}, {"user.slice/cpu.max", "300000 100000\n"}}, 3},
        TCase{"UnifiedChildLimitsMoreThanParent", 8, kUnified,
              {{"user.slice/job/cpu.max", "100000 100000\n"}, {"user.slice/cpu.max", "300000 100000\n"}}, 1},
        TCase{"UnifiedGarbledFileIgnored", 8, kUnified, {{"user.slice/job/cpu.max", "lots\n"}}, 8},
        TCase{"UnifiedHybridMount", 8, kUnified, {{"unified/user.slice/job/cpu.max", "300000 100000\n"}}, 3},
        // A container sees its own group at the mount's top, not at the path it is listed by.
        TCase{"ControllerAtMountTop", 8, kController,
              {{"cpu,cpuacct/cpu.cfs_quota_us", "250000\n"}, {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"}}, 3},
        TCase{"ControllerNoQuota", 8, kController,
              {{"cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "-1\n"},
               {"cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
              8},
        TCase{"ControllerOwnMount", 8, "2:cpu:/\n",
              {{"cpu/cpu.cfs_quota_us", "100000\n"}, {"cpu/cpu.cfs_period_us", "50000\n"}}, 2},
        TCase{"OtherControllerIgnored", 8, "4:memory:/\n",
              {{"memory/cpu.cfs_quota_us", "100000\n"}, {"memory/cpu.cfs_period_us", "100000\n"}}, 8}),
    [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

TEST(UsableCores, ThisProcessHasAtLeastOne) {
    EXPECT_GE(UsableCores(), 1);
    EXPECT_EQ(UsableCores(), UsableCores());
}

}  // namespace
}  // namespace orvalis
