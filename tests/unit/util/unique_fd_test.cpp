/*
 * Checks that a file descriptor has one owner at a time through moves, destruction and release,
 * and that write_all answers 0 or an errno value.
 */
#include "util/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace zv {
namespace {

bool is_open(int fd) {
  // F_GETFD changes nothing and fails for a number that is not open.
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesOnceWhateverPathTheOwnerTakes) {
  const int raw = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd first(raw);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
    EXPECT_EQ(write_all(second.get(), "text"), 0);
    UniqueFd third;
    third = std::move(second);
    EXPECT_TRUE(is_open(raw));
  }
  // Only third still owned raw when the block ended.
  EXPECT_FALSE(is_open(raw));

  UniqueFd kept(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int released = kept.release();
  EXPECT_FALSE(kept);
  EXPECT_TRUE(is_open(released));
  EXPECT_EQ(write_all(released, "x"), EBADF) << "opened for reading only";
  ::close(released);
}

} // namespace
} // namespace zv
