// A host that ends with an analysis still loaded: the system ends the library's threads before the
// library hears of the end, and the process must end rather than wait for them.
#include <gtest/gtest.h>

#include <string>

#include "WindowsProcess.h"

namespace {

const std::string helper = std::string(ZEMRA_BIN_DIR) + "/EndWithAnalysisLoaded.exe";
const std::string plate = std::string(ZEMRA_EXAMPLES) + "/plate/plate.txt";
const std::string twoDevices = "ZEMRA3D_HOST_DEVICES=G0:3.5:13:732000:6144:65536:1024;G1:3.5:13:732000:6144:65536:1024";

}  // namespace

TEST(ProcessEnd, AHostThatEndsWithAThreadedAnalysisLoadedEnds)
{
    struct Case {
        const char* name;
        const char* solver;
        const char* count;  // CPU threads or devices
    };
    for (const Case& c : {Case{"CPU solver on two threads", "1", "2"}, Case{"two host devices", "3", "2"}}) {
        SCOPED_TRACE(c.name);
        WindowsProcess run(helper, {c.solver, c.count, "0", plate}, {twoDevices, "ZEMRA3D_HOST_WORKERS=2"});
        ASSERT_TRUE(run.Started()) << run.Error();
        EXPECT_EQ(run.Wait(60000), 0) << run.ErrorOutput();
    }
}
