#pragma once

#include <algorithm>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Child processes that hold `files` open files each, as a busy machine's programs do, and wait to
// be killed; they go with the benchmark. Child number `keeper` keeps `kept` open too; the others
// close it.
class FileHolders {
public:
    FileHolders(int processes, int files, int kept = -1, int keeper = -1) {
        for (int i = 0; i < processes; ++i) {
            const pid_t child = ::fork();
            if (child == 0)
                hold(files, i == keeper ? -1 : kept);
            m_children.push_back(child);
        }
    }
    ~FileHolders() {
        for (const pid_t child : m_children)
            ::kill(child, SIGKILL);
        for (const pid_t child : m_children)
            ::waitpid(child, nullptr, 0);
    }
    FileHolders(const FileHolders &) = delete;
    FileHolders &operator=(const FileHolders &) = delete;

private:
    [[noreturn]] static void hold(int files, int closed) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t(files) + 16);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        if (closed >= 0)
            ::close(closed);
        const int null = ::open("/dev/null", O_RDONLY);
        for (int f = 3; f < files; ++f)
            ::dup(null);
        for (;;)
            ::pause();
    }

    std::vector<pid_t> m_children;
};
