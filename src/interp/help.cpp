#include "interp/help.h"

#include <iterator>
#include <vector>

#include "interp/command_table.h"
#include "interp/commands.h"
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

// The usage pages of the command codes 1 to 15, one per code; keywords that
// share a code share its page.
const Page kUsagePages[] = {
    // 1: drive
    {
        "Usage  : 'drive [ 0 | 1 ] '",
        "Action : Selects current drive ( 0 = MASTER\t1 = SLAVE).",
        "         If no Parameter is specified the current drive is displayed.",
    },
    // 2: base
    {
        "Usage  : 'base  [ $170 | $1F0 ] '",
        "Action : Selects current I/O Base Adress",
        "         If no Parameter is specified the current I/O Base adress is displayed.",
    },
    // 3: read
    {
        "Usage : 'read  [<Cyl> <Head> <Sector> <Count> <Filename>] '",
        "Action : Reads <Count> Sectors starting at <Cyl> <Head> <Sector> into ",
        "         internal Buffer. Buffer Starting Adress is always 0. ",
        "         If no Parameter is specified the current settings of the",
        "         variables Cylinder, Head, Sector and Count are used.",
        "         After completion of this command, these vars are updated",
        "         to the following sector.",
        "         If Filename is specified the read data will be stored in",
        "         a file named \"filename\".",
    },
    // 4: write
    {
        "Usage  : 'write  [<Cyl> <Head> <Sector> <Count>] '",
        "Action : Writes <Count> Sectors starting at <Cyl> <Head> <Sector> into ",
        "         internal Buffer. Buffer Starting Adress is always 0. ",
        "         If no Parameter is specified the current settings of the",
        "         variables Cylinder, Head, Sector and Count are used.",
        "         After completion of this command, these vars are updated",
        "         to the following sector.",
        "         If Filename is specified the data will be read from a",
        "         file named \"filename\".",
    },
    // 5: vars
    {
        "Usage  : 'vars'",
        "Action : Displays Contents of internal variables.",
    },
    // 6: diag
    {
        "Usage  : 'diag'",
        "Action : performs the DIAGNOSTICS Command to the drive and displays the",
        "         results for MASTER and SLAVE.",
    },
    // 7: dtf
    {
        "Usage  : 'dtf'",
        "Action : Displays contents of the TASK FILE REGISTERS",
    },
    // 8: db, dump
    {
        "Usage  : 'db [ Offset ]'",
        "Action : Displays Contents of internal Buffer, starting at",
        "         [Offset]. If the Offset Parameter is not specified ",
        "         the internal variable 'Buffer Offset' is used.",
        "         After compeletion of this command, the internal ",
        "         variable 'Buffer Offset' is incremented by 256",
    },
    // 9: id
    {
        "Usage  : 'id'",
        "Action : performs the IDENTIFY DRIVE Command to the drive and displays the",
        "         results in readable format.",
    },
    // 10: bo
    {
        "Usage  : 'bo [offset]'",
        "Action : Sets the internal variable Buffer Offset to [Offset]. If no para-",
        "         meter is specified the current Buffer Offset is displayed.",
    },
    // 11: wear
    {
        "Usage  : 'wear'",
        "Action : performs the WEAR LEVEL Command to the drive and displays the",
        "         results in readable format. The completion may tak up to ",
        "         60 seconds.",
    },
    // 12: reset
    {
        "Usage  : 'reset'",
        "Action : performs a soft reset to the drive.",
    },
    // 13: lb, loadbuf
    {
        "Usage  : 'lb [Filename] [Count] [Buffer Offset]'",
        "Action : Loads [Count] bytes from [Filename] into internal Buffer.",
        "         If [Count] is not specified the whole Buffer (16384 bytes) is",
        "         loaded.If [Buffer Offset] is not specified the internal variable",
        "         'Buffer Ofs' is used.",
    },
    // 14: sb, savebuf
    {
        "Usage  : 'sb [Filename] [Count] [Buffer Offset]'",
        "Action : Saves [Count] bytes from Internal Buffer to [Filename].",
        "         If [Count] is not specified the whole Buffer (16384 bytes) is",
        "         saved.If [Buffer Offset] is not specified the internal variable",
        "         'Buffer Ofs' is used.",
        "         WARNING ! Existing file are overwritten.",
    },
    // 15: sp
    {
        "Usage  : 'sp [Mode]'",
        "Action : This command changes the default adressing mode of the SUNDISK to",
        "         [Mode] via a SET POR OPTION Command. ",
        "         If [Mode] = 0 Single Drive Mode is selected.",
        "         If [Mode] = 1 Master in Dual Drive mode is selected.",
        "         If [Mode] = 2 SLAVE  in Dual Drive mode is selected.",
        "         Note that the adress mode will be changed on next RESET",
        "         or POWER UP Sequence.",
    },
};

// Pages of commands whose codes come after the numbered pages.
struct CodedPage {
  uint8_t Code;
  Page Lines;
};
const CodedPage kLaterPages[] = {
    {51,
     {
         "Usage  : 'lba [ 0 | 1 ] '",
         "Action : Selects the addressing of read, rm, verify, write, translate and",
         "         erase: 0 = Cylinder Head Sector (the default), 1 = LBA.",
         "         Under 'lba 1' the address of these commands is one number, the",
         "         LBA (decimal or $hex, up to 48 bits), followed by the count and,",
         "         for read and write, the file name. Sectors from LBA 268435455 on",
         "         are reached by the 48-bit commands when the drive has them.",
         "         @lba gives the current LBA.",
         "         If no Parameter is specified the current addressing is displayed.",
     }},
    {52,
     {
         "Usage  : 'rdma  [<Cyl> <Head> <Sector> <Count> <Filename>] '",
         "Action : Reads <Count> Sectors starting at <Cyl> <Head> <Sector> into",
         "         internal Buffer with one READ DMA Command, as 'read' does.",
         "         The sectors lie one after the other from Buffer Adress 0.",
         "         If Filename is specified the read data will be stored in",
         "         a file named \"filename\".",
         "         DMA works only through the kernel's pass-through (--device);",
         "         with host ports and Socket Services nothing is sent.",
     }},
    {53,
     {
         "Usage  : 'wdma  [<Cyl> <Head> <Sector> <Count> <Filename>] '",
         "Action : Writes <Count> Sectors starting at <Cyl> <Head> <Sector> from",
         "         internal Buffer with one WRITE DMA Command, as 'write' does.",
         "         If Filename is specified the data will be read from a",
         "         file named \"filename\".",
         "         DMA works only through the kernel's pass-through (--device);",
         "         with host ports and Socket Services nothing is sent.",
     }},
};

void WritePage(const Page& page) {
  for (const char* line : page) ConsoleWriteLine(line);
}
}  // namespace

void ShowCommandOverview() { WritePage(kOverview); }

void ShowCommandHelp(uint8_t code) {
  if (code >= 1 && code <= std::size(kUsagePages)) return WritePage(kUsagePages[code - 1]);
  for (const CodedPage& page : kLaterPages) {
    if (page.Code == code) return WritePage(page.Lines);
  }
}

// help, h and ?: the overview, or the page of the command named by word 1. A
// word that names no command, or a command without a page, shows nothing.
void CmdHelp() {
  std::string word = Word(1);
  if (word.empty()) {
    ShowCommandOverview();
  } else {
    ShowCommandHelp(FindCommand(word));
  }
}
