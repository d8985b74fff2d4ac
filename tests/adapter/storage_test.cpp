/*
 * Checks where load_storage puts the turbo file and the tape for combinations of save directory
 * and game path.
 */
#include <gtest/gtest.h>

#include "storage/storage.hpp"

using namespace korvane;

TEST(Storage, FilesLiveInTheSaveDirectoryElseBesideTheGame) {
  tessaron::DevicePorts ports = tessaron::DevicePorts::standard();
  struct Case {
    std::optional<std::string> save, game;
    std::optional<std::string> turbo, tape;
  };
  // Only the last extension is replaced, so ".v1" stays in the tape's name. The tape needs a game
  // to be named after, and a bare "game.nes" names no directory, so it gives neither path.
  const Case cases[] = {
      {"/saves", "/games/Mario Bros.v1.nes", "/saves/turbo-file.sav", "/saves/Mario Bros.v1.tape"},
      {std::nullopt, "/games/basic.nes", "/games/turbo-file.sav", "/games/basic.tape"},
      {"/saves", std::nullopt, "/saves/turbo-file.sav", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "game.nes", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Storage s = load_storage(ports, c.save, c.game);
    auto text = [](const std::optional<std::filesystem::path>& p) {
      return p ? std::optional<std::string>(p->string()) : std::nullopt;
    };
    EXPECT_EQ(text(s.turbo_path), c.turbo);
    EXPECT_EQ(text(s.tape_path), c.tape);
    EXPECT_EQ(s.frame_count, 0u);
  }
}
