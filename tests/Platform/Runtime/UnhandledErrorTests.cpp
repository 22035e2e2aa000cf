#include "Platform/UnhandledError.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace vantle::UnhandledErrorTests {

// Until the node installs its log, what nobody awaits is told on standard error, its Korean text whole.
TEST(UnhandledError, TheDefaultSinkTellsStandardErrorTheContextAndTheError) {
    UnhandledError::setSink(nullptr);
    testing::internal::CaptureStderr();
    UnhandledError::report("분리된 작업",
                           std::make_exception_ptr(std::runtime_error("설정 파일이 깨졌어요")));
    UnhandledError::report("작업", std::make_exception_ptr(42));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "분리된 작업: 설정 파일이 깨졌어요\n작업: an exception that is not a std::exception\n");
}

} // namespace vantle::UnhandledErrorTests
