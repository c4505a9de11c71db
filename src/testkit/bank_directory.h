// A scratch BBS directory for tests of the bank's files as they lie on disk:
// records and counts planted byte by byte, and every file read back.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "data/patron_record.h"
#include "testkit/visit_harness.h"

namespace horavel {

struct BankDirectory {
  BankDirectory() = default;
  ~BankDirectory() {
    std::error_code ignored;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir, ignored);
  }
  BankDirectory(const BankDirectory&) = delete;
  BankDirectory& operator=(const BankDirectory&) = delete;

  static std::string Record(const std::string& name, std::int32_t balance = 0,
                            const std::string& lastVisit = "03-14-2026", std::int32_t bytes = 0) {
    PatronRecord r;
    r.SetName(name);
    r.timeBalance = balance;
    r.SetLastVisit(lastVisit);
    r.byteBalance = bytes;
    auto encoded = r.Encode();
    return std::string(encoded.begin(), encoded.end());
  }
  static std::string Count(std::int16_t n) {
    auto u = static_cast<std::uint16_t>(n);
    return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // horavel.usr with these records and horavel.hdr counting them.
  void WriteBank(const std::vector<std::string>& records) const {
    std::string usr;
    for (const auto& r : records) usr += r;
    Write("horavel.usr", usr);
    Write("horavel.hdr", Count(static_cast<std::int16_t>(records.size())));
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir / name); }
  // Every file of the directory with its bytes, to show that nothing changed.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      files[entry.path().filename().string()] = entry.is_regular_file() ? Read(entry.path().filename()) : "<dir>";
    return files;
  }

  std::filesystem::path dir = VisitHarness::MakeScratchDirectory();
};

}  // namespace horavel
