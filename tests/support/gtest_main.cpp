// The tests' main. A test console puts stdout into its screen buffer, and the game's
// output belongs there; GoogleTest's own reports must still reach the real stdout, so
// every report is printed with the real stream put back for the moment.
#include <gtest/gtest.h>

#include <memory>

#include "posix/stream_route.h"

namespace {

class RealStdoutPrinter : public ::testing::TestEventListener {
public:
    explicit RealStdoutPrinter(::testing::TestEventListener* inner) : m_inner(inner) {}

    template <typename F>
    void withRealStdout(F&& report) {
        platform::StreamRoute::aroundRoutes(report);
    }

    void OnTestProgramStart(const ::testing::UnitTest& u) override {
        withRealStdout([&] { m_inner->OnTestProgramStart(u); });
    }
    void OnTestIterationStart(const ::testing::UnitTest& u, int i) override {
        withRealStdout([&] { m_inner->OnTestIterationStart(u, i); });
    }
    void OnEnvironmentsSetUpStart(const ::testing::UnitTest& u) override {
        withRealStdout([&] { m_inner->OnEnvironmentsSetUpStart(u); });
    }
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest& u) override {
        withRealStdout([&] { m_inner->OnEnvironmentsSetUpEnd(u); });
    }
    void OnTestSuiteStart(const ::testing::TestSuite& s) override {
        withRealStdout([&] { m_inner->OnTestSuiteStart(s); });
    }
    void OnTestStart(const ::testing::TestInfo& t) override {
        withRealStdout([&] { m_inner->OnTestStart(t); });
    }
    void OnTestPartResult(const ::testing::TestPartResult& r) override {
        withRealStdout([&] { m_inner->OnTestPartResult(r); });
    }
    void OnTestEnd(const ::testing::TestInfo& t) override {
        withRealStdout([&] { m_inner->OnTestEnd(t); });
    }
    void OnTestSuiteEnd(const ::testing::TestSuite& s) override {
        withRealStdout([&] { m_inner->OnTestSuiteEnd(s); });
    }
    void OnEnvironmentsTearDownStart(const ::testing::UnitTest& u) override {
        withRealStdout([&] { m_inner->OnEnvironmentsTearDownStart(u); });
    }
    void OnEnvironmentsTearDownEnd(const ::testing::UnitTest& u) override {
        withRealStdout([&] { m_inner->OnEnvironmentsTearDownEnd(u); });
    }
    void OnTestIterationEnd(const ::testing::UnitTest& u, int i) override {
        withRealStdout([&] { m_inner->OnTestIterationEnd(u, i); });
    }
    void OnTestProgramEnd(const ::testing::UnitTest& u) override {
        withRealStdout([&] { m_inner->OnTestProgramEnd(u); });
    }

private:
    std::unique_ptr<::testing::TestEventListener> m_inner;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    ::testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
    if (printer != nullptr) {
        listeners.Append(new RealStdoutPrinter(printer));
    }
    return RUN_ALL_TESTS();
}
