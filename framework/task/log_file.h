// The process's log file <folder>/<name>.log and its archives.
//
// A line is the record's date as yy-mm-dd, a blank, its time as HH:MM:SS, a
// blank, the text and "\n", flushed at once. The file is archived under
//   <name>.YYMMDD.NN.kpt  a <name>.log left by an earlier run, at Start;
//   <name>.YYMMDD.NN.org  the first file of a run, at its first rotation;
//   <name>.YYMMDD.NN.log  the later files, at their rotation;
//   <name>.YYMMDD.NN.end  the last file, at Shutdown;
// with the date on which that file was opened. The archives of one day
// share one numbering NN, whatever their ending: Start takes the highest
// number of the day found in the folder plus one, a rotation on the same
// day the next number, and the first rotation of a new day 01. NN has two
// digits, or more once a day passes 99 archives.
//
// Rotation is looked at after every 502 lines (the first time after the
// second line of a run): a new day, or a file above the rotation size
// (30 MiB), closes the file, archives it and opens a new one.
//
// Nothing is ever overwritten or truncated: an archive name already in use
// is reported on the standard error stream and in the new file, and the
// next number is taken; <name>.log is opened for appending, so a file that
// could not be archived goes on growing rather than being lost.
//
// A file that cannot be opened, or that does not take a whole line (a full
// disk), is given up for the moment: lines go to the standard error stream
// as "HH:MM:SS:text" and are counted, and the file is tried again at most
// once a second (on the process clock). The first line it takes again says
// how many lines went to the error stream only.
//
// Used by one thread only: the Logger's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class cLogFile {
 public:
  // The archive names must fit the 32-character names of the log folder's
  // tools: a longer name is cut.
  static constexpr size_t kMaxName = 17;
  static constexpr int64_t kRotationSize = 31457280;
  static constexpr int64_t kReopenMs = 1000;

  cLogFile(const char* folder, const char* name);
  ~cLogFile();
  cLogFile(const cLogFile&) = delete;
  cLogFile& operator=(const cLogFile&) = delete;

  // Archives a leftover <name>.log as .kpt and opens a new one. A file that
  // cannot be opened is reported ("open file %s err %s") on the standard
  // error stream; lines then go there. Only the first call does anything.
  void Start();
  // Writes one line (a line before Start starts the file first, so that it
  // is not taken for a leftover); without a file, "HH:MM:SS:text" on the
  // standard error stream. Then counts it towards the next rotation check.
  void Write(int32_t time, std::string_view text);
  // Closes the file and archives it as .end.
  void Shutdown();

  bool IsOpen() const { return m_pFile != nullptr; }
  const std::string& GetName() const { return m_name; }
  // The name under which the current file will be archived.
  std::string GetArchiveName() const { return m_archive.Text(); }
  // Tests use a small size to see rotation without writing 30 MiB.
  void SetRotationSize(int64_t bytes) { m_rotationSize = bytes; }

 private:
  struct ArchiveName {
    std::string prefix;  // <name>.YYMMDD.
    int32_t number = 0;
    const char* ending = ".org";
    std::string Text() const;
  };

  // <name>.YYMMDD. of a time.
  std::string Prefix(int32_t time) const;
  // Renames <name>.log to the archive, the number raised past names in
  // use; the number used, or -1 when the file could not be renamed.
  int32_t Archive(ArchiveName& archive);
  // Opens <name>.log for appending and writes what the file missed
  // meanwhile; without a file, the next try is a second later.
  void OpenFile();
  // false when the file did not take the whole line: it is then closed.
  bool WriteLine(int32_t time, std::string_view text);
  bool WriteBytes(const char* bytes, size_t n);
  void LoseFile();
  void Rotate(int32_t now);

  std::string m_folder;
  std::string m_name;
  FILE* m_pFile = nullptr;
  int32_t m_nSequence = 0;
  int32_t m_nLineCounter = 500;
  int32_t m_nLastCheck = 0;
  ArchiveName m_archive;
  int64_t m_rotationSize = kRotationSize;
  std::string m_pendingNotice;  // a rename failure, for the next file
  int32_t m_nUnwritten = 0;     // lines that went to the error stream only
  bool m_bStarted = false;
  bool m_bLineCut = false;      // the file ends inside a line
  int64_t m_nNextOpenMs = 0;    // no file: when to try again (steady clock)
};
