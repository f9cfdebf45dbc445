// What a call prints on standard output while it runs, captured by gtest (the capture also ends
// when the call throws, and the error passes on).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace prueba {

template <class F>
std::string salida_de(F&& f) {
  testing::internal::CaptureStdout();
  try {
    std::forward<F>(f)();
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

}  // namespace prueba
