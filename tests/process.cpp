// Test support: a program run to its end with posix_spawn, its output kept.

#include "process.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Spawns a child with a merged environment, waits for it, then reads both capture files back into
// the result and deletes them. The capture names are fixed, so runs sharing a directory must not
// overlap.
extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The initial -1 does not decode as a normal exit, so a program that never started counts as
// failed.
bool Ran::ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Prints the raw wait status, not the exit code: exit code 1 shows as 256.
std::string Ran::describe() const {
    return "status " + std::to_string(status) + "; stdout:\n" + out + "\nstderr:\n" + err;
}

// Output goes to files rather than pipes, so that a program that writes much while the
// test waits for it never blocks.
Ran run(const std::vector<std::string>& argv, const fs::path& dir,
        const std::vector<std::string>& env) {
    const fs::path out = dir / ".out", err = dir / ".err";
    std::vector<std::string> envstrings(env);
    // Keeps the '=', so "TERM=xterm" gives "TERM=" and cannot match "TERMINFO=".
    const auto name = [](const std::string& e) { return e.substr(0, e.find('=') + 1); };
    for (char** e = environ; *e; ++e)
        if (std::none_of(env.begin(), env.end(),
                         [&](const std::string& set) { return name(set) == name(*e); }))
            envstrings.emplace_back(*e);
    // These point into argv and envstrings, so neither may change before the spawn; argv must not
    // be empty.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : envstrings) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Actions run in order: changing directory last lets a relative `dir` in the capture paths
    // resolve from the caller's directory.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    Ran ran;
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0)
        waitpid(pid, &ran.status, 0);
    posix_spawn_file_actions_destroy(&actions);
    ran.out = slurp(out);
    ran.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    return ran;
}

} // namespace testing_support
