/*
 * Provides the declared system services on POSIX: dlopen and dlsym for the module, posix_spawn for
 * a child process, and OpenSSL's one-shot EVP_Digest for SHA-1. For the child, SpawnFileActions
 * owns the posix_spawn_file_actions_t that RunProcess fills before spawning, and its destructor
 * frees it on every exit path, including the throws. RunProcess blocks until the child ends.
 */
#include "LibraryAccess.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace wxtest {

void* OpenLibrary(const std::filesystem::path& path) {
  // RTLD_NOW resolves every symbol while loading, so an unresolved reference fails here with
  // dlerror's text rather than at a first call. RTLD_LOCAL keeps the library's symbols from
  // resolving those of libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error(dlerror());
  return handle;
}

void CloseLibrary(void* handle) { dlclose(handle); }

void* FindExport(void* handle, const char* name) { return dlsym(handle, name); }

namespace {

class SpawnFileActions {
 public:
  SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  // The open is only recorded here and done when the child is spawned, so a path that cannot be
  // opened shows up then. Mode 0600 applies only when flags include O_CREAT, as for the stderr
  // file.
  void Open(int fd, const char* path, int flags) {
    if (const int error = posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0600))
      throw std::runtime_error(std::string("posix_spawn_file_actions_addopen: ") +
                               std::strerror(error));
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

std::string RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& stderrPath) {
  SpawnFileActions actions;
  actions.Open(STDIN_FILENO, "/dev/null", O_RDONLY);
  actions.Open(STDOUT_FILENO, "/dev/null", O_WRONLY);
  actions.Open(STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  // argv[0] is the program path, followed by args. The char* pointers point into words, which must
  // stay alive until posix_spawn has returned.
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int error =
          posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ))
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(error));
  int status = 0;
  // A signal that interrupts the wait gives EINTR and the wait is retried, so only a real failure
  // throws.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  }
  // Example: a child killed by signal 11 gives "signal 11 (" plus strsignal's name and ")".
  // Otherwise only the low 8 bits of the exit value show, so exit(256) reads "exit 0".
  if (WIFSIGNALED(status))
    return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  return "exit " + std::to_string(WEXITSTATUS(status));
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

std::string Sha1Digest(std::string_view data) {
  // EVP_MAX_MD_SIZE fits any digest. length receives the 20 bytes SHA-1 actually wrote and sets
  // the returned string's size.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr) != 1)
    throw std::runtime_error("SHA-1 failed");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace wxtest
