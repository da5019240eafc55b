#include "textio/long_lines.h"

#include <condition_variable>
#include <mutex>

namespace trovek {
namespace {

std::mutex lock;
std::condition_variable freed;
bool taken = false;

}  // namespace

void LongLinePermit::take() {
    std::unique_lock guard(lock);
    freed.wait(guard, [] { return !taken; });
    taken = true;
}

void LongLinePermit::giveBack() noexcept {
    {
        const std::lock_guard guard(lock);
        taken = false;
    }
    freed.notify_one();
}

bool LongLinePermit::held() noexcept {
    const std::lock_guard guard(lock);
    return taken;
}

}  // namespace trovek
