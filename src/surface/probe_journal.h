// The journal of the sectors a capacity probe (or a read-write test that
// gives the data back) overwrites: each sector's content is appended to a
// file in the user's data folder, and on the disk, before the sector is
// written, so that a run killed or cut off at any moment leaves what is
// needed to give the card its data back. The journal names the card by its
// IDENTIFY data and how it is reached; the next run that reaches that card
// writes the sectors back, newest first, reads them back and only then
// removes the journal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What names the card a journal belongs to.
struct JournalCard {
  std::string Model, Serial;
  uint64_t Sectors = 0;
  std::string Where;  // how it is reached, as the screens say it
  bool operator==(const JournalCard&) const = default;
};

// One sector's content before the run wrote it.
struct JournalRecord {
  uint64_t Lba = 0;
  std::vector<uint8_t> Data;  // 512 bytes
};

struct ProbeJournal {
  int Fd = -1;
  std::string Path;
  JournalCard Card;
  uint64_t Run = 0;  // the run's number, which the probe's tags carry
  std::vector<JournalRecord> Records;
};

// Makes a new journal in folder (made 0700 when missing) through the file
// rule. False with the reason in error.
bool CreateJournal(const std::string& folder, const JournalCard& card, uint64_t run,
                   ProbeJournal& journal, std::string& error);
// Appends the sector's content and waits until it is on the disk. False
// with the reason in error: the sector must then not be written.
bool AppendJournal(ProbeJournal& journal, uint64_t lba, const uint8_t* data, std::string& error);
// The same for count sectors from lba, in one write.
bool AppendJournalSectors(ProbeJournal& journal, uint64_t lba, uint32_t count, const uint8_t* data,
                          std::string& error);
// Forgets every record, on the disk too: their sectors hold their data
// again.
bool ClearJournal(ProbeJournal& journal, std::string& error);
// Closes and removes the journal: its sectors are back on the card.
bool RemoveJournal(ProbeJournal& journal, std::string& error);
// Closes it and leaves it where it is.
void CloseJournal(ProbeJournal& journal);

// The journals in folder (none when it does not exist), each read whole:
// a record the run did not finish writing is left out (its sector was not
// written). Files that are no journal of ours are skipped; ones that cannot
// be read are named in problems.
// The sector a probe or a read-write test that gives the data back writes
// at lba: magic, the run, the address, then bytes made from both; whether
// data is one of the run's, and of which sector.
void MakeProbeTag(uint64_t run, uint64_t lba, uint8_t* data);
bool ProbeTagOf(uint64_t run, const uint8_t* data, uint64_t& lba);

std::vector<ProbeJournal> ReadJournals(const std::string& folder,
                                       std::vector<std::string>& problems);
