/*
 * Checks how find_fds_bios turns environment variables into the bytes of an 8 KiB BIOS or an error
 * text. Each test writes plain files or ZIP archives into a scratch directory of its own, points
 * KORVANE_FDS_BIOS or NO_INTRO_DIR at them through scoped guards, and compares the result with
 * kBios or with the message. The environment belongs to the whole process, so a guard must be
 * alive during the lookup it is meant for.
 */
#include "cartridge/fds_bios.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drive_fixture.hpp"

using namespace tessaron;
namespace fs = std::filesystem;

namespace {

// Sets (or unsets) an environment variable for one scope.
class EnvGuard {
 public:
  EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied into a string before setenv or unsetenv runs, since either may
    // invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~EnvGuard() {
    // An empty old_ means the variable did not exist, which differs from existing with an empty
    // value, so it is removed again.
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

class BiosLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps test processes running side by side out of each other's
    // directories.
    dir_ = fs::temp_directory_path() / ("fds_bios_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file(const std::string& name, const Bytes& bytes) {
    const fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before its path is returned.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  // A ZIP archive with the members in order, the first stored and the others
  // deflated.
  std::string archive(const std::string& name, const std::vector<std::pair<std::string, Bytes>>& members) {
    const fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    int err = 0;
    zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    for (std::size_t i = 0; i < members.size(); ++i) {
      // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
      // `members` must stay alive and unchanged until then.
      zip_source_t* src = zip_source_buffer(z, members[i].second.data(), members[i].second.size(), 0);
      const zip_int64_t at = zip_file_add(z, members[i].first.c_str(), src, ZIP_FL_ENC_UTF_8);
      EXPECT_GE(at, 0);
      zip_set_file_compression(z, static_cast<zip_uint64_t>(at), i == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    EXPECT_EQ(zip_close(z), 0);
    return p.string();
  }
  fs::path dir_;
};

const Bytes kBios = fdsfix::stand_in_bios();

}  // namespace

TEST_F(BiosLookup, PlainFileByVariable) {
  const std::string p = file("disksys.rom", kBios);
  EnvGuard g("KORVANE_FDS_BIOS", p);
  auto r = find_fds_bios();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, kBios);
}

TEST_F(BiosLookup, WrongLengthsAndMissingFiles) {
  const std::string big = file("big.rom", Bytes(16384, 1));
  const std::string small = file("small.bin", Bytes(100, 1));
  const std::string missing = (dir_ / "none.rom").string();
  // For an archive the message gives the archive's path but the length of the member inside, here
  // 16384.
  const std::string member = archive("member.zip", {{"disksys.rom", Bytes(16384, 2)}});
  const struct {
    std::string path, text;
  } cases[] = {
      {big, big + ": an FDS BIOS is 8 KiB, this is 16384 bytes"},
      {small, small + ": an FDS BIOS is 8 KiB, this is 100 bytes"},
      {member, member + ": an FDS BIOS is 8 KiB, this is 16384 bytes"},
      {missing, "FDS BIOS not found at " + missing + ": set KORVANE_FDS_BIOS"},
  };
  for (const auto& c : cases) {
    EnvGuard g("KORVANE_FDS_BIOS", c.path);
    auto r = find_fds_bios();
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.text);
  }
  // Nothing past the limit is read.
  auto r = read_file_or_zip(big, {".rom"}, 8192);
  // Too long a file is still a success here: size holds the real 16384 while bytes stays empty, so
  // size has to be checked before bytes is used.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size, 16384u);
  EXPECT_TRUE(r->bytes.empty());
}

TEST_F(BiosLookup, ArchiveMembers) {
  // Upper case in both the archive's and the member's extension must match, and the member may sit
  // in a folder.
  const std::string one = archive("one.ZIP", {{"readme.txt", Bytes(10, 'x')}, {"BIOS/DISKSYS.ROM", kBios}});
  const std::string two = archive("two.zip", {{"a.bin", kBios}, {"b.rom", kBios}});
  const std::string none = archive("none.zip", {{"readme.txt", Bytes(10, 'x')}});
  const std::string deflated = archive("deflated.zip", {{"x.txt", Bytes{1}}, {"disksys.bin", kBios}});
  {
    EnvGuard g("KORVANE_FDS_BIOS", one);
    auto r = find_fds_bios();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, kBios);
  }
  {
    EnvGuard g("KORVANE_FDS_BIOS", deflated);
    auto r = find_fds_bios();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, kBios);
  }
  // Exactly one member may have a listed extension: two candidates are refused just like none, and
  // the message gives the count.
  for (const auto& [path, count] : {std::pair{two, 2}, std::pair{none, 0}}) {
    EnvGuard g("KORVANE_FDS_BIOS", path);
    auto r = find_fds_bios();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), path + ": expected one of [\".bin\", \".rom\"] inside, found " + std::to_string(count));
  }
}

TEST_F(BiosLookup, InputErrorsNameThePath) {
  const std::string broken = file("broken.zip", Bytes(300, 7));
  fs::create_directories(dir_ / "folder.rom");
  const std::string folder = (dir_ / "folder.rom").string();
  for (const std::string& p : {broken, folder}) {
    EnvGuard g("KORVANE_FDS_BIOS", p);
    auto r = find_fds_bios();
    ASSERT_FALSE(r.ok());
    // rfind from position 0 is a prefix test. The reason after the path is left open, but the size
    // check below demands that there is one.
    EXPECT_EQ(r.error().rfind(p + ": ", 0), 0u) << r.error();
    EXPECT_GT(r.error().size(), p.size() + 2);
  }
}

TEST_F(BiosLookup, RomSetFolderFallback) {
  const std::string root = (dir_ / "sets").string();
  const std::string zip_path =
      archive("sets/Nintendo - Family Computer Disk System (FDS)/[BIOS] Family Computer Disk System (Japan) (En) "
              "(Rev 1).zip",
              {{"disksys.rom", kBios}});
  // An empty or undecodable variable counts as unset.
  for (const char* value : {"", "\xFF\xFE"}) {
    EnvGuard g("KORVANE_FDS_BIOS", std::string(value));
    EnvGuard n("NO_INTRO_DIR", root);
    auto r = find_fds_bios();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, kBios);
  }
  // From here on the variable is really absent, not just empty, until the test ends.
  EnvGuard g("KORVANE_FDS_BIOS", std::nullopt);
  {
    EnvGuard n("NO_INTRO_DIR", std::nullopt);
    EXPECT_EQ(find_fds_bios().error(),
              "FDS BIOS not found at No-Intro/Nintendo - Family Computer Disk System (FDS)/[BIOS] Family Computer "
              "Disk System (Japan) (En) (Rev 1).zip: set KORVANE_FDS_BIOS");
  }
  // Invalid text in a path is shown replaced.
  const std::string odd = (dir_ / "x\xFF").string();
  // The single byte 0xFF is not valid UTF-8 and comes out as U+FFFD, the three bytes EF BF BD.
  EXPECT_EQ(read_file_or_zip(odd, {".rom"}, 8192).error(),
            (dir_ / "x").string() + "\xEF\xBF\xBD: No such file or directory");
}
