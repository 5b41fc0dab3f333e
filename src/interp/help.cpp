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

// The usage pages of the command codes 1 to 50, one per code; keywords that
// share a code share its page. Pages 1 to 15 are the long-standing ones;
// the rest follow their layout.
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
    // 16: loop
    {
        "Usage  : 'loop [Count]'",
        "Action : Sets the loop count: the next read, rm, verify, write, translate,",
        "         format, inp or outp runs [Count] times, then the count is 1 again.",
        "         A count of 0 or less runs the next one not at all.",
        "         If no Parameter is specified the current loop count is displayed.",
    },
    // 17: stoperr
    {
        "Usage  : 'stoperr [Count]'",
        "Action : Sets the StopOnError Count, which scripts read as @stoperr.",
        "         If no Parameter is specified the current count is displayed.",
    },
    // 18: timeout
    {
        "Usage  : 'timeout [Count]'",
        "Action : Sets the number of status polls of the data waits (default 20000).",
        "         Negative numbers are rejected; 0 makes every wait fail.",
        "         If no Parameter is specified the current count is displayed.",
    },
    // 19: pause
    {
        "Usage  : 'pause'",
        "Action : Waits for one key and keeps it in @inputchar (0 for an extended",
        "         key). Waits also while a script runs.",
    },
    // 20: add
    {
        "Usage  : 'add <A> <B>'",
        "Action : Adds the 16 bit values <A> and <B> and keeps the sum in @mulresult.",
        "         The sum is displayed at the console.",
    },
    // 21: mul
    {
        "Usage  : 'mul <A> <B>'",
        "Action : Multiplies the 16 bit values <A> and <B> and keeps the product in",
        "         @mulresult. The product is displayed at the console.",
    },
    // 22: echo
    {
        "Usage  : 'echo [Words]'",
        "Action : Displays the words, each followed by a blank, up to the first",
        "         empty word (two blanks in a row). Also while a script runs.",
    },
    // 23: adapter
    {
        "Usage  : 'adapter [ 0 | 1 ]'",
        "Action : Selects the current Socket Services adapter.",
        "         If no Parameter is specified the current adapter is displayed.",
    },
    // 24: socket
    {
        "Usage  : 'socket [ 1 | 2 ]'",
        "Action : Selects the current Socket Services socket.",
        "         If no Parameter is specified the current socket is displayed.",
    },
    // 25: init
    {
        "Usage  : 'init <Cyl> <Heads> <Sectors>'",
        "Action : performs the INITIALIZE DRIVE PARAMETERS Command to the drive with",
        "         <Heads> heads and <Sectors> sectors per track. None of the three",
        "         may be 0. On success Max Head and Max Sektor take the new values.",
    },
    // 26: lock
    {
        "Usage  : 'lock <Flag>'",
        "Action : performs the LOCK Command to the drive. <Flag> = 1 sends the lock",
        "         pattern, any other flag unlocks the drive.",
    },
    // 27: erase
    {
        "Usage  : 'erase [<Cyl> <Head> <Sector>]'",
        "Action : performs the ERASE SECTORS Command for one sector at",
        "         <Cyl> <Head> <Sector> and displays OK when it succeeds.",
        "         The current address is not changed.",
    },
    // 28: translate
    {
        "Usage  : 'translate [<Cyl> <Head> <Sector>]'",
        "Action : performs the TRANSLATE SECTOR Command to the drive and displays",
        "         cylinder, head, sector, LBA and hot count of the sector.",
        "         If no Parameter is specified the current settings are used.",
    },
    // 29: format
    {
        "Usage  : 'format [<Cyl> <Head>]'",
        "Action : performs the FORMAT TRACK Command for track <Cyl> <Head>.",
        "         ALL DATA ON THE TRACK WILL BE DESTROYED !",
        "         After completion of this command Count is 1.",
    },
    // 30: endif
    {
        "Usage  : 'endif'",
        "Action : Closes the block of an 'if' command in a script.",
    },
    // 31: if
    {
        "Usage  : 'if <Word> [ = | <> | != ] <Word>'",
        "Action : Compares the two words as text. If the condition is false the",
        "         script lines up to the matching 'endif' are skipped.",
    },
    // 32: sense
    {
        "Usage  : 'sense'",
        "Action : performs the REQUEST EXTENDED ERROR Command to the drive and",
        "         displays the extended error code.",
    },
    // 33: increment
    {
        "Usage  : 'increment [ 0 | 1 ]'",
        "Action : Sets the Increment Mode. 1 : the address advances after each",
        "         sector, 0 : every sector is read or written at the same address.",
        "         If no Parameter is specified the current mode is displayed.",
    },
    // 34: fn
    {
        "Usage  : 'fn [Filename]'",
        "Action : Sets the internal variable Filename, which scripts read as",
        "         @filename. If no Parameter is specified the name is cleared.",
    },
    // 35: inp
    {
        "Usage  : 'inp <Register>'",
        "Action : Reads the task file register <Register> and displays its value.",
    },
    // 36: outp
    {
        "Usage  : 'outp <Register> <Value>'",
        "Action : Writes <Value> to the task file register <Register> and displays",
        "         the value.",
    },
    // 37: quit
    {
        "Usage  : 'quit [Code]'",
        "Action : Ends the program with exit code [Code] (0 if not specified).",
    },
    // 38: help
    {
        "Usage  : 'help [Command]'",
        "Action : Displays the list of commands, or the usage of [Command].",
    },
    // 39: label
    {
        "Usage  : 'label <Name>'",
        "Action : Marks a place in a script for 'goto <Name>'.",
    },
    // 40: goto
    {
        "Usage  : 'goto <Name>'",
        "Action : Continues the script after the line 'label <Name>'.",
        "         At the console this command does nothing.",
    },
    // 41: run
    {
        "Usage  : 'run <Filename>'",
        "Action : Runs the script file <Filename> from its first line. A running",
        "         script is replaced.",
    },
    // 42: input
    {
        "Usage  : 'input'",
        "Action : Waits for one key and keeps it in @inputchar (0 for an extended",
        "         key). Waits also while a script runs.",
    },
    // 43: clrscreen
    {
        "Usage  : 'clrscreen'",
        "Action : Clears the screen.",
    },
    // 44: menue
    {
        "Usage  : 'menue'",
        "Action : Opens the main menu. The next command line runs when the menu",
        "         is left with ESC.",
    },
    // 45: verify
    {
        "Usage  : 'verify  [<Cyl> <Head> <Sector> <Count>] '",
        "Action : performs the READ VERIFY Command for <Count> Sectors starting at",
        "         <Cyl> <Head> <Sector>. No data is transferred.",
        "         If no Parameter is specified the current settings of the",
        "         variables Cylinder, Head, Sector and Count are used.",
        "         After completion of this command, these vars are updated",
        "         to the following sector.",
    },
    // 46: din
    {
        "Usage  : 'din <Bytes>'",
        "Action : Reads <Bytes> bytes from the data register into internal Buffer,",
        "         starting at 0 (at most 32768).",
    },
    // 47: dout
    {
        "Usage  : 'dout <Bytes>'",
        "Action : Writes <Bytes> bytes from internal Buffer, starting at 0, to the",
        "         data register (at most 32768).",
    },
    // 48: res
    {
        "Usage  : 'res'",
        "Action : Resets the primary IDE port by a fixed sequence of port writes.",
    },
    // 49: sm
    {
        "Usage  : 'sm <Count>'",
        "Action : performs the SET MULTIPLE MODE Command to the drive: 'rm' then",
        "         reads blocks of <Count> sectors. 0 turns multiple mode off.",
    },
    // 50: rm
    {
        "Usage  : 'rm  [<Cyl> <Head> <Sector> <Count> <Filename>] '",
        "Action : Reads <Count> Sectors like 'read', with the READ MULTIPLE Command",
        "         in blocks of the count set by 'sm'.",
        "         If Filename is specified the read data will be stored in",
        "         a file named \"filename\".",
    },
    // 51: lba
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
    },
    {
        "Usage  : 'rdma  [<Cyl> <Head> <Sector> <Count> <Filename>] '",
        "Action : Reads <Count> Sectors starting at <Cyl> <Head> <Sector> into",
        "         internal Buffer with one READ DMA Command, as 'read' does.",
        "         The sectors lie one after the other from Buffer Adress 0.",
        "         If Filename is specified the read data will be stored in",
        "         a file named \"filename\".",
        "         DMA works only through the kernel's pass-through (--device);",
        "         with host ports and Socket Services nothing is sent.",
    },
    {
        "Usage  : 'wdma  [<Cyl> <Head> <Sector> <Count> <Filename>] '",
        "Action : Writes <Count> Sectors starting at <Cyl> <Head> <Sector> from",
        "         internal Buffer with one WRITE DMA Command, as 'write' does.",
        "         If Filename is specified the data will be read from a",
        "         file named \"filename\".",
        "         DMA works only through the kernel's pass-through (--device);",
        "         with host ports and Socket Services nothing is sent.",
    },
    {
        "Usage  : 'wm  [<Cyl> <Head> <Sector> <Count> <Filename>] '",
        "Action : Writes <Count> Sectors like 'write', with the WRITE MULTIPLE",
        "         Command in blocks of the count set by 'sm'.",
        "         If Filename is specified the data will be read from a",
        "         file named \"filename\".",
    },
};

static_assert(std::size(kUsagePages) == 54, "one page for every command code");

void WritePage(const Page& page) {
  for (const char* line : page) ConsoleWriteLine(line);
}
}  // namespace

void ShowCommandOverview() { WritePage(kOverview); }

void ShowCommandHelp(uint8_t code) {
  if (code >= 1 && code <= std::size(kUsagePages)) WritePage(kUsagePages[code - 1]);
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
