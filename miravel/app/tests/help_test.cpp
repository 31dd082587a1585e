// The player's help page as it is installed: the anchors the player opens it at, and a list of spoken
// commands that holds every phrase of the command vocabulary with something to do, and nothing else.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "miravel/app/demo.h"
#include "miravel/app/voice_commands.h"
#include "testroot.h"

namespace {

// The phrases of the grammar whose code the player acts on, an extension list written "<N>".
std::set<std::string> spokenPhrases() {
  std::ifstream in(COMMANDS_GRAMMAR);
  EXPECT_TRUE(in) << COMMANDS_GRAMMAR;
  std::set<std::string> phrases;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, word, phrase;
    EsrCommandCode code = 0;
    if (!(words >> kind) || kind != "phrase" || !(words >> code)) continue;
    bool acted = false;
    for (const VoiceCommand& command : VoiceCommands()) acted = acted || (command.code == code && command.word);
    if (!acted) continue;
    while (words >> word) phrase += (phrase.empty() ? "" : " ") + word;
    phrases.insert(phrase);
  }
  return phrases;
}

class HelpPage : public DeviceRootTest {};

}  // namespace

TEST_F(HelpPage, ListsEverySpokenCommandAtItsAnchors) {
  ASSERT_TRUE(miravel::app::demo::writeHelp(u"\\Program Files\\Miravel\\"));
  const std::string page = slurp("Program Files/Miravel/Miravelhelp.htm");
  ASSERT_FALSE(page.empty());
  for (const char* anchor : {"Main_Contents", "AllCommands"})
    EXPECT_NE(page.find("id=\"" + std::string(anchor) + "\""), std::string::npos) << anchor;
  // The list of commands: from the AllCommands heading to the next; each phrase "<b>"...\"</b>", a name
  // said in it as <i>...</i>.
  const std::size_t from = page.find("id=\"AllCommands\"");
  ASSERT_NE(from, std::string::npos);
  const std::string section = page.substr(from, page.find("<h2", from + 1) - from);
  std::set<std::string> listed;
  const std::regex phrase("<b>\"([^\"]*)\"</b>"), name("<i>[^<]*</i>");
  for (std::sregex_iterator it(section.begin(), section.end(), phrase), end; it != end; ++it)
    EXPECT_TRUE(listed.insert(std::regex_replace((*it)[1].str(), name, "<1000>")).second) << (*it)[1] << " twice";
  EXPECT_EQ(listed, spokenPhrases());
}
