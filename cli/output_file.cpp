/*
 * Opens the destination of a run's output, writes it and puts it in place, and tells whether that
 * destination is one of the run's inputs. A path that names a regular file or nothing yet is
 * written through a temporary file beside it, which `finish` renames over the target; standard
 * output, devices and FIFOs are written directly. The constructor and `write` record a failure in
 * `failure_` rather than throw, and `finish` prints it, so `finish` has to come last. The
 * temporary's name is also kept in a static buffer, from which `discard_unfinished_output` can
 * remove it without the object.
 */
#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace cli {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
std::optional<FileIdentity> identity_of_handle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return std::nullopt;
  // The two 32-bit halves make one 64-bit index: high 1 and low 2 give 4294967298.
  return FileIdentity{information.dwVolumeSerialNumber,
                      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}
#else
FileIdentity identity_of_status(const struct stat &status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}
#endif

// A file of that name made for this run alone, open for writing, with the
// permissions a new file gets (the umask applies); -1 where there is one.
int create_new(const std::string &name) {
#ifdef _WIN32
  return _open(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  return open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
#endif
}

int process_id() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

// The temporary file of the output being written, for a signal handler.
char unfinished_name[4096];
volatile std::sig_atomic_t unfinished = 0;

// The flag is down while the name is copied, so a signal in between never finds half a name. Names
// of up to 4095 bytes fit with their terminator.
void note_unfinished(const std::string &name) {
  unfinished = 0;
  if (name.size() >= sizeof unfinished_name) return;  // then a signal leaves it behind
  std::memcpy(unfinished_name, name.c_str(), name.size() + 1);
  unfinished = 1;
}

// A regular file, a new one, or a name that resolves through /dev or /proc
// (/dev/stdout, /dev/fd/3: a descriptor already open, kept in place).
bool replaced_whole(const std::string &path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found)
    return !fs::is_symlink(fs::symlink_status(path, error));  // a dangling link: written through
  // Devices, FIFOs and directories end here: a rename would put a plain file in the place of the
  // special one.
  if (status.type() != fs::file_type::regular) return false;
#ifndef _WIN32
  // Made absolute and normal by its text alone, without following links: /dev/stdout keeps its
  // /dev/ prefix even when it leads to a regular file, and /tmp/../dev/stdout gains it.
  const std::string absolute = fs::absolute(path, error).lexically_normal().string();
  for (const char *system : {"/dev/", "/proc/"})
    if (absolute.rfind(system, 0) == 0) return false;
#endif
  return true;
}

}  // namespace

std::optional<FileIdentity> identity_of(const std::string &path) {
#ifdef _WIN32
  const HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = identity_of_handle(handle);
  CloseHandle(handle);
  return identity;
#else
  struct stat status;
  // `stat` follows links, so a symbolic or hard link to an input yields the same identity as the
  // input's own path.
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return identity_of_status(status);
#endif
}

std::optional<FileIdentity> standard_output_identity() {
#ifdef _WIN32
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
  // A console or pipe has no identity here, so it cannot match an input.
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  return identity_of_handle(handle);
#else
  struct stat status;
  if (fstat(fileno(stdout), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return identity_of_status(status);
#endif
}

const NamedInput *input_written_by(const std::optional<FileIdentity> &output,
                                   const std::vector<NamedInput> &inputs) {
  // An output that does not exist yet has no identity and overwrites nothing. Past this line
  // `output` is set, so inputs without an identity never match it.
  if (!output) return nullptr;
  for (const NamedInput &input : inputs)
    if (input.identity == output) return &input;
  return nullptr;
}

OutputFile::OutputFile(const std::string &path) : name_(path.empty() ? "standard output" : path) {
  if (path.empty()) {
    file_ = stdout;
    return;
  }
  if (!replaced_whole(path)) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) fail(errno);
    return;
  }
  // The temporary file goes beside the file it replaces (a link's target),
  // on the same file system, so that the rename is one step.
  std::error_code error;
  const bool exists = fs::exists(path, error);
  const fs::path target = exists ? fs::canonical(path, error) : fs::path(path);
  if (error) {
    fail(error);
    return;
  }
  const fs::path folder = target.parent_path();
  int descriptor = -1;
  // Only a name already taken leads to another attempt; other errors end the loop at once. For
  // out.npy and process 4321 the first name is .out.npy.4321-0.part.
  for (int attempt = 0; descriptor < 0 && attempt < 100; ++attempt) {
    const std::string name = "." + target.filename().string() + "." + std::to_string(process_id()) +
                             "-" + std::to_string(attempt) + ".part";
    temporary_ = (folder / name).string();
    descriptor = create_new(temporary_);
    if (descriptor < 0 && errno != EEXIST) break;
  }
  if (descriptor < 0) {
    temporary_.clear();
    fail(errno);
    return;
  }
  note_unfinished(temporary_);
  target_ = target.string();
#ifndef _WIN32
  struct stat status;
  // The rename replaces the old file's inode, so its permission bits are copied to the new one;
  // the mask drops the file type from `st_mode`.
  if (exists && stat(target_.c_str(), &status) == 0) fchmod(descriptor, status.st_mode & 07777);
#endif
  file_ = fdopen(descriptor, "wb");
  if (file_ == nullptr) {
    fail(errno);
    // Without a stream nothing else owns the descriptor, so it is closed here, after `errno` has
    // been read.
    close(descriptor);
    discard();
  }
}

// Without a successful `finish` the temporary is removed and the target stays as it was. The
// stream is closed first, since Windows may refuse to remove an open file.
OutputFile::~OutputFile() {
  if (file_ != nullptr && file_ != stdout) std::fclose(file_);
  file_ = nullptr;
  discard();
}

// The first failure is kept, as later ones are often its consequences. An `errno` of 0 is reported
// as EIO.
bool OutputFile::fail(int error) {
  if (failure_.empty()) failure_ = std::strerror(error != 0 ? error : EIO);
  return false;
}

bool OutputFile::fail(const std::error_code &error) {
  if (failure_.empty()) failure_ = error.message();
  return false;
}

void OutputFile::discard() {
  if (temporary_.empty()) return;
  unfinished = 0;
  std::remove(temporary_.c_str());
  temporary_.clear();
}

bool OutputFile::write(const void *data, std::size_t size) {
  // After a failure nothing more is written; the test also guards `file_`, which is null when
  // opening failed.
  if (failure_.empty() && std::fwrite(data, 1, size, file_) != size) fail(errno);
  return failure_.empty();
}

// With `keep` false the temporary is dropped, yet the result is still true if no write failed: it
// speaks of the output, not of the run.
bool OutputFile::finish(bool keep) {
  if (file_ == stdout) {
    if (std::fflush(stdout) != 0) fail(errno);
  } else if (file_ != nullptr) {
    bool closed = std::fflush(file_) == 0;
    if (closed && keep && !temporary_.empty()) {
      // On disk before the rename, so that no crash leaves an empty file in place.
#ifdef _WIN32
      closed = _commit(_fileno(file_)) == 0;
#else
      closed = fsync(fileno(file_)) == 0 || errno == EINVAL;  // EINVAL: a file system without it
#endif
    }
    if (!closed) fail(errno);
    // Closing can report a late write error, so it comes before the rename, which a failure then
    // prevents.
    if (std::fclose(file_) != 0) fail(errno);
    file_ = nullptr;
  }
  if (failure_.empty() && keep && !temporary_.empty()) {
    std::error_code error;
    fs::rename(temporary_, target_, error);
    if (error) {
      fail(error);
    } else {
      unfinished = 0;
      // With the name cleared, the `discard` below and the one in the destructor do nothing.
      temporary_.clear();
    }
  }
  discard();
  if (failure_.empty()) return true;
  std::fprintf(stderr, "polyfeas: cannot write to %s: %s\n", name_.c_str(), failure_.c_str());
  return false;
}

void discard_unfinished_output() {
  if (unfinished == 0) return;
  unfinished = 0;
#ifdef _WIN32
  _unlink(unfinished_name);
#else
  unlink(unfinished_name);
#endif
}

}  // namespace cli
