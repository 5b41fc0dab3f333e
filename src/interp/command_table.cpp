#include "interp/command_table.h"

#include <string_view>
#include <unordered_map>

#include "interp/commands.h"

// Storage order matters: lookup takes the first equal keyword, and an alias
// stands right after its command with the same code. "bufofs" and "setpor"
// are the long names the command overview gives beside "bo" and "sp".
const CommandEntry CommandTable[kCommandTableSize] = {
    {"drive", 1, CmdDrive},
    {"base", 2, CmdBase},
    {"read", 3, CmdRead},
    {"write", 4, CmdWrite},
    {"vars", 5, CmdVars},
    {"diag", 6, CmdDiagnostics},
    {"dtf", 7, CmdTaskFile},
    {"db", 8, CmdDumpBuffer},
    {"dump", 8, CmdDumpBuffer},
    {"id", 9, CmdIdentify},
    {"bo", 10, CmdBufferOffset},
    {"bufofs", 10, CmdBufferOffset},
    {"wear", 11, CmdWear},
    {"reset", 12, CmdReset},
    {"lb", 13, CmdLoadBuffer},
    {"loadbuf", 13, CmdLoadBuffer},
    {"sb", 14, CmdSaveBuffer},
    {"savebuf", 14, CmdSaveBuffer},
    {"sp", 15, CmdSetPor},
    {"setpor", 15, CmdSetPor},
    {"loop", 16, CmdLoop},
    {"stoperr", 17, CmdStopErr},
    {"timeout", 18, CmdTimeout},
    {"pause", 19, CmdPause},
    {"add", 20, CmdAdd},
    {"mul", 21, CmdMul},
    {"echo", 22, CmdEcho},
    {"adapter", 23, CmdAdapter},
    {"socket", 24, CmdSocket},
    {"init", 25, CmdInit},
    {"lock", 26, CmdLock},
    {"erase", 27, CmdErase},
    {"translate", 28, CmdTranslate},
    {"tr", 28, CmdTranslate},
    {"format", 29, CmdFormat},
    {"endif", 30, CmdNothing},
    {"if", 31, CmdIf},
    {"sense", 32, CmdSense},
    {"increment", 33, CmdIncrement},
    {"inc", 33, CmdIncrement},
    {"fn", 34, CmdFileName},
    {"filename", 34, CmdFileName},
    {"inp", 35, CmdInPort},
    {"outp", 36, CmdOutPort},
    {"quit", 37, CmdQuit},
    {"q", 37, CmdQuit},
    {"h", 38, CmdHelp},
    {"?", 38, CmdHelp},
    {"help", 38, CmdHelp},
    {"label", 39, CmdNothing},
    {"goto", 40, CmdGoto},
    {"run", 41, CmdRun},
    {"input", 42, CmdPause},
    {"clrscreen", 43, CmdClearScreen},
    {"menue", 44, CmdMenue},
    {"verify", 45, CmdVerify},
    {"din", 46, CmdDataIn},
    {"dout", 47, CmdDataOut},
    {"res", 48, CmdResetPorts},
    {"sm", 49, CmdSetMultiple},
    {"rm", 50, CmdReadMultiple},
    {"lba", 51, CmdLba},
    {"rdma", 52, CmdReadDma},
    {"wdma", 53, CmdWriteDma},
    {"wm", 54, CmdWriteMultiple},
};

// Every line of a script looks its word 0 up here: one hash lookup instead
// of a comparison with each keyword. The first entry of a keyword wins, as
// in a search of the table from the top.
const CommandEntry* FindCommandEntry(const std::string& word) {
  static const std::unordered_map<std::string_view, const CommandEntry*> byKeyword = [] {
    std::unordered_map<std::string_view, const CommandEntry*> keywords;
    for (const CommandEntry& entry : CommandTable) keywords.emplace(entry.Keyword, &entry);
    return keywords;
  }();
  const auto found = byKeyword.find(word);
  return found != byKeyword.end() ? found->second : nullptr;
}

uint8_t FindCommand(const std::string& word) {
  const CommandEntry* entry = FindCommandEntry(word);
  return entry != nullptr ? entry->Code : 0;
}
