#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "textio/aligned_buffer.h"

namespace trovek {
namespace {

// Fills each buffer with its own byte, then checks that every buffer still
// holds only its own: two live buffers never share a byte.
void expectApart(std::vector<AlignedBytes>& buffers, unsigned seed) {
    for (std::size_t i = 0; i < buffers.size(); ++i)
        std::memset(buffers[i].data(), static_cast<int>((seed + i) % 251), buffers[i].size());
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const char expected = static_cast<char>((seed + i) % 251);
        for (std::size_t at = 0; at < buffers[i].size(); at += 997)
            ASSERT_EQ(buffers[i].data()[at], expected) << "buffer " << i << " byte " << at;
        ASSERT_EQ(buffers[i].data()[buffers[i].size() - 1], expected) << "buffer " << i;
    }
}

// Sizes below, inside and above the pooled range, buffers given back and
// taken again in between, and more of them than the pool's regions hold.
TEST(BufferPool, BuffersAreAlignedAndApartWhileGivenBackAndTakenAgain) {
    const std::size_t sizes[] = {1, 4096, 65535, 65536, 270000, 282624, 335872, 1 << 20, (1 << 20) + 1, 3 << 20};
    std::vector<AlignedBytes> buffers;
    for (int round = 0; round < 3; ++round) {
        for (const std::size_t size : sizes)
            for (int copy = 0; copy < 4; ++copy) buffers.emplace_back(size);
        for (const AlignedBytes& buffer : buffers)
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % kPageAlignment, 0u);
        expectApart(buffers, static_cast<unsigned>(round));
        // Give back every other buffer; the next round takes their places.
        for (std::size_t i = 0; i < buffers.size(); ++i)
            if (i % 2 == 0) buffers[i] = AlignedBytes();
        std::erase_if(buffers, [](const AlignedBytes& buffer) { return buffer.data() == nullptr; });
    }
}

TEST(BufferPool, ThreadsTakeAndGiveBackApart) {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            std::vector<AlignedBytes> buffers;
            for (unsigned i = 0; i < 50; ++i) {
                buffers.emplace_back(65536 * (1 + (t + i) % 6));
                if (buffers.size() == 3) {
                    expectApart(buffers, t * 3 + i);
                    buffers.erase(buffers.begin());
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace trovek
