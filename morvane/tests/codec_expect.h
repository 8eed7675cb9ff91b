// Checks shared by the codec tests: the kind and full message of a MorvaneError, and hex fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "morvane/error.h"
#include "riff.h"

namespace morvane::testing {

// One row of a decoder's error table: a named file and the error it must give.
struct ErrorCase {
  const char* name;
  Bytes file;
  ErrorKind kind;
  std::string message;
};

inline void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Runs `call` and checks that it throws a MorvaneError of `kind` whose page-facing message is `message`.
template <class Call>
void expectMorvaneError(Call&& call, ErrorKind kind, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no error; expected \"" << message << "\"";
  } catch (const MorvaneError& e) {
    EXPECT_EQ(e.what(), message);
    EXPECT_EQ(static_cast<int>(e.kind()), static_cast<int>(kind)) << e.what();
  }
}

// Bytes from hex digits; blanks are for the reader.
inline Bytes hex(const std::string& digits) {
  Bytes out;
  int high = -1;
  for (char c : digits) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

}  // namespace morvane::testing
