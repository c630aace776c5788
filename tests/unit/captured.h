// What code a unit test runs in its own process writes on stdout and
// stderr, kept from the test's own output: runs and undos repeated
// thousands of times would bury it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

namespace quilbor::testing {

struct Console {
  std::string out;
  std::string err;
};

// Runs `call`, and gives what it returned with what it wrote.
template <typename Call>
auto captured(Call&& call, Console& console) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const auto finish = [&console] {
    // What the C library holds yet is the call's too.
    std::fflush(stdout);
    std::fflush(stderr);
    console.out = ::testing::internal::GetCapturedStdout();
    console.err = ::testing::internal::GetCapturedStderr();
  };
  auto result = std::forward<Call>(call)();
  finish();
  return result;
}

}  // namespace quilbor::testing
