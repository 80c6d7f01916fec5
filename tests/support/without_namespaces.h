// Runs a piece of a test on a thread of its own on which unshare(2) fails with EPERM, as for a
// user who may make no namespace at all; the programs it starts inherit the filter.  The rest
// of the test process is untouched.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>

namespace usrdef::testing {

template <typename Call>
auto WithoutNamespaces(Call call) -> decltype(call()) {
    std::optional<decltype(call())> result;
    std::thread([&] {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unshare, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            ADD_FAILURE() << "cannot filter unshare on a thread";
            return;
        }
        result = call();
    }).join();
    return result ? std::move(*result) : decltype(call()){};
}

}  // namespace usrdef::testing
