/*
 * Starts a program by its path with posix_spawn, with its standard input, output and error tied to
 * pipes. A test can then write to it, read its output or errors line by line or to the end, signal
 * it and collect its exit status. Each stream keeps a buffer, so bytes read past a newline wait
 * there for the next line call. Every read and wait has a time limit and returns whatever it has
 * when that limit passes. The destructor closes input, then kills and reaps a child that wait has
 * not collected.
 */
#pragma once

// A child process with pipes to its standard streams, for testing the command-line tools.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lanchat::test {

class Child {
  public:
    // `env` entries NAME=VALUE are added to (or replace those of) this process's environment.
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        // Every pipe end is close-on-exec; the dup2 actions give the child plain copies on 0, 1
        // and 2, so no other pipe end stays open in the child.
        int in[2], out[2], err[2];
        ::pipe2(in, O_CLOEXEC);
        ::pipe2(out, O_CLOEXEC);
        ::pipe2(err, O_CLOEXEC);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        std::vector<std::string> envStrings;
        // An inherited entry is dropped when an entry of env has the same name, compared up to and
        // including the '=', so PATH=/x replaces PATH but leaves PATHX alone.
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& mine : env)
                replaced = replaced || entry.substr(0, entry.find('=') + 1) ==
                                           mine.substr(0, mine.find('=') + 1);
            if (!replaced) envStrings.push_back(entry);
        }
        envStrings.insert(envStrings.end(), env.begin(), env.end());
        std::vector<char*> argv, envp;
        // posix_spawn takes non-const char pointers, so argv points into this copy, which must
        // stay alive until the spawn is done.
        std::vector<std::string> argsCopy = args;
        for (auto& a : argsCopy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // argv[0] is used as a path with no PATH search; a failed spawn leaves pid_ at -1, which
        // started() reports as false.
        if (::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // The parent keeps only the write end of input and the read ends of output and error.
        // Closing the child's ends just before this is what lets reads see end of stream once the
        // child exits.
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        closeInput();
        // Only a child that wait has not collected is killed, so a finished and reaped pid is
        // never signalled.
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }

    void write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
            // Gives up quietly on an error, for example when the child has already closed its
            // input.
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    void closeInput() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }

    // One line (without its "\n") of standard output or error; what there is at the time limit.
    std::string lineOfOutput(std::chrono::milliseconds within = std::chrono::seconds(10)) {
        return line(out_, outBuf_, within);
    }
    std::string lineOfError(std::chrono::milliseconds within = std::chrono::seconds(10)) {
        return line(err_, errBuf_, within);
    }
    // Everything up to the end of the stream.
    std::string allOutput(std::chrono::milliseconds within = std::chrono::seconds(10)) {
        drain(out_, outBuf_, within);
        // Hands the buffer over and leaves it empty for later reads.
        return std::exchange(outBuf_, {});
    }
    std::string allErrors(std::chrono::milliseconds within = std::chrono::seconds(10)) {
        drain(err_, errBuf_, within);
        return std::exchange(errBuf_, {});
    }

    void signal(int sig) { ::kill(pid_, sig); }

    // The exit status, or -1 when the child has not ended within the time.
    int wait(std::chrono::milliseconds within = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (status_ < 0) {
            int st = 0;
            const pid_t r = ::waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                // A child ended by a signal is reported as 128 plus the signal number, so SIGKILL
                // gives 137.
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                break;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }

  private:
    // False at the end of the stream or at the time limit.
    static bool readSome(int fd, std::string& buf, std::chrono::steady_clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // poll waits at most the time left; a timeout or a poll error counts the same as the end
        // of the stream.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        buf.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    static std::string line(int fd, std::string& buf, std::chrono::milliseconds within) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (buf.find('\n') == std::string::npos && readSome(fd, buf, end)) {
        }
        const auto nl = buf.find('\n');
        std::string l = buf.substr(0, nl);
        // With no newline by the time limit, the whole buffer is returned as the line and emptied.
        buf.erase(0, nl == std::string::npos ? buf.size() : nl + 1);
        return l;
    }
    static void drain(int fd, std::string& buf, std::chrono::milliseconds within) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (readSome(fd, buf, end)) {
        }
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    int status_ = -1;
    std::string outBuf_, errBuf_;
};

}  // namespace lanchat::test
