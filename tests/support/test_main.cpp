// The main of every unit-test program. As GoogleTest's own, except for the
// exit code of a run in which tests skipped: a skip says that something was
// not tested here (the corpus or the tmpfs drive is missing), and a run that
// ends with 0 would show as passed. Such a run ends with kSkippedExitCode,
// which CTest shows as skipped (SKIP_RETURN_CODE); a failure still ends with 1.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(KL_TEST_ASAN)
#define KL_TEST_ASAN 1
#endif

#ifdef KL_TEST_ASAN
// AddressSanitizer aborts on an allocation larger than it can serve; the code
// under test expects a failed allocation, as on Windows, and the tests check
// that it copes. Options given in ASAN_OPTIONS still come on top.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (result == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0)
    return kl::test::kSkippedExitCode;
  return result;
}
