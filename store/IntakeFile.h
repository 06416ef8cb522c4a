#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// An append-only file of records, each in the kernel's hands once Append returns: the message
// store writes what it received here with one write() each, and copies the records into its
// database in batches. Every record carries its length and a checksum, so that reading stops at
// a record cut short by a crash or a power loss (one that was never confirmed). Not safe for
// several threads at once: the owner serialises its use.
class TIntakeFile {
 public:
  // Opens (creating when missing) the intake file aNumber of the store aStoreName, FILE-intakeN
  // beside it; raises when it cannot. Failures name the store, as those of its database do.
  TIntakeFile(const std::string& aStoreName, int aNumber);
  ~TIntakeFile();
  TIntakeFile(const TIntakeFile&) = delete;
  TIntakeFile& operator=(const TIntakeFile&) = delete;

  // Appends one record with a single write(); aSync waits until it is on the disk too. Raises
  // on failure, and then the file is as before (a full disk raises "database or disk is full",
  // as the database itself does).
  void Append(std::string_view aRecord, bool aSync);
  // The whole records in the file, oldest first; reading stops at the first damaged one.
  std::vector<std::string> ReadAll() const;
  // Empties the file once its records are kept elsewhere; aSync waits until that is on the disk.
  void Clear(bool aSync);
  bool Empty() const { return FSize == 0; }

 private:
  [[noreturn]] void Fail(int aError, const char* aWhat) const;

  std::string FStoreName;
  int FFd = -1;
  uint64_t FSize = 0;
};
