// Value-parameterized tests over every inflater this build has: the same
// table run with zlib and with ISA-L, each test named after its back end.
//
//   class T : public testing::TestWithParam<InflateBackEnd> {};
//   TROVEK_WITH_EVERY_INFLATER(T);
#pragma once

#include <gtest/gtest.h>

#include "textio/compressed/inflate.h"

namespace trovek {

inline std::string inflaterTestName(const testing::TestParamInfo<InflateBackEnd>& info) {
    return info.param == InflateBackEnd::isal ? "isal" : "zlib";
}

}  // namespace trovek

#define TROVEK_WITH_EVERY_INFLATER(fixture) \
    INSTANTIATE_TEST_SUITE_P(EveryInflater, fixture, testing::ValuesIn(::trovek::inflateBackEnds()), \
                             ::trovek::inflaterTestName)
