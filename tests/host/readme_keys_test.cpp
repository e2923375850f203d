// The README's "Keys" section against the key map the program builds from the config.ini it writes
// on the first start: every key the table names runs its command, every command without a default
// key is listed as such, and the example of a key that does two things does.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "game/game_descriptor.h"
#include "host/config/config_section.h"
#include "host/config/host_config.h"
#include "host/input/key_map.h"
#include "tests/support/test_support.h"

namespace {

// The lines of the README from the "## Keys" heading to the next heading.
std::vector<std::string> KeysSection() {
  std::istringstream text(tw_test::read_text(TW_README_PATH));
  std::vector<std::string> lines;
  bool inside = false;
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("## ", 0) == 0) {
      if (inside) break;
      inside = line == "## Keys";
      continue;
    }
    if (inside) lines.push_back(line);
  }
  return lines;
}

// The texts between backticks, in order.
std::vector<std::string> Quoted(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = text.find('`'); at != std::string::npos;) {
    size_t end = text.find('`', at + 1);
    if (end == std::string::npos) break;
    out.push_back(text.substr(at + 1, end - at - 1));
    at = text.find('`', end + 1);
  }
  return out;
}

// The command a key written as in config.ini ("Ctrl+r", "Keypad +") runs.
KeyCommand CommandOfKey(const std::string& written) {
  std::string rest = written;
  uint16_t mods = 0;
  for (bool more = true; more;) {
    more = false;
    for (auto prefix : {std::make_pair("Shift+", SDL_KMOD_LSHIFT), std::make_pair("Ctrl+", SDL_KMOD_LCTRL),
                        std::make_pair("Alt+", SDL_KMOD_LALT)})
      if (rest.size() > std::strlen(prefix.first) && rest.rfind(prefix.first, 0) == 0) {
        rest = rest.substr(std::strlen(prefix.first));
        mods |= prefix.second;
        more = true;
      }
  }
  SDL_Keycode key = SDL_GetKeyFromName(rest.c_str());
  if (key == SDLK_UNKNOWN) return kKeyCmd_None;
  return FindKeyCommand(key, mods);
}

const char* const kButtons[12] = {"Up", "Down", "Left", "Right", "Select", "Start", "A", "B", "X", "Y", "L", "R"};

int ButtonIndex(const std::string& name) {
  for (int i = 0; i < 12; ++i)
    if (name == kButtons[i]) return i;
  return -1;
}

TEST(ReadmeKeys, TheTableAndTheUnboundListMatchTheDefaultKeyMap) {
  g_game_descriptor = &g_thornwake_descriptor;
  const std::string dir = tw_test::make_temp_dir("readme_keys");
  const std::string config = dir + "/config.ini";
  ASSERT_TRUE(tw_test::write_text(config, DefaultConfigText()));
  SetConfigSectionReader(ConfigReadSection);
  ReloadKeyMap(config.c_str());

  const std::vector<std::string> section = KeysSection();
  ASSERT_FALSE(section.empty()) << "README.md has no \"## Keys\" section";
  std::vector<bool> listed(kKeyCommandRowCount, false);
  int rows = 0;
  std::string unbound_paragraph;
  bool in_unbound = false;
  for (const std::string& line : section) {
    if (line.rfind("| `", 0) == 0) {
      // | `Row` [buttons] | `key`, `key` or `first` to `last` | what it does |
      const size_t bar = line.find('|', 1), bar2 = line.find('|', bar + 1);
      ASSERT_NE(bar2, std::string::npos) << line;
      const std::string command_cell = line.substr(1, bar - 1), key_cell = line.substr(bar + 1, bar2 - bar - 1);
      const std::vector<std::string> name = Quoted(command_cell), keys = Quoted(key_cell);
      ASSERT_EQ(name.size(), 1u) << line;
      ASSERT_FALSE(keys.empty()) << line;
      const int row = FindKeyCommandRow(name[0].c_str());
      ASSERT_GT(row, 0) << line;
      listed[row] = true;
      const KeyCommandRow& r = kKeyCommandRows[row];
      ++rows;
      if (key_cell.find(" to ") != std::string::npos) {
        // A run of keys over the row's first commands.
        ASSERT_EQ(keys.size(), 2u) << line;
        EXPECT_EQ(CommandOfKey(keys[0]), r.first) << line;
        const KeyCommand last = CommandOfKey(keys[1]);
        EXPECT_TRUE(last > r.first && last < r.first + r.count) << line;
        continue;
      }
      // Named buttons of a player row take the keys in their order; other rows have one command.
      std::vector<int> buttons;
      std::istringstream words(command_cell.substr(command_cell.find('`', command_cell.find('`') + 1) + 1));
      for (std::string word; words >> word;) {
        if (word.back() == ',') word.pop_back();
        if (ButtonIndex(word) >= 0) buttons.push_back(ButtonIndex(word));
      }
      if (buttons.empty()) buttons.push_back(0);
      ASSERT_EQ(keys.size(), buttons.size()) << line;
      for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(CommandOfKey(keys[i]), KeyCommand(r.first + buttons[i])) << line << " key " << keys[i];
      continue;
    }
    if (line.rfind("Commands without a default key", 0) == 0) in_unbound = true;
    if (in_unbound) {
      if (line.empty()) in_unbound = false;
      unbound_paragraph += line + " ";
    }
  }
  EXPECT_GT(rows, 10);

  // The paragraph names the commands without a default key, up to its binding instructions.
  const std::string listing = unbound_paragraph.substr(0, unbound_paragraph.find("To bind one"));
  for (const std::string& name : Quoted(listing)) {
    const int row = FindKeyCommandRow(name.c_str());
    ASSERT_GT(row, 0) << name;
    listed[row] = true;
    const KeyCommandRow& r = kKeyCommandRows[row];
    if (r.count == 1) {
      EXPECT_EQ(DefaultKeyForCommand(r.first), 0) << name;
      EXPECT_EQ(std::string(DefaultConfigText()).find("\n" + name + " ="), std::string::npos) << name;
    }
  }
  // The controller rows of players 2 to 8 are keybinds.ini's, not [KeyMap]'s: player 2's is named
  // where the section says so.
  std::string whole;
  for (const std::string& line : section) whole += line + " ";
  listed[2] = listed[2] || whole.find("`" + std::string(kKeyCommandRows[2].name) + "`") != std::string::npos;
  for (uint32_t row = 1; row < kKeyCommandRowCount; ++row)
    EXPECT_TRUE(listed[row] || (row >= 3 && row <= 8)) << "README.md does not mention " << kKeyCommandRows[row].name;

  // The paragraph on keys that do two things: its example is a hotkey with a modifier whose key
  // alone is one of player 1's controls.
  std::string two_things;
  for (const std::string& line : section)
    if (line.find("can do two things") != std::string::npos || !two_things.empty()) {
      if (line.empty()) break;
      two_things += line + " ";
    }
  ASSERT_FALSE(two_things.empty()) << "README.md does not say which keys do two things";
  int examples = 0;
  for (const std::string& key : Quoted(two_things)) {
    const size_t plus = key.rfind('+');
    if (plus == std::string::npos || plus + 1 == key.size()) continue;
    ++examples;
    const KeyCommand hotkey = CommandOfKey(key), control = CommandOfKey(key.substr(plus + 1));
    EXPECT_NE(hotkey, kKeyCmd_None) << key;
    EXPECT_EQ(CommandPlayerIndex(hotkey), -1) << key;
    EXPECT_EQ(CommandPlayerIndex(control), 0) << key;
  }
  EXPECT_GT(examples, 0) << two_things;

  // The binding example binds keys that are free.
  SDL_Keycode s = SDL_GetKeyFromName("s");
  EXPECT_EQ(FindKeyCommand(s, SDL_KMOD_LCTRL), kKeyCmd_None);
  SDL_Keycode a = SDL_GetKeyFromName("a");
  EXPECT_EQ(FindKeyCommand(a, SDL_KMOD_LCTRL), kKeyCmd_None);
}

}  // namespace
