// The store's pool of threads.
#include "store/workers.h"

#include <system_error>

#include "platform/platform.h"

namespace usrdef::store {

bool Workers::start(std::function<void()> work) {
    // Room first: a thread once started is always kept, and so always joined.
    threads_.reserve(threads_.size() + 1);
    try {
        platform::WithSignalsBlocked([&] { threads_.emplace_back(std::move(work)); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace usrdef::store
