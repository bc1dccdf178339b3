/*
 * Polls a condition on the calling thread, timed by the steady clock.
 */
#include "waituntil.h"

#include <easylogging++.h>

#include <thread>

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds poll,
               const std::string& what, const std::string& consequence) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        // Checked only after a failed `done`: limit 250 and poll 100 ask at about 0, 100, 200 and
        // 300 ms.
        if (std::chrono::steady_clock::now() - start >= limit) {
            if (!what.empty()) LOG(ERROR) << what << " within " << limit.count() << " ms" << consequence;
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}
