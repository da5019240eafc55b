// Each back end's maker, one .cpp each; makeInflater chooses among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "textio/compressed/inflate.h"

namespace trovek {

std::unique_ptr<Inflater> makeZlibInflater();
std::uint32_t zlibCrc32(std::uint32_t crc, const char* bytes, std::size_t count) noexcept;
#ifdef TROVEK_HAVE_ISAL
std::unique_ptr<Inflater> makeIsalInflater();
std::uint32_t isalCrc32(std::uint32_t crc, const char* bytes, std::size_t count) noexcept;
#endif

}  // namespace trovek
