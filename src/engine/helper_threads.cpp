#include "engine/helper_threads.h"

#include <system_error>
#include <thread>
#include <vector>

namespace trovek {

void ThreadsPerRun::runTogether(unsigned helpers, const std::function<void()>& task) {
    std::vector<std::jthread> threads;
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(task);
        } catch (const std::system_error&) {
            break;  // fewer threads than asked for still convert everything
        }
    }
    task();
}

}  // namespace trovek
