#include "store/IntakeFile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "store/Sqlite.h"

namespace {

// A record: its length (4 bytes), the FNV-1a hash of its content (8 bytes), the content.
constexpr size_t kHeader = 12;

// Eight bytes at a time: the record is in the kernel's hands in a few microseconds, and the
// hash is there to find a record cut short or overwritten, not to withstand an attack.
uint64_t Checksum(std::string_view data) {
  constexpr uint64_t kPrime = 0x100000001b3ull;
  uint64_t hash = 0xcbf29ce484222325ull ^ data.size();
  size_t at = 0;
  for (; at + 8 <= data.size(); at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, data.data() + at, 8);
    hash = (hash ^ word) * kPrime;
    hash ^= hash >> 29;
  }
  for (; at < data.size(); ++at) hash = (hash ^ static_cast<unsigned char>(data[at])) * kPrime;
  return hash ^ (hash >> 32);
}

}  // namespace

TIntakeFile::TIntakeFile(const std::string& aStoreName, int aNumber) : FStoreName(aStoreName) {
  const std::string fileName = aStoreName + "-intake" + std::to_string(aNumber);
  FFd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (FFd >= 0) {
    // A new file: its name reaches the disk with the folder, or a power loss could lose the file
    // with what it holds then.
    const size_t slash = fileName.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : fileName.substr(0, std::max<size_t>(slash, 1));  // "/" kept
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
      ::fsync(folderFd);
      ::close(folderFd);
    }
  } else if (errno == EEXIST) {
    FFd = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (FFd < 0) Fail(errno, "open");
  struct stat info {};
  if (::fstat(FFd, &info) != 0) {
    const int error = errno;
    ::close(FFd);
    Fail(error, "stat");
  }
  FSize = static_cast<uint64_t>(info.st_size);
}

TIntakeFile::~TIntakeFile() {
  if (FFd >= 0) ::close(FFd);
}

void TIntakeFile::Fail(int aError, const char* aWhat) const {
  // A full disk reads as it does when the database hits it, so that the log says the same.
  if (aError == ENOSPC || aError == EDQUOT)
    throw ESqliteError(SQLITE_FULL, "Message store \"" + FStoreName + "\": database or disk is full");
  throw ESqliteError(SQLITE_IOERR, "Message store \"" + FStoreName + "\" (" + aWhat +
                                       " of the intake file): " + std::strerror(aError));
}

void TIntakeFile::Append(std::string_view aRecord, bool aSync) {
  char header[kHeader];
  const auto size = static_cast<uint32_t>(aRecord.size());
  const uint64_t sum = Checksum(aRecord);
  std::memcpy(header, &size, 4);
  std::memcpy(header + 4, &sum, 8);
  iovec parts[2] = {{header, kHeader}, {const_cast<char*>(aRecord.data()), aRecord.size()}};
  const size_t total = kHeader + aRecord.size();
  const ssize_t written = ::pwritev(FFd, parts, 2, static_cast<off_t>(FSize));
  int error = written < 0 ? errno : ENOSPC;  // a short write: the disk filled up meanwhile
  if (written == static_cast<ssize_t>(total) && (!aSync || ::fdatasync(FFd) == 0)) {
    FSize += total;
    return;
  }
  if (written == static_cast<ssize_t>(total)) error = errno;
  // What was written of it goes again, so that the next record follows the last whole one.
  if (::ftruncate(FFd, static_cast<off_t>(FSize)) != 0) {
    // Reading stops at the damaged record anyway; the next Clear empties the file.
  }
  Fail(error, "write");
}

std::vector<std::string> TIntakeFile::ReadAll() const {
  std::string data(FSize, '\0');
  size_t have = 0;
  while (have < data.size()) {
    const ssize_t n = ::pread(FFd, data.data() + have, data.size() - have, static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno, "read");
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  std::vector<std::string> records;
  size_t at = 0;
  while (have - at >= kHeader) {
    uint32_t size = 0;
    uint64_t sum = 0;
    std::memcpy(&size, data.data() + at, 4);
    std::memcpy(&sum, data.data() + at + 4, 8);
    if (have - at - kHeader < size) break;
    const std::string_view record(data.data() + at + kHeader, size);
    if (Checksum(record) != sum) break;
    records.emplace_back(record);
    at += kHeader + size;
  }
  return records;
}

void TIntakeFile::Clear(bool aSync) {
  if (FSize == 0) return;
  if (::ftruncate(FFd, 0) != 0 || (aSync && ::fdatasync(FFd) != 0)) Fail(errno, "truncate");
  FSize = 0;
}
