/*
 * Starts the render tool as a child process with fork and execve, sending its stdout and stderr to
 * files in a private scratch folder, and optionally reading stdin from a file and capping file
 * size. Display variables are dropped from the child's environment unless Display::inherited is
 * asked for. The object keeps pid, ended and waitStatus: running polls, wait blocks, and both set
 * ended once the child is reaped, so the destructor kills and reaps only a child still unreaped.
 * wait reads both capture files afterwards, including the stdout capture, which the child never
 * writes when stdoutPath was given.
 */
#include "render/RenderProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace krel
{
using namespace juce;

RenderProcess::RenderProcess (const std::vector<std::string>& arguments, Display display, long long maxFileBytes,
                              const std::string& stdoutPath, const std::string& stdinPath)
{
    const auto outPath = stdoutPath.empty() ? pathOf (captures / "stdout") : stdoutPath;
    const auto errPath = pathOf (captures / "stderr");

    // execve takes argv[0] as the program to run; rawArgv points into argv's strings, which stay
    // alive in the child until exec.
    std::vector<std::string> argv { KREL_RENDER_PATH };
    argv.insert (argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> rawArgv;
    for (auto& a : argv)
        rawArgv.push_back (a.data());
    rawArgv.push_back (nullptr);

    // The environment is built before fork: only async-signal-safe calls may follow it.
    std::vector<char*> environment;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string variable (*e);
        // rfind at position 0 tests for a prefix only, so a variable merely containing "DISPLAY="
        // is kept.
        const bool isDisplay = variable.rfind ("DISPLAY=", 0) == 0 || variable.rfind ("WAYLAND_DISPLAY=", 0) == 0;
        if (display == Display::inherited || ! isDisplay)
            environment.push_back (*e);
    }
    environment.push_back (nullptr);

    // On failure fork gives -1, so started() stays false and the other methods do nothing.
    pid = fork();

    if (pid == 0)
    {
        // Only async-signal-safe calls between fork and exec.
        const int out = open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2 (out, STDOUT_FILENO) < 0 || dup2 (err, STDERR_FILENO) < 0)
            _exit (127);
        if (! stdinPath.empty())
        {
            const int in = open (stdinPath.c_str(), O_RDONLY);
            if (in < 0 || dup2 (in, STDIN_FILENO) < 0)
                _exit (127);
        }

        // A child inherits the parent's signal mask and ignored dispositions across exec, so both
        // are reset here.
        sigset_t none;
        sigemptyset (&none);
        sigprocmask (SIG_SETMASK, &none, nullptr);
        for (const int s : { SIGINT, SIGTERM, SIGHUP })
            signal (s, SIG_DFL);

        if (maxFileBytes > 0)
        {
            // Past the limit a write fails with EFBIG instead of the signal ending the process.
            signal (SIGXFSZ, SIG_IGN);
            // Soft and hard limits are both set to the same size.
            const rlimit fileSize { (rlim_t) maxFileBytes, (rlim_t) maxFileBytes };
            if (setrlimit (RLIMIT_FSIZE, &fileSize) != 0)
                _exit (127);
        }

        // execve returns only on failure.
        execve (rawArgv[0], rawArgv.data(), environment.data());
        _exit (127);
    }
}

RenderProcess::~RenderProcess()
{
    if (started() && ! ended)
    {
        kill (pid, SIGKILL);
        // Reaping after the kill leaves no zombie behind.
        waitpid (pid, nullptr, 0);
    }
}

bool RenderProcess::running()
{
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended; the
    // status is kept for wait.
    if (started() && ! ended && waitpid (pid, &waitStatus, WNOHANG) == pid)
        ended = true;
    return started() && ! ended;
}

bool RenderProcess::sendSignal (int signalNumber)
{
    return started() && ! ended && kill (pid, signalNumber) == 0;
}

ToolResult RenderProcess::wait()
{
    ToolResult result;
    if (started() && ! ended)
    {
        while (waitpid (pid, &waitStatus, 0) < 0 && errno == EINTR) {}
        ended = true;
    }
    // When a signal ended the child, status keeps ToolResult's default.
    if (ended && WIFEXITED (waitStatus))
        result.status = WEXITSTATUS (waitStatus);

    result.out = (captures / "stdout").loadFileAsString().toStdString();
    result.err = (captures / "stderr").loadFileAsString().toStdString();
    return result;
}
} // namespace krel
