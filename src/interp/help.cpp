#include "interp/help.h"

#include <iterator>
#include <string_view>
#include <vector>

#include "interp/command_table.h"
#include "interp/words.h"
#include "platform/terminal/console.h"

namespace {
using Page = std::vector<const char*>;

const Page kOverview = {
    "   SDP Commands      Variable Commands   Misc. Commands    Buffer Commands",
    "   -------------     -----------------   --------------   ---------------",
    "",
    "      diag              vars                 quit,q            dump,db",
    "      id                                     help,h,?          bufofs,bo",
    "      wear                                                     loadbuf,lb",
    "      read                                                     savebuf,sb",
    "      write",
    "      dtf",
    "      setpor,sp",
    "",
    " For detailed Information about a command type 'help' and the",
    " command e.g. 'help drive'",
};

void WritePage(const Page& page) {
  for (const char* line : page) ConsoleWriteLine(line);
}

// Every line of the text, each ended by '\n', as a line of the console.
void WriteLines(const char* text) {
  for (std::string_view rest(text); !rest.empty();) {
    const size_t end = rest.find('\n');
    ConsoleWriteLine(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
}
}  // namespace

void ShowCommandOverview() { WritePage(kOverview); }

void ShowCommandHelp(uint8_t code) {
  if (const CommandRow* row = FindCommandRow(code)) WriteLines(row->Help);
}

// help, h and ?: the overview, or the page of the command named by word 1;
// a word that names no command gets one line saying so.
void CmdHelp() {
  std::string word = Word(1);
  if (word.empty()) {
    ShowCommandOverview();
    return;
  }
  uint8_t code = FindCommand(word);
  if (code != 0) {
    ShowCommandHelp(code);
    return;
  }
  ConsoleWrite(" '");
  ConsoleWriteDeviceText(word);
  ConsoleWriteLine("' is no command, press help <enter> for list of commands");
}

// help, h and ?: keywords, code, procedure and help page.
namespace {
const CommandRow kHelpRows[] = {
    {"h ? help", 38, CmdHelp,
     "Usage  : 'help [Command]'\n"
     "Action : Displays the list of commands, or the usage of [Command].\n"},
};
}  // namespace

const CommandGroup kHelpCommands = {kHelpRows, std::size(kHelpRows)};
