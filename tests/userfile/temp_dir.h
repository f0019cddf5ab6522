/*
 * Gives a test its own directory under the system's temporary path and builds file paths inside
 * it.
 */
#pragma once
// A fresh temporary directory per test, removed afterwards.
#include <filesystem>
#include <random>
#include <string>

namespace tav::test {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    for (;;) {
      path_ = (std::filesystem::temp_directory_path() /
               ("tav-userfile-" + std::to_string(rd()) + std::to_string(rd())))
                  .string();
      // False means the name already exists, so another one is drawn; other errors throw.
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the directory while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  bool Has(const std::string& name) const { return std::filesystem::exists(*this / name); }

 private:
  std::string path_;
};

}  // namespace tav::test
