// A fresh temporary folder removed with all it holds, and UTF-8 paths.
#pragma once

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes; optionally the working directory
// while it lives.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

namespace dupsweep::testing {

// A path from a name held as UTF-8, as every name in the tests is (on
// Windows a plain string would be taken in the ANSI code page), and back.
inline std::filesystem::path Utf8Path(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}
inline std::string Utf8Name(const std::filesystem::path& path) {
  const std::u8string name = path.generic_u8string();  // "/" between components
  return std::string(name.begin(), name.end());
}

class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  // A fresh directory in `base` instead.
  explicit TempDir(const std::filesystem::path& base) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = "dupsweep-test-";
      for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
      // create_directory is false for a name already taken: try another.
      if (std::filesystem::create_directory(base / name)) {
        path_ = base / name;
        return;
      }
    }
    throw std::runtime_error("no fresh temporary directory");
  }
  ~TempDir() {
    std::error_code ec;
    // Restore write bits so a read-only fixture does not outlive the test.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / Utf8Path(name); }

 private:
  std::filesystem::path path_;
};

// Makes a directory the working directory until the object goes.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::filesystem::path& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedChdir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
  }

 private:
  std::filesystem::path previous_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Read-only as the system knows it: mode 0444 (no write bit for anyone) on
// POSIX, the read-only attribute on Windows; writable is mode 0644.
inline void SetReadOnly(const std::filesystem::path& path, bool read_only = true) {
  using std::filesystem::perms;
  std::filesystem::permissions(
      path, read_only
                ? perms::owner_read | perms::group_read | perms::others_read
                : perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
}

// Whether the file system of the temporary folder folds letter case, so that
// no two names differ only in case (Windows), or keeps case twins apart (the
// usual Linux file systems).
inline bool FileSystemFoldsCase() {
  static const bool folds = [] {
    TempDir dir;
    WriteFile(dir.path() / "a", "");
    return std::filesystem::exists(dir.path() / "A");
  }();
  return folds;
}

// Whether this system lets a test make symbolic links (Windows asks for a
// privilege, and Wine has none).
inline bool CanMakeSymlinks() {
  static const bool can = [] {
    TempDir dir;
    std::error_code ec;
    std::filesystem::create_symlink("target", dir.path() / "link", ec);
    return !ec;
  }();
  return can;
}

}  // namespace dupsweep::testing
