// Runs a built program of ours as a child process, with no shell between
// (names pass unchanged), standard output and error captured through files
// in a folder, and optional limits: for the tests that drive the front ends
// as a user's shell would.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testutil {

struct ProcessResult {
  int status = -1;  // exit status, -1 when killed by a signal
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::filesystem::path folder;          // working folder; captured output goes here
  std::filesystem::path input;           // standard input; empty: /dev/null
  std::filesystem::path output;          // standard output (/dev/full, a terminal); empty: captured
  std::vector<std::string> unsetEnv;     // variables the child runs without
  rlim_t addressSpace = 0;               // RLIMIT_AS in bytes; 0: none
  rlim_t fileSize = 0;                   // RLIMIT_FSIZE in bytes (a full disk); 0: none
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline ProcessResult RunProcess(std::vector<std::string> argv, const ProcessOptions& options) {
  const std::filesystem::path outFile = options.folder / ".stdout";
  const std::filesystem::path errFile = options.folder / ".stderr";
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = options.output.empty()
                        ? ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                        : ::open(options.output.c_str(), O_WRONLY | O_NOCTTY);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open(options.input.empty() ? "/dev/null" : options.input.c_str(), O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::dup2(in, 0) < 0 || ::chdir(options.folder.c_str()) != 0)
      ::_exit(127);
    for (const std::string& name : options.unsetEnv) ::unsetenv(name.c_str());
    const struct rlimit limit = {options.addressSpace, options.addressSpace};
    if (options.addressSpace != 0 && ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    const struct rlimit fileLimit = {options.fileSize, options.fileSize};
    if (options.fileSize != 0 && (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR ||
                                  ::setrlimit(RLIMIT_FSIZE, &fileLimit) != 0))
      ::_exit(127);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  ProcessResult result;
  int wstatus = 0;
  if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
    result.status = WEXITSTATUS(wstatus);
  result.out = ReadWholeFile(outFile);
  result.err = ReadWholeFile(errFile);
  std::filesystem::remove(outFile);
  std::filesystem::remove(errFile);
  return result;
}

}  // namespace testutil
